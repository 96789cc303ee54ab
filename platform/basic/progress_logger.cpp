#include <zelvar/basic/progress_logger.h>

#include <mutex>
#include <utility>

namespace zelvar {
namespace {

std::mutex& listener_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ProgressListener>& listener_slot() {
    static std::shared_ptr<ProgressListener> listener;
    return listener;
}

std::shared_ptr<ProgressListener> current_listener() {
    std::lock_guard<std::mutex> lock{listener_mutex()};
    return listener_slot();
}

}  // namespace

ProgressListener::~ProgressListener() = default;

std::shared_ptr<ProgressListener> ProgressLogger::set_listener(
    std::shared_ptr<ProgressListener> listener) {
    std::lock_guard<std::mutex> lock{listener_mutex()};
    std::swap(listener_slot(), listener);
    return listener;
}

// The listener is taken once at creation, so one operation reports to one listener throughout.
ProgressLogger::ProgressLogger(std::string message, index_t nb_steps)
    : message_(std::move(message)), nb_steps_(nb_steps), listener_(current_listener()) {
    if (listener_) {
        listener_->started(id_, message_, nb_steps_);
    }
}

ProgressLogger::~ProgressLogger() {
    if (!listener_) {
        return;
    }
    try {
        listener_->ended(id_, message_, current(), nb_steps_);
    } catch (...) {  // NOLINT(bugprone-empty-catch)
        // Reported while the operation returns or unwinds: the failure has no caller to reach
        // and must not terminate the process, so it is dropped.
    }
}

void ProgressLogger::increment() {
    const index_t reached = current_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (listener_) {
        listener_->incremented(id_, message_, reached, nb_steps_);
    }
}

}  // namespace zelvar
