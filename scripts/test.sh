#!/usr/bin/env bash
# Sets up a Debian machine, builds and runs every test: a release build, then the same tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the concurrency tests with
# ThreadSanitizer. Fails when any test fails. ZELVAR_QUICK=1 runs the release build only.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/setup.sh"

stage() {
    echo "== $1 (at ${SECONDS}s)"
}

build() {  # build <dir> <cmake options...>
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

stage "release build"
build "$root/build/release"
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"
stage "example program"
if [ -x "$root/build/release/bin/remesh_example" ]; then
    "$root/build/release/bin/remesh_example"
    "$root/build/release/bin/remesh_example" --section
fi
[ "${ZELVAR_QUICK:-0}" = 1 ] && exit 0

stage "address and undefined-behaviour sanitizers"
build "$root/build/asan" "-DZELVAR_SANITIZE=address;undefined" -DZELVAR_BUILD_BENCHMARKS=OFF \
    -DZELVAR_BUILD_EXAMPLES=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

stage "thread sanitizer (concurrency tests)"
build "$root/build/tsan" -DZELVAR_SANITIZE=thread -DZELVAR_BUILD_BENCHMARKS=OFF \
    -DZELVAR_BUILD_EXAMPLES=OFF
# Recent kernels randomise mappings beyond what this ThreadSanitizer accepts; run without ASLR.
run_tsan=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
    run_tsan=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "${run_tsan[@]}" ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -L concurrency
stage "done"
