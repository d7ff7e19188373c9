#!/usr/bin/env bash
# The PEST++ case at a regional size: one member's forward run, our programs
# against MODFLOW 6's own run in it, and the throughput of a sweep on a
# master and two agents against the same sweep run serially.
#
#   bench/pest.sh [--build DIR] [--size PxN] [--cells K] [--rows R]
#                 [--members M] [--seed S] [--scratch DIR] [--keep]
#
# Generates the scenario (cropzone-generate, default 600x2000: the regional
# size), a cells table of K cells per land unit and target (default 1) and
# the model generate-model writes for it (two layers of R x 400 cells, R
# default 30, or as many rows as the cells fill; a stress period per row,
# steady state, solved with IMS's COMPLEX settings), makes the scenario pass the checked
# run (the generator's negative cells and positive runoff products are
# findings, and a finding fails a member: their signs are turned), wires it
# (cropzone-mf6 --model model --wire) and writes its case (cropzone-pest
# --parameters leakage_props, one measured flow). Then:
#   1. one member's forward run, its steps timed apart (wall and user+system
#      CPU of each): cropzone-report --strict, cropzone-ts, MODFLOW 6,
#      cropzone-report --strict --observed; ours over MODFLOW 6's, against
#      the target of 0.1 at most;
#   2. a sweep of M parameter sets (default 4) by pestpp-swp, run serially
#      in the scenario's folder, then by a master and two agents on
#      127.0.0.1 (each agent in a copy of the folder): wall time, members
#      per hour and their ratio.
# Needs PEST++ (PESTPP: its folder, or pestpp-swp on PATH) and MODFLOW 6
# (MF6, or mf6 on PATH), and the build's programs (the tests preset builds
# them and the generators: cmake --preset tests && cmake --build --preset
# tests). Scratch data goes to a new directory under ${TMPDIR:-/tmp},
# removed at the end unless --keep.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$source_dir/build/tests"
size=600x2000
cells=1
rows=30
members=4
seed=1
scratch=""
keep=0
die() { echo "pest.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "${2:?--build needs a directory}" && pwd)"; shift ;;
    --size) size="${2:?--size needs PxN}"; shift ;;
    --cells) cells="${2:?--cells needs a number}"; shift ;;
    --rows) rows="${2:?--rows needs a number}"; shift ;;
    --members) members="${2:?--members needs a number}"; shift ;;
    --seed) seed="${2:?--seed needs a number}"; shift ;;
    --scratch) scratch="${2:?--scratch needs a directory}"; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
  shift
done
[[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]] || die "--size takes PxN"
periods="${BASH_REMATCH[1]}"
lands="${BASH_REMATCH[2]}"

for b in cropzone-ts cropzone-report cropzone-mf6 cropzone-pest bench/cropzone-generate \
         bench/cropzone-generate-model; do
  [ -x "$build/$b" ] || die "missing $build/$b (cmake --preset tests && cmake --build --preset tests)"
done
pestpp="${PESTPP:-}"
[ -n "$pestpp" ] && [ ! -d "$pestpp" ] && pestpp="$(dirname "$pestpp")"
[ -z "$pestpp" ] && command -v pestpp-swp >/dev/null && pestpp="$(dirname "$(command -v pestpp-swp)")"
[ -n "$pestpp" ] && [ -x "$pestpp/pestpp-swp" ] || die "no PEST++: set PESTPP to the folder of pestpp-swp"
mf6="${MF6:-$(command -v mf6 || true)}"
[ -n "$mf6" ] && [ -x "$mf6" ] || die "no MODFLOW 6: set MF6 to its program"
mf6="$(cd "$(dirname "$mf6")" && pwd)/$(basename "$mf6")"
[ -x /usr/bin/time ] || die "/usr/bin/time is needed (Debian package time)"
export PATH="$build:$PATH" MF6="$mf6"

[ -n "$scratch" ] || scratch="$(mktemp -d "${TMPDIR:-/tmp}/cropzone-pest-bench.XXXXXX")"
mkdir -p "$scratch"
scratch="$(cd "$scratch" && pwd)"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ "$keep" -eq 1 ] || rm -rf "$scratch"
}
trap cleanup EXIT

tag=R
case_dir="$scratch/case"  # the scenario's folder, which holds the model in model/
echo "pest.sh: generating the ${periods}x${lands} scenario and its model in $case_dir"
"$build/bench/cropzone-generate" "$periods" "$lands" "$seed" "$case_dir" "$tag"
"$build/bench/cropzone-generate-model" cells "$lands" "$cells" "$case_dir/input-cropzones-cells.csv"
"$build/bench/cropzone-generate-model" model "$case_dir" "$tag" "$rows"
(
  cd "$case_dir"
  # No finding: no negative stress cell, no positive runoff product.
  for table in input-cropzones-*-"$tag".csv; do sed -i 's/,-/,/g' "$table"; done
  awk 'NR == 1 { print (($1 < 0) ? -$1 : $1); next } { v = $1; sub(/^-/, "", v); print "-" v }' \
    input-cropzones-runoff_factors.dat > runoff.tmp && mv runoff.tmp input-cropzones-runoff_factors.dat
  # A solver that converges on the generated model's stresses.
  printf 'BEGIN OPTIONS\n  COMPLEXITY COMPLEX\nEND OPTIONS\n' > model/model.ims
  cropzone-ts "$tag"
  cropzone-mf6 --model model --wire "$tag" > /dev/null
  last=$(tail -1 "input-cropzones-diversion-$tag.csv" | cut -d, -f1)
  printf 'name,time,value\nlu0001_pump_irr,%s,-1000\n' "$last" > measured.csv
  cropzone-pest --model model --measured measured.csv --parameters leakage_props "$tag" > /dev/null
)

# Runs a command, appending "wall cpu" (seconds) to the variable named $1.
timed() {
  local into="$1"; shift
  /usr/bin/time -f "%e %U %S" -o "$scratch/time.txt" "$@" > "$scratch/last.log" 2>&1 ||
    { tail -5 "$scratch/last.log"; die "failed: $*"; }
  read -r wall user system < "$scratch/time.txt"
  printf -v "$into" '%s %s' "$wall" "$(echo "$user + $system" | bc)"
}

echo "pest.sh: one member's forward run, step by step"
cd "$case_dir"
timed first cropzone-report -q --strict "$tag"
timed ts cropzone-ts "$tag"
timed model sh -c 'cd model && exec "$MF6"'
timed last cropzone-report -q --strict --observed . "$tag"
read -r fw fc <<< "$first"; read -r tw tc <<< "$ts"; read -r mw mc <<< "$model"; read -r lw lc <<< "$last"
ours_wall=$(echo "$fw + $tw + $lw" | bc); ours_cpu=$(echo "$fc + $tc + $lc" | bc)
printf '%-40s %8s %8s\n' "step" "wall_s" "cpu_s"
printf '%-40s %8s %8s\n' "cropzone-report -q --strict" "$fw" "$fc" "cropzone-ts" "$tw" "$tc" \
  "MODFLOW 6" "$mw" "$mc" "cropzone-report -q --strict --observed" "$lw" "$lc" \
  "ours (the three)" "$ours_wall" "$ours_cpu"
printf 'ours / MODFLOW 6: wall %.3f, cpu %.3f (target: at most 0.1)\n' \
  "$(echo "$ours_wall / $mw" | bc -l)" "$(echo "$ours_cpu / $mc" | bc -l)"

# The sweep: M sets of the leakage factors, each within its bounds.
awk -F, -v members="$members" -v seed="$seed" '
  NR == 1 { next }
  { names[NR - 1] = $1; n = NR - 1 }
  END {
    srand(seed)
    line = "real_name"
    for (i = 1; i <= n; ++i) line = line "," names[i]
    print line
    for (m = 1; m <= members; ++m) {
      line = "set" m
      for (i = 1; i <= n; ++i) line = line "," sprintf("%.17g", 0.05 + 0.2 * rand())
      print line
    }
  }' pest-"$tag"-parameters.csv > pest-"$tag"-sweep.csv
cd "$scratch"
for agent in 1 2; do cp -r "$case_dir" "$scratch/agent-$agent"; done

echo "pest.sh: a sweep of $members members, serially"
cd "$case_dir"
sweep_serial_start=$(date +%s.%N)
"$pestpp/pestpp-swp" "$tag.pst" > "$scratch/serial.log" 2>&1 || die "the serial sweep failed"
serial_wall=$(echo "$(date +%s.%N) - $sweep_serial_start" | bc)
serial_failed=$(awk -F, 'NR > 1 && $3 != "0"' pest-"$tag"-sweep-out.csv | wc -l)

echo "pest.sh: the same sweep, a master and two agents on 127.0.0.1"
port=$((20000 + RANDOM % 20000))
while ss -ltn 2>/dev/null | grep -q ":$port "; do port=$((20000 + RANDOM % 20000)); done
sweep_start=$(date +%s.%N)
"$pestpp/pestpp-swp" "$tag.pst" /h ":$port" > "$scratch/master.log" 2>&1 &
master=$!
started+=("$master")
for agent in 1 2; do
  (cd "$scratch/agent-$agent" && exec "$pestpp/pestpp-swp" "$tag.pst" /h "127.0.0.1:$port") \
    > "$scratch/agent-$agent.log" 2>&1 &
  started+=("$!")
done
wait "$master" || die "the master failed (see $scratch/master.log)"
parallel_wall=$(echo "$(date +%s.%N) - $sweep_start" | bc)
parallel_failed=$(awk -F, 'NR > 1 && $3 != "0"' pest-"$tag"-sweep-out.csv | wc -l)
for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
started=()

printf '%-32s %8s %10s %7s\n' "sweep of $members" "wall_s" "members/h" "failed"
printf '%-32s %8.1f %10.1f %7s\n' "serial" "$serial_wall" "$(echo "$members * 3600 / $serial_wall" | bc -l)" \
  "$serial_failed" "master and 2 agents" "$parallel_wall" \
  "$(echo "$members * 3600 / $parallel_wall" | bc -l)" "$parallel_failed"
printf 'throughput, two agents over serial: %.2f\n' "$(echo "$serial_wall / $parallel_wall" | bc -l)"
