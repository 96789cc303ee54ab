#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace async_test {

// Exception with an identity of its own, to follow one object across threads.
class TaskFailure : public std::runtime_error {
public:
    explicit TaskFailure(int tag)
        : std::runtime_error("task failure " + std::to_string(tag)), tag_(tag) {}
    int tag() const { return tag_; }

private:
    int tag_;
};

// One-shot gate: wait() blocks until open() has been called.
class Gate {
public:
    void open() {
        {
            std::lock_guard<std::mutex> lock{mutex_};
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock{mutex_};
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_{false};
};

// Counts arrivals; arrive_and_wait() returns true once `expected` threads have arrived, false
// when they did not within the limit (so a missing thread fails a test instead of hanging it).
class Rendezvous {
public:
    explicit Rendezvous(std::size_t expected) : expected_(expected) {}
    bool arrive_and_wait(std::chrono::seconds limit = std::chrono::seconds{10}) {
        std::unique_lock<std::mutex> lock{mutex_};
        if (++arrived_ >= expected_) {
            cv_.notify_all();
        }
        return cv_.wait_for(lock, limit, [this] { return arrived_ >= expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t expected_;
    std::size_t arrived_{0};
};

// Aborts the test program when a scope takes longer than the limit: a deadlock then shows up as
// a failure within seconds rather than as a hung run.
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds{60})
        : thread_([this, what, limit] {
              std::unique_lock<std::mutex> lock{mutex_};
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "Watchdog: '%s' did not finish in time\n", what);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock{mutex_};
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_{false};
    std::thread thread_;
};

}  // namespace async_test
