#!/usr/bin/env bash
# Runs one fuzz target for a given number of seconds:
#   fuzz/run.sh TARGET SECONDS [more libFuzzer options]
# TARGET is numbers, lines, stress, compose, report or mf6. The committed
# seeds in fuzz/corpus/TARGET are read; new inputs go to
# build/fuzz/corpus/TARGET, and a finding is saved as
# build/fuzz/findings/TARGET-crash-*. The mf6 target is seeded too with every
# file of the MODFLOW 6 authors' models (MF6_MODELS, else
# ../shared/mf6/models beside the repository), each as the reader of its
# kind takes it.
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
seeds=()
if [ "$target" = mf6 ]; then
  models="${MF6_MODELS:-$root/../shared/mf6/models}"
  seeds=("$build/seeds/mf6")
  rm -rf "${seeds[0]}" && mkdir -p "${seeds[0]}"
  # The first byte picks the reader (mf6_fuzz.cpp): 3 DIS, 4 DISV, 5 DISU,
  # 6 mfsim.nam, 7 a model's name file, 11 TDIS, 12 a list package, 0 blocks.
  find "$models" -type f | while read -r file; do
    case "$file" in
      */mfsim.nam) mode=6 ;; *.nam) mode=7 ;; *.dis) mode=3 ;; *.disv) mode=4 ;;
      *.disu) mode=5 ;; *.tdis) mode=11 ;; *.chd|*.wel|*.riv) mode=12 ;; *) mode=0 ;;
    esac
    name="$(basename "$(dirname "$file")")-$(basename "$file")"
    { printf "\\$(printf '%03o' "$mode")"; cat "$file"; } > "${seeds[0]}/$name"
  done
fi
exec "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -dict="$root/fuzz/numbers.dict" \
  -artifact_prefix="$build/findings/$target-" -print_final_stats=1 "$@" \
  "$build/corpus/$target" "$root/fuzz/corpus/$target" "${seeds[@]}"
