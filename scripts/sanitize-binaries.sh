#!/usr/bin/env bash
# Runs whole test binaries of the sanitizer build, each in one process with
# leak checking on: ctest starts every test alone (window and torture tests
# check leaks there too), so faults that need two tests in one process
# (state one leaves for the next) or a leak check after a whole binary's
# tests go unseen there. The GL driver's, X's and SDL's own one-time
# allocations are suppressed by tests/support/lsan.supp, nothing else; the
# window tests' main keeps Mesa's driver module loaded to the end
# (tests/support/GLDriverKeeper), so the driver's blocks carry its name.
# A leak record with no frame in the engine's own code (src/, tests/,
# tools/) is the libraries' alone: it is counted and shown, and fails
# nothing; one through our code fails the binary.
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

# How many leak records of a LeakSanitizer report have a frame in the
# engine's source folders.
leak_records_through_our_code() {
    awk -v root="$root" '
        /^(Direct|Indirect) leak of/ { inside = 1; ours = 0; next }
        inside && /^ *#[0-9]+ / {
            if (index($0, root "/src/") || index($0, root "/tests/") || index($0, root "/tools/") ||
                $0 ~ / \.\.\/(src|tests|tools)\//) ours = 1
            next
        }
        inside { if (ours) count++; inside = 0 }
        END { if (inside && ours) count++; print count + 0 }
    ' "$1"
}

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
            LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0:exitcode=23" \
            UBSAN_OPTIONS=print_stacktrace=1 \
            "$binary" > "$log" 2>&1)
    status=$?
    # LeakSanitizer alone (its exit code 23, every test passed): judged by
    # whether any record runs through our code.
    if [ $status -eq 23 ] && ! grep -q -E "ERROR: AddressSanitizer|runtime error:|\[  FAILED  \]" "$log"; then
        ours=$(leak_records_through_our_code "$log")
        if [ "$ours" -eq 0 ]; then
            echo "ok      $name ($(grep -c -E '^(Direct|Indirect) leak of' "$log") leak records, none through our code)"
            continue
        fi
    fi
    if [ $status -eq 0 ]; then
        echo "ok      $name"
        continue
    fi
    failed=1
    first=$(grep -m 1 -E "ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: |\[  FAILED  \]" "$log")
    echo "FAILED  $name (exit $status): ${first:-see $log}"
done
exit $failed
