#!/usr/bin/env bash
# Sets up a Debian machine, builds the library and runs the example program. Arguments are
# passed to the program (--section, --resolution N, --vtk FILE, --help).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target remesh_example
"$root/build/release/bin/remesh_example" "$@"
