#pragma once

#include <memory>
#include <utility>

#include <zelvar/basic/progress_logger.h>

namespace zelvar {
namespace test {

// Installs a progress listener for the length of a test and puts the previous one back.
class ListenerScope {
public:
    explicit ListenerScope(std::shared_ptr<ProgressListener> listener)
        : previous_(ProgressLogger::set_listener(std::move(listener))) {}
    ~ListenerScope() { ProgressLogger::set_listener(previous_); }
    ListenerScope(const ListenerScope&) = delete;
    ListenerScope& operator=(const ListenerScope&) = delete;

private:
    std::shared_ptr<ProgressListener> previous_;
};

}  // namespace test
}  // namespace zelvar
