# Sourced by the instruction-count scripts: checks for valgrind, builds the
# step program (Release) and sets `binary` and `out` (the folder for
# callgrind's files: ORV_BENCH_KEEP, or a temporary one removed at exit).
# Needs `root`, `build` and `name` (the calling script's, for messages).
if ! command -v valgrind >/dev/null || ! command -v callgrind_annotate >/dev/null; then
    echo "$name: needs valgrind (apt-get install valgrind)" >&2
    exit 1
fi
if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "${ORV_BENCH_JOBS:-3}" --target physics_box_steps >/dev/null
binary="$build/bench/physics/steps/physics_box_steps"

out=${ORV_BENCH_KEEP:-}
if [ -z "$out" ]; then
    out=$(mktemp -d "/tmp/orv_${name//-/_}_XXXXXX")
    trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
