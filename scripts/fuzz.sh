#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers on) and runs one of them on its corpus.
#
#   scripts/fuzz.sh list                 the target names
#   scripts/fuzz.sh build                build every target in build-fuzz/
#   scripts/fuzz.sh run NAME [SECONDS] [libFuzzer options...]
#                                        fuzz NAME (default 600 s); new inputs
#                                        go to build-fuzz/corpus/NAME, findings
#                                        to build-fuzz/findings/NAME
#   scripts/fuzz.sh seeds                rewrite the binary seed files of
#                                        fuzz/corpus with the seed writer
#
# ORV_FUZZ_BUILD_DIR overrides build-fuzz/. A finding is fixed with its input
# copied into fuzz/corpus/NAME, where the test command replays it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORV_FUZZ_BUILD_DIR:-$root/build-fuzz}"
command="${1:-}"

# Processor seconds one input may take: the target's SECONDS in
# fuzz/CMakeLists.txt (the Cg compiler has 3: its guards and passes must be
# linear in the source, so a compile that takes longer is a finding; the
# worker target 15, above the statement search's own bound), else 10.
per_input_seconds() {
  local seconds
  seconds="$(sed -n "s/^orv_fuzz_target($1 .* SECONDS \([0-9]*\) .*/\1/p" "$root/fuzz/CMakeLists.txt")"
  echo "${seconds:-10}"
}

# Whether the target judges its inputs by processor time itself
# (fuzz/FuzzCpuBudget.h): then libFuzzer's limit, which is wall time, only
# guards against hangs, at ten times the processor limit and at least 60 s,
# so a busy machine does not stop a run on an input that is not slow.
judges_processor_time() {
  local source
  source="$(sed -n "s/^orv_fuzz_target($1 \([A-Za-z]*\.cpp\) .*/\1/p" "$root/fuzz/CMakeLists.txt")"
  [ -n "$source" ] && grep -q FuzzCpuBudget "$root/fuzz/$source"
}

targets() {
  sed -n 's/^orv_fuzz_target(\([a-z0-9]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt"
}

configure() {
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DORV_BUILD_FUZZ=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF
  fi
}

case "$command" in
  list)
    targets
    ;;
  build)
    configure
    cmake --build "$build" -j "${ORV_FUZZ_JOBS:-4}" --target fuzz_all
    ;;
  run)
    name="${2:?target name}"
    seconds="${3:-600}"
    shift $(( $# >= 3 ? 3 : 2 ))
    configure
    cmake --build "$build" -j "${ORV_FUZZ_JOBS:-4}" --target "fuzz_$name"
    mkdir -p "$build/corpus/$name" "$build/findings/$name"
    dict=()
    if [ -f "$root/fuzz/dict/$name.dict" ]; then dict=(-dict="$root/fuzz/dict/$name.dict"); fi
    limit="$(per_input_seconds "$name")"
    timeout="$limit"
    if judges_processor_time "$name"; then
      export ORV_FUZZ_CPU_LIMIT_MS=$(( limit * 1000 ))
      timeout=$(( limit * 10 > 60 ? limit * 10 : 60 ))
    fi
    cd "$build/findings/$name"
    exec "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$name/" -print_final_stats=1 "${dict[@]}" "$@" \
      "$build/corpus/$name" "$root/fuzz/corpus/$name"
    ;;
  seeds)
    cmake --build "$root/build" --target fuzz_seed_writer
    "$root/build/fuzz/fuzz_seed_writer" "$root/fuzz/corpus"
    ;;
  *)
    sed -n '2,17p' "$0"
    exit 2
    ;;
esac
