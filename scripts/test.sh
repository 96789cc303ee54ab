#!/usr/bin/env bash
# Sets up a Debian machine, builds and runs every test: a release build (each test on its own
# under ctest, then each test program whole and shuffled, then a host program built against the
# installed package), then the same tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# then the concurrency tests with ThreadSanitizer. Fails when any test fails. ZELVAR_QUICK=1 runs
# the release build only.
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

# Each test program run whole (all its tests in one process), then shuffled under two seeds:
# tests must not depend on what an earlier test left behind.
run_test_programs() {  # run_test_programs <bin dir>
    local program seed
    for program in "$1"/*_test; do
        echo "-- $(basename "$program")"
        "$program" --gtest_brief=1
        for seed in 1 2; do
            "$program" --gtest_brief=1 --gtest_shuffle --gtest_random_seed="$seed"
        done
    done
}

# Installs the package into a fresh prefix and builds the host program of tests/install there,
# both in a temporary folder outside the source tree; the host's only run path is the prefix's
# library folder.
install_work=""
trap 'rm -rf "$install_work"' EXIT
check_installed_package() {  # check_installed_package <build dir>
    install_work=$(mktemp -d)
    case "$install_work" in "$root"/*)
        echo "temporary folder $install_work lies inside the source tree" >&2
        return 1
        ;;
    esac
    local prefix="$install_work/prefix" host_dir="$install_work/host"
    cmake --install "$1" --prefix "$prefix" >/dev/null
    cp -r "$root/tests/install" "$host_dir"
    cmake -S "$host_dir" -B "$host_dir/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$host_dir/build" >/dev/null
    local library_dir runpath
    library_dir=$(dirname "$(find "$prefix" -name 'libOrvik_core.so' -print -quit)")
    runpath=$(readelf -d "$host_dir/build/install_host" |
        sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    if [ "$runpath" != "$library_dir" ]; then
        echo "install_host: run path '$runpath', expected '$library_dir' only" >&2
        return 1
    fi
    env -u LD_LIBRARY_PATH "$host_dir/build/install_host"
}

stage "release build"
build "$root/build/release"
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"
stage "test programs whole and shuffled"
run_test_programs "$root/build/release/bin"
stage "installed package"
check_installed_package "$root/build/release"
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
