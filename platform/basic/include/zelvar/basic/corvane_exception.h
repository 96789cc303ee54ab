#pragma once

#include <stdexcept>
#include <string>

#include <zelvar/basic/common.h>

namespace zelvar {

// Failure of one of the system's own checks. Messages begin with the owning class, or class and
// operation, in square brackets: "[Point::operator/] Cannot divide Point by ...".
class ZELVAR_BASIC_API CorvaneException : public std::runtime_error {
public:
    // A null pointer gives an empty message.
    explicit CorvaneException(const char* message);
    explicit CorvaneException(const std::string& message);
};

}  // namespace zelvar
