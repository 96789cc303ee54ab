/*
 * Wraps std::runtime_error, and a null C string message becomes an empty one.
 */
#include <zelvar/basic/corvane_exception.h>

namespace zelvar {

CorvaneException::CorvaneException(const char* message)
    : std::runtime_error(message != nullptr ? message : "") {}

CorvaneException::CorvaneException(const std::string& message) : std::runtime_error(message) {}

}  // namespace zelvar
