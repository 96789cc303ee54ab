#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <zelvar/basic/common.h>
#include <zelvar/basic/uuid.h>

namespace zelvar {

// Observer of every progress logger of the process. Its calls come from the thread that
// created, incremented or destroyed the logger, possibly from several threads at once. An
// exception from `started` or `incremented` reaches the logger's caller; one from `ended` is
// dropped, since the logger's destructor reports it.
class ZELVAR_BASIC_API ProgressListener {
public:
    virtual ~ProgressListener();
    virtual void started(const uuid& logger, const std::string& message, index_t steps) = 0;
    virtual void incremented(const uuid& logger, const std::string& message, index_t current,
                             index_t steps) = 0;
    virtual void ended(const uuid& logger, const std::string& message, index_t current,
                       index_t steps) = 0;
};

// Reports the progress of one operation: a message and a number of steps, one increment per
// finished step. Silent unless a listener is registered.
class ZELVAR_BASIC_API ProgressLogger {
public:
    ProgressLogger(std::string message, index_t nb_steps);
    ~ProgressLogger();
    ProgressLogger(const ProgressLogger&) = delete;
    ProgressLogger& operator=(const ProgressLogger&) = delete;

    // Safe from several threads at once.
    void increment();

    const std::string& message() const { return message_; }
    index_t nb_steps() const { return nb_steps_; }
    index_t current() const { return current_.load(std::memory_order_relaxed); }

    // Replaces the process-wide listener; an empty pointer silences every logger. Returns the
    // previous listener.
    static std::shared_ptr<ProgressListener> set_listener(
        std::shared_ptr<ProgressListener> listener);

private:
    uuid id_;
    std::string message_;
    index_t nb_steps_;
    std::atomic<index_t> current_{0};
    std::shared_ptr<ProgressListener> listener_;
};

}  // namespace zelvar
