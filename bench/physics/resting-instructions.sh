#!/usr/bin/env bash
# Instructions of a step of the resting scenes (900 boxes and 900 barrels,
# kept awake, on the flat terrain and on a plane; bench/physics/RestingScenes.h)
# counted by callgrind after the scenes settled, and terrain over plane for
# each: the figure the benchmark's terrain-against-plane rows time, but one
# the machine's load does not move. Prints, per scene, the instructions a
# step and the functions of the terrain's step with the most of their own.
#
#   bash bench/physics/resting-instructions.sh [STEPS]   (default 20)
#
# ORV_BENCH_BUILD_DIR: the Release build folder (default build-release/).
# ORV_BENCH_JOBS: build jobs (default 3: the machine is shared).
# ORV_BENCH_KEEP: a folder to keep callgrind's output files in.
# Needs valgrind (Debian's package).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${ORV_BENCH_BUILD_DIR:-$root/build-release}
steps=${1:-20}

name=resting-instructions
# shellcheck source=bench/physics/callgrind-setup.sh
. "$root/bench/physics/callgrind-setup.sh"

scenes="boxes-terrain boxes-plane barrels-terrain barrels-plane"
# Two at a time: each is one thread, and the counts do not depend on what
# else runs.
for pair in "boxes-terrain boxes-plane" "barrels-terrain barrels-plane"; do
    for scene in $pair; do
        valgrind --tool=callgrind --collect-atstart=no --toggle-collect='measuredRestingStep*' \
            --callgrind-out-file="$out/$scene.callgrind" "$binary" "$scene" "$steps" >"$out/$scene.log" 2>&1 &
    done
    failed=0
    for job in $(jobs -p); do
        wait "$job" || failed=1
    done
    if [ "$failed" -ne 0 ]; then
        for scene in $pair; do cat "$out/$scene.log" >&2; done
        exit 1
    fi
done
for scene in $scenes; do
    callgrind_annotate --threshold=100 --inclusive=no "$out/$scene.callgrind" >"$out/$scene.txt" 2>/dev/null
done
total() {
    grep 'PROGRAM TOTALS' "$1" | head -n 1 | awk '{gsub(",", "", $1); print $1}'
}
for body in boxes barrels; do
    terrain=$(total "$out/$body-terrain.txt")
    plane=$(total "$out/$body-plane.txt")
    awk -v b="$body" -v t="$terrain" -v p="$plane" -v s="$steps" \
        'BEGIN { printf "%s: instructions per step: terrain %.2f M, plane %.2f M, terrain/plane %.3f\n", b, t / s / 1e6, p / s / 1e6, t / p }'
done
for body in boxes barrels; do
    echo
    echo "$body on terrain, the functions with the most of their own instructions per step:"
    grep -E '^ *[0-9,]+ \(' "$out/$body-terrain.txt" | grep -v 'PROGRAM TOTALS' | head -n 10 |
        sed -E 's/^ *([0-9,]+) \( *[0-9.]+%\) +(\?\?\?:)?/\1 /' |
        awk -v s="$steps" '{ n = $1; gsub(",", "", n); $1 = ""; printf "  %8.3f M %s\n", n / s / 1e6, substr($0, 1, 110) }'
done
