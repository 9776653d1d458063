#!/usr/bin/env bash
# The demo's whole first start with an empty shader cache: the real orvane
# (from a build's bin folder) on a private Xvfb, once with one compile
# worker (the programs compile one after the other) and once with several
# (side by side), each run with an empty profile folder. Prints the wall
# time of each (fastest of the repetitions), the ratio, the programs each
# run compiled and the load average.
#
#   bash bench/app/cold-start.sh [bin-folder]    (default build/bin)
#
# ORV_BENCH_WORKERS: the side-by-side worker count (default: the pool's own
#   choice, cores - 1, at most 8).
# ORV_BENCH_REPETITIONS: runs of each (default 3).
# ORV_BENCH_DEMO_SECONDS: how long the demo runs after its start (default 1).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
repetitions=${ORV_BENCH_REPETITIONS:-3}
seconds=${ORV_BENCH_DEMO_SECONDS:-1}
cores=$(nproc)
default=$((cores - 1)); [ "$default" -gt 8 ] && default=8; [ "$default" -lt 1 ] && default=1
many=${ORV_BENCH_WORKERS:-$default}

work=$(mktemp -d /tmp/orv_coldstart_XXXXXX)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The game folder is a copy, so that nothing the run writes lands in the build.
cp -r "$bin" "$work/game"

# A display of our own: Xvfb says its number once it takes clients.
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset 4>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -n1 "$work/display")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }

# One start (cold: with an empty profile folder, warm: with the folder of
# an earlier start); prints its wall time in ms and the number of programs
# in the shader cache.
run() {
    local workers=$1 profile=${2:-}
    local keep=1
    if [ -z "$profile" ]; then profile=$(mktemp -d "$work/profile_XXXXXX"); keep=0; fi
    local start end
    start=$(date +%s%N)
    (cd "$work/game" && DISPLAY=":$display" ALSOFT_DRIVERS=null ORV_PROFILE_ROOT="$profile/" \
        ORV_DEMO_SECONDS="$seconds" ORV_SHADER_WORKERS="$workers" \
        ./orvane -script dataS/scripts/startup.lua >"$profile.out" 2>&1) ||
        { echo "orvane failed with $workers workers:" >&2; tail -20 "$profile.out" >&2; exit 1; }
    end=$(date +%s%N)
    local programs
    programs=$(find "$profile" -name '*_[vf]s.xml' | wc -l)
    echo "$(( (end - start) / 1000000 )) $programs"
    rm -f "$profile.out"
    [ "$keep" = 1 ] || rm -rf "$profile"
}

best() {
    local workers=$1 profile=${2:-} fastest="" programs=0 t p
    for _ in $(seq "$repetitions"); do
        read -r t p < <(run "$workers" "$profile")
        programs=$p
        if [ -z "$fastest" ] || [ "$t" -lt "$fastest" ]; then fastest=$t; fi
    done
    echo "$fastest $programs"
}

read -r serial serialPrograms < <(best 1)
read -r parallel parallelPrograms < <(best "$many")
# The same start with every program in the cache: what is left is loading,
# the demo's own seconds and the shut-down.
warmProfile=$(mktemp -d "$work/warm_XXXXXX")
run "$many" "$warmProfile" >/dev/null
read -r warm warmPrograms < <(best "$many" "$warmProfile")
echo "cold start, demo for ${seconds} s, fastest of ${repetitions}, ${cores} cores"
printf '  1 worker  (serial):       %6d ms  (%d programs compiled)\n' "$serial" "$serialPrograms"
printf '  %d workers (side by side): %6d ms  (%d programs compiled)\n' "$many" "$parallel" "$parallelPrograms"
awk -v s="$serial" -v p="$parallel" 'BEGIN { printf "  ratio serial / side by side: %.2f\n", s / p }'
printf '  warm start (cache filled):  %6d ms  (%d programs in the cache)\n' "$warm" "$warmPrograms"
awk -v s="$serial" -v p="$parallel" -v w="$warm" \
    'BEGIN { printf "  cold minus warm: serial %d ms, side by side %d ms\n", s - w, p - w }'
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
