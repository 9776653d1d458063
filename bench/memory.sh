#!/usr/bin/env bash
# Resident memory of the demo and of a scene load, measured by hand:
#   - the demo under a private Xvfb: peak resident size after 30 s, and
#     resident size at 1 and at 5 minutes (growth between them);
#   - the peak resident size of a process loading a 1,000-node scene file,
#     beside the same process only parsing that file with expat.
#
#   bash bench/memory.sh            both (takes a little over 5 minutes)
#   ORV_MEMORY_DEMO_SECONDS=60 ...  a shorter demo run (figures up to then)
#
# ORV_BUILD_DIR: the build whose bin/orvane runs (default build/);
# ORV_BENCH_BUILD_DIR: the Release build of the loader benchmark (default build-release/).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
bench_build=${ORV_BENCH_BUILD_DIR:-$root/build-release}
seconds=${ORV_MEMORY_DEMO_SECONDS:-300}

cmake --build "$build" -j "${ORV_BENCH_JOBS:-3}" --target orvane >/dev/null
if [ ! -f "$bench_build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$bench_build" -j "${ORV_BENCH_JOBS:-3}" --target scenefile_bench >/dev/null

# kB of a /proc status field of a process.
field() { awk -v name="$2:" '$1 == name { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

work=$(mktemp -d /tmp/orv_memory_XXXXXX)
xvfb=""
demo=""
cleanup() {
    [ -n "$demo" ] && kill -KILL "$demo" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null
export ORV_PROFILE_ROOT="$work/profile" ORV_DEMO_SECONDS=$((seconds + 20)) ORV_DEMO_SCREENSHOT="$work/shot.png"
mkdir -p "$ORV_PROFILE_ROOT"

(cd "$build/bin" && exec ./orvane -script dataS/scripts/startup.lua </dev/null >"$work/demo.log" 2>&1) &
demo=$!
sleep 1
pid=$(pgrep -P "$demo" orvane || echo "$demo")

start=$(date +%s)
at() { while [ $(($(date +%s) - start)) -lt "$1" ]; do sleep 1; done; }
at 30
hwm30=$(field "$pid" VmHWM)
at 60
rss60=$(field "$pid" VmRSS)
rss_end=$rss60
if [ "$seconds" -gt 60 ]; then
    at "$seconds"
    rss_end=$(field "$pid" VmRSS)
fi
hwm_end=$(field "$pid" VmHWM)
kill -KILL "$pid" 2>/dev/null || true
wait "$demo" 2>/dev/null || true
demo=""

loader=$(find "$bench_build/bench" -type f -name scenefile_bench -perm -u+x | head -n 1)
peak() { /usr/bin/time -f %M "$loader" --benchmark_filter="$1" --benchmark_min_time=0.2 2>&1 >/dev/null | tail -n 1; }
load_peak=$(peak '^BM_LoadNodes/1000$')
parse_peak=$(peak '^BM_ExpatParseNodes/1000$')

echo "demo: peak resident after 30 s         ${hwm30} kB"
echo "demo: resident at 60 s                 ${rss60} kB"
echo "demo: resident at ${seconds} s                ${rss_end} kB (growth $((rss_end - rss60)) kB since 60 s; peak ${hwm_end} kB)"
echo "1,000-node scene load: peak resident   ${load_peak} kB (expat parse of the same file alone: ${parse_peak} kB)"
