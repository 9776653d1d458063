#!/usr/bin/env bash
# Instructions of the 1,000-box pile's steps through our layer and through
# raw Bullet, counted by callgrind: the same steps after the same warm-up,
# the pile rebuilt on the same steps as in the benchmark. A count does not
# move with the machine's load as a clock does, so this is the figure to
# compare on a busy machine. Prints both totals, their ratio, the functions
# in our program (the layer, and Bullet's inline code it compiles) by their
# own instructions per step, and the functions whose count differs most
# between the two runs.
#
#   bash bench/physics/step-instructions.sh [STEPS [WARMUP]]   (default 240 after 120)
#
# ORV_BENCH_BUILD_DIR: the Release build folder (default build-release/).
# ORV_BENCH_JOBS: build jobs (default 3: the machine is shared).
# ORV_BENCH_KEEP: a folder to keep callgrind's output files in.
# Needs valgrind (Debian's package).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${ORV_BENCH_BUILD_DIR:-$root/build-release}
steps=${1:-240}
warmup=${2:-120}

name=step-instructions
# shellcheck source=bench/physics/callgrind-setup.sh
. "$root/bench/physics/callgrind-setup.sh"

# Both runs side by side: each is one thread, and the counts do not depend
# on what else runs.
for world in layer raw; do
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='measured*Step*' \
        --callgrind-out-file="$out/$world.callgrind" "$binary" "$world" "$steps" "$warmup" \
        >"$out/$world.log" 2>&1 &
done
failed=0
for job in $(jobs -p); do
    wait "$job" || failed=1
done
if [ "$failed" -ne 0 ]; then
    cat "$out/layer.log" "$out/raw.log" >&2
    exit 1
fi
for world in layer raw; do
    callgrind_annotate --threshold=100 --inclusive=no "$out/$world.callgrind" >"$out/$world.txt" 2>/dev/null
done
python3 "$root/bench/physics/step-instructions.py" "$out/layer.txt" "$out/raw.txt" "$steps" "$(basename "$binary")"
