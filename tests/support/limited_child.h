#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <zelvar/async/async.h>

namespace zelvar {
namespace test {

// A field of /proc/self/status given in kB ("VmRSS", "VmHWM", "VmSize"), in bytes.
inline std::size_t status_bytes(const char* key) {
    std::ifstream status{"/proc/self/status"};
    const std::string prefix = std::string{key} + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoull(line.substr(prefix.size())) * 1024;
        }
    }
    return 0;
}

// Ceilings for the whole child process, as `ulimit -v` sets the first.
struct ChildLimits {
    std::size_t address_space;
    std::size_t resident;
    unsigned seconds;
};

// Runs one case in the child of a death test: under an address-space limit (not under the
// sanitizers, which reserve vast address space for themselves), a watch on resident memory and
// a time limit, so that a regression fails the test instead of exhausting the machine. Exits 0
// when the case held, otherwise prints what went wrong and exits non-zero.
[[noreturn]] inline void run_limited(const std::function<std::string()>& run_case,
                                     const ChildLimits& limits) {
    // The pool's threads and their stacks exist before the limit applies.
    async::spawn(async::default_threadpool_scheduler(), [] {}).get();
#if !defined(ZELVAR_TEST_SANITIZED)
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, limits.address_space);
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::fputs("setrlimit failed\n", stderr);
        _exit(4);
    }
#endif
    const std::size_t resident_limit = limits.resident;
    std::thread{[resident_limit] {
        while (status_bytes("VmRSS") < resident_limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fputs("resident memory grew past the limit\n", stderr);
        _exit(3);
    }}.detach();
    alarm(limits.seconds);
    const std::string failure = run_case();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::fflush(stderr);
        _exit(1);
    }
    _exit(0);
}

}  // namespace test
}  // namespace zelvar
