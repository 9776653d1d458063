#!/usr/bin/env bash
# Runs whole test binaries of the sanitizer build, each in one process with
# leak checking on: ctest starts every test alone, and its window and
# torture tests run with leak checking off, so faults that need two tests in
# one process (state one leaves for the next) or a leak check at the end of a
# window test go unseen there. The GL driver's, X's and SDL's own one-time
# allocations are suppressed by tests/support/lsan.supp, nothing else.
#
# Usage: scripts/sanitize-binaries.sh [BINARY...]
#   BINARY: a test binary's name (script_tests) or path; default every
#   *_tests binary of the build. The build folder is build-asan/ (or
#   ORV_ASAN_BUILD_DIR), configured with -DORV_SANITIZE=ON. Each binary's
#   output goes to BUILD/sanitizer-runs/NAME.log; the summary names the first
#   report of each failing one. Exits 1 when any binary fails.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_ASAN_BUILD_DIR:-$root/build-asan}
suppressions=$root/tests/support/lsan.supp
if ! grep -q "ORV_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
    echo "$build is no sanitizer build: cmake -S . -B build-asan -G Ninja -DORV_SANITIZE=ON" >&2
    exit 2
fi

binaries=()
if [ $# -eq 0 ]; then
    while IFS= read -r path; do binaries+=("$path"); done \
        < <(find "$build/tests" -type f -perm -u+x -name '*_tests' | sort)
else
    for name in "$@"; do
        if [ -x "$name" ]; then
            binaries+=("$(cd "$(dirname "$name")" && pwd)/$(basename "$name")")
        else
            found=$(find "$build/tests" -type f -perm -u+x -name "$name" | head -n 1)
            [ -n "$found" ] || { echo "no test binary $name in $build/tests" >&2; exit 2; }
            binaries+=("$found")
        fi
    done
fi

# Mesa unloads its driver module before LeakSanitizer looks, and a leak in an
# unloaded module has no name a suppression could match. With
# ORV_SANITIZE_KEEP_DRIVER=1 the module is loaded up front, so it stays (its
# dlclose no longer unloads it); the sanitizer runtime must still come first.
# Off by default: the preload reaches the Xvfb the window tests start too,
# which then fails to come up.
preload=""
if [ "${ORV_SANITIZE_KEEP_DRIVER:-0}" = 1 ]; then
    asan_runtime=$(ldd "${binaries[0]}" 2>/dev/null | awk '/libasan/ {print $3; exit}')
    for driver in /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib64/dri/swrast_dri.so; do
        if [ -n "$asan_runtime" ] && [ -f "$driver" ]; then
            preload="$asan_runtime $driver"
            break
        fi
    done
fi

logs=$build/sanitizer-runs
mkdir -p "$logs"
failed=0
for binary in "${binaries[@]}"; do
    name=$(basename "$binary")
    log=$logs/$name.log
    # The binary's own folder, as ctest runs it.
    (cd "$(dirname "$binary")" &&
        env ALSOFT_DRIVERS=null \
            ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0 \
            LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" \
            UBSAN_OPTIONS=print_stacktrace=1 \
            ${preload:+LD_PRELOAD="$preload"} \
            "$binary" > "$log" 2>&1)
    status=$?
    if [ $status -eq 0 ]; then
        echo "ok      $name"
        continue
    fi
    failed=1
    first=$(grep -m 1 -E "ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: |\[  FAILED  \]" "$log")
    echo "FAILED  $name (exit $status): ${first:-see $log}"
done
exit $failed
