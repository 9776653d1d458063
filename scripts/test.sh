#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Test binaries that need a window start a private Xvfb themselves; audio
# always goes to OpenAL Soft's null back end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

build="${ORV_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ORV_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"

export ALSOFT_DRIVERS=null
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300
