#!/usr/bin/env bash
# The demo's frame rate at 800 x 600 on a private Xvfb: the real orvane
# (from a build's bin folder) self-driving for a few seconds with every
# feature of the scene on, its shader cache filled by a first start, so
# that what is timed is frames, not compiles. Each run's own figure is the
# one the demo logs at its end ("N frames in S s: F frames a second", the
# whole run's average; the frame clock counts no frame as longer than
# 1000/15 ms, so below 15 frames a second it reads 15). Prints every run's
# figure, the best and the median, and the load average: on a busy machine
# the best run is the one least disturbed by other work. Then each run's
# processor time a frame after its first second (demo-frame-cost.lua): of
# all threads (the driver's rasteriser threads do most of the work) and of
# the main thread (our work and the driver's vertex and set-up work), which
# the machine's load moves far less than the rate.
#
#   bash bench/app/demo-fps.sh [bin-folder]    (default build/bin)
#
# ORV_BENCH_REPETITIONS: runs (default 5).
# ORV_BENCH_DEMO_SECONDS: how long each run lasts (default 8).
# ORV_BENCH_HIDE: nodes of the demo scene hidden in every run, comma-separated
#   ("Pond", "Sky,Ground"), or "shadows": what a feature costs.
# ORV_BENCH_PERF: a file name: the best-placed run (the last) is recorded by
#   `perf record -g` (processor-clock samples of every thread, the driver's
#   too) into that file.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
repetitions=${ORV_BENCH_REPETITIONS:-5}
seconds=${ORV_BENCH_DEMO_SECONDS:-8}

work=$(mktemp -d /tmp/orv_demofps_XXXXXX)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The game folder is a copy, so that nothing the run writes lands in the build.
cp -r "$bin" "$work/game"
mkdir -p "$work/game/dataS/scripts"
cp "$root/bench/app/demo-frame-cost.lua" "$work/game/dataS/scripts/"

Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset 4>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -n1 "$work/display")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }

profile="$work/profile"
mkdir -p "$profile"
# One run; prints the demo's own frame-rate figure.
run() {
    local runSeconds=$1
    shift
    (cd "$work/game" && DISPLAY=":$display" ALSOFT_DRIVERS=null ORV_PROFILE_ROOT="$profile/" \
        ORV_DEMO_SECONDS="$runSeconds" "$@" ./orvane -script dataS/scripts/demo-frame-cost.lua >"$work/out" 2>&1) ||
        { echo "orvane failed:" >&2; tail -20 "$work/out" >&2; exit 1; }
    local log
    log=$(ls "$profile"/*/log.txt)
    grep -h "^Bench: " "$log" | tail -n 1 | sed 's/^Bench: /  /' >>"$work/costs"
    grep -h " frames a second" "$log" | tail -n 1 | sed 's/.*: \([0-9.]*\) frames a second.*/\1/'
}

run 2 >/dev/null  # fills the shader cache
: >"$work/costs"
rates=()
for i in $(seq "$repetitions"); do
    if [ -n "${ORV_BENCH_PERF:-}" ] && [ "$i" -eq "$repetitions" ]; then
        rates+=("$(run "$seconds" perf record -q -g -F 499 -o "$ORV_BENCH_PERF" --)")
    else
        rates+=("$(run "$seconds")")
    fi
done
printf '%s\n' "${rates[@]}" | sort -n | awk -v n="$repetitions" -v s="$seconds" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    { r[NR] = $1; all = all " " $1 }
    END {
        printf "demo 800 x 600, %d runs of %d s:%s frames a second\n", n, s, all
        printf "  best %.1f, median %.1f frames a second (load average %s, %d cores)\n", r[NR], r[int((NR + 1) / 2)], load, '"$(nproc)"'
    }'
echo "processor time of each run's frames after its first second:"
cat "$work/costs"
