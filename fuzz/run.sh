#!/usr/bin/env bash
# Runs one fuzz target for a given number of seconds:
#   fuzz/run.sh TARGET SECONDS [more libFuzzer options]
# TARGET is numbers, lines, stress, compose or report. The committed seeds in
# fuzz/corpus/TARGET are read; new inputs go to build/fuzz/corpus/TARGET, and
# a finding is saved as build/fuzz/findings/TARGET-crash-*.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="$1"
seconds="$2"
shift 2
build="$root/build/fuzz"
if [ ! -x "$build/fuzz/${target}_fuzz" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCROPZONE_BUILD_FUZZERS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target "${target}_fuzz"
fi
mkdir -p "$build/corpus/$target" "$build/findings"
exec "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -dict="$root/fuzz/numbers.dict" \
  -artifact_prefix="$build/findings/$target-" -print_final_stats=1 "$@" \
  "$build/corpus/$target" "$root/fuzz/corpus/$target"
