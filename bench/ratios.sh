#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each pair of "our code" and "the
# raw dependency doing the same work", one program after the other, then
# prints one table: figure, ours, raw, ratio, goal.
#
#   bash bench/ratios.sh            every pair
#   bash bench/ratios.sh dispatch   only the pairs whose key contains "dispatch"
#
# ORV_BENCH_BUILD_DIR: the Release build folder (default build-release/).
# ORV_BENCH_REPETITIONS: runs of each benchmark; the table shows the fastest (default 3).
# ORV_BENCH_JOBS: build jobs (default 3: the machine is shared).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORV_BENCH_BUILD_DIR:-$root/build-release}
repetitions=${ORV_BENCH_REPETITIONS:-3}
only=${1:-}

# Configured every time, so benchmark folders added since are picked up.
if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "${ORV_BENCH_JOBS:-3}" --target script_bench render_bench scenegraph_renderer_bench \
    scenefile_bench physics_bench app_bench scenegraph_geometry_bench base_io_bench >/dev/null

out=$(mktemp -d /tmp/orv_ratios_XXXXXX)
trap 'rm -rf "$out"' EXIT
export ALSOFT_DRIVERS=null

# run KEY PROGRAM FILTER [interleaved]: one benchmark program, the named
# benchmarks only, results as JSON in $out/KEY.json. Names carry their run
# options ("/min_time:2.000"), so filters end in (/|$), not $. "interleaved"
# runs the repetitions of the pair's two sides in a shuffled order instead
# of all of one side's first: on a busy machine a burst of load then falls
# on both sides' runs alike, not on one side's three.
run() {
    local key=$1 program=$2 filter=$3 order=${4:-}
    local interleave=false
    if [ "$order" = interleaved ]; then
        interleave=true
    fi
    if [ -n "$only" ] && [[ $key != *"$only"* ]]; then
        return
    fi
    local binary
    binary=$(find "$build/bench" -type f -name "$program" -perm -u+x | head -n 1)
    if [ -z "$binary" ]; then
        echo "ratios: $program was not built" >&2
        return
    fi
    echo "ratios: running $key ($program)" >&2
    "$binary" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
        --benchmark_enable_random_interleaving="$interleave" \
        --benchmark_out="$out/$key.json" \
        --benchmark_out_format=json >/dev/null 2>"$out/$key.log" ||
        { echo "ratios: $program failed (see below)" >&2; cat "$out/$key.log" >&2; }
}

run dispatch script_bench '^BM_DispatchVsPlainCFunction(/|$)'
run material render_bench '^BM_BindMaterials$|^BM_BareDeviceCalls$'
run sort scenegraph_renderer_bench '^BM_SortItems$|^BM_SortPlainIntegers$'
run shader render_bench '^shaderUserCacheLoad/|^shaderDriverLoadOnly/|^shaderCompileAndSave/'
run loader scenefile_bench '^BM_LoadNodes/1000$|^BM_ExpatParseNodes/1000$'
# 1,000 boxes stepped through our layer and through a raw Bullet world of
# the same settings, in one program: by turns in one benchmark, and apart.
run physics physics_bench '^BM_Boxes1000(OursOverRaw|OurLayerInFetch|RawBulletSameSettings)(/|$)' interleaved
# Bodies resting on a flat terrain and on a plane, in one program.
run resting physics_bench '^BM_(Boxes|Barrels)900RestingOn(Terrain|Plane)PerStep(/|$)' interleaved
# The frame loop and the bare loop take turns in one window, in one program.
run frame app_bench '^BM_FrameLoopVsBareLoop(/|$)'
# A new texture (the driver zero-fills its storage, then copies), the same
# image replaced in place, the driver's floor for a new one, and memcpy.
run texture render_bench '^textureUpload$|^textureReplace$|^freshZeroedStorageAndCopy$|^memcpySameBytes$'
# Opening the first and the last entry of a zip archive of 10,000 files.
run zipopen base_io_bench '^BM_ZipEntryOpen/[01](/|$)'
# 100,000 triangles of five ways of sharing vertices, ordered for the cache.
run vcache scenegraph_geometry_bench '^BM_OptimizeVertexCacheSharing/'
# One configuration file of each shape loaded, and expat alone parsing it.
run xmlload base_io_bench '^BM_Xml(Load|ExpatParse)/[0-9]+(/|$)'

python3 "$root/bench/ratios.py" "$out"
