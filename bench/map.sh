#!/usr/bin/env bash
# Measures the map of cropzone-report --model on a generated grid of a
# million cells: its time, peak memory and the page's size.
#
#   bench/map.sh [--runs K] [--rows R] [--columns C] [--build DIR] [--keep]
#
# It generates a scenario of 24 monthly periods and 200 land units
# (cropzone-generate) and, for it, a flow model of one layer of R x C cells
# (default 1000 x 1000; IDOMAIN active within an ellipse, fixed heads along
# its left edge), a zone array of the land units and a cells table of two
# wells per land unit and a canal (cropzone-generate-model grid), in two
# patterns: "patches" (each land unit the cells nearest a point of its own: a
# land-use map of a few hundred regions) and "checker" (neighbouring cells of
# different land units: the most edges a map can have, drawn in blocks). In
# each round it runs, in turns, cropzone-report TAG and cropzone-report
# --model grid --zones infiltration-irr,infiltration-semi,leakage-area=zones.txt
# --map-period 6 TAG, and prints for each the median wall time, CPU time and
# peak RSS, the median of the rounds' wall-time differences (what the map
# adds), and the page's size, which must stay under 5 MB (a larger page fails
# the script). A shared machine disturbs single times: the differences and
# CPU times are the figures to quote.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$source_dir/build/bench"
runs=5
rows=1000
columns=1000
keep=0
die() { echo "map.sh: $*" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="${2:?--runs needs a number}"; shift ;;
    --rows) rows="${2:?--rows needs a number}"; shift ;;
    --columns) columns="${2:?--columns needs a number}"; shift ;;
    --build) build="$(cd "${2:?--build needs a directory}" && pwd)"; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
  shift
done
report="$build/cropzone-report"
generate="$build/bench/cropzone-generate"
generate_model="$build/bench/cropzone-generate-model"
for b in "$report" "$generate" "$generate_model"; do
  [ -x "$b" ] || die "missing $b; build with:
  cmake -S $source_dir -B $build -DCMAKE_BUILD_TYPE=Release -DCROPZONE_BUILD_BENCHMARKS=ON
  cmake --build $build -j2"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is needed (Debian package time)"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/cropzone-map.XXXXXX")"
cleanup() { if [ "$keep" -eq 0 ]; then rm -rf "$scratch"; else echo "kept $scratch"; fi; }
trap cleanup EXIT
tag=map
max_page_bytes=5000000

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {
  if (NR % 2) print v[(NR+1)/2]; else printf "%.4f\n", (v[NR/2]+v[NR/2+1])/2 }'; }

# One timed run of the report in $1 with the options that follow: prints
# "wall_s cpu_s peak_rss_MiB". Exit status 3 (findings) is a success here.
timed_report() {
  local dir="$1" start end status
  shift
  rm -f "$dir/report-$tag.html"
  start=$EPOCHREALTIME
  set +e
  (cd "$dir" && /usr/bin/time -v -o "$dir/.time" "$report" -q "$@" "$tag" > /dev/null 2> "$dir/.stderr")
  status=$?
  set -e
  end=$EPOCHREALTIME
  if [ $status -ne 0 ] && [ $status -ne 3 ]; then
    echo "map.sh: cropzone-report failed in $dir (exit $status):" >&2
    cat "$dir/.stderr" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" -F': ' '
    /Maximum resident set size/ { rss = $2 }
    /User time/ || /System time/ { cpu += $2 }
    END { printf "%.3f %.2f %.1f\n", e - s, cpu, rss / 1024 }' "$dir/.time"
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores); grid $rows x $columns, $runs rounds"
printf '%-8s %-8s %8s %8s %8s %10s %9s %11s\n' pattern report wall_s cpu_s MiB added_s page_B blocks
for pattern in patches checker; do
  dir="$scratch/$pattern"
  mkdir -p "$dir"
  "$generate" 24 200 1 "$dir" "$tag" > /dev/null
  "$generate_model" grid "$dir" "$tag" "$rows" "$columns" "$pattern"
  map=(--model grid --zones infiltration-irr,infiltration-semi,leakage-area=zones.txt --map-period 6)
  plain_wall=() plain_cpu=() plain_rss=() map_wall=() map_cpu=() map_rss=() added=()
  for ((r = 1; r <= runs; ++r)); do
    # The order changes every round, so that neither always runs first.
    if ((r % 2)); then
      read -r pw pc pm <<< "$(timed_report "$dir")"
      read -r mw mc mm <<< "$(timed_report "$dir" "${map[@]}")"
    else
      read -r mw mc mm <<< "$(timed_report "$dir" "${map[@]}")"
      read -r pw pc pm <<< "$(timed_report "$dir")"
    fi
    plain_wall+=("$pw") plain_cpu+=("$pc") plain_rss+=("$pm")
    map_wall+=("$mw") map_cpu+=("$mc") map_rss+=("$mm")
    added+=("$(awk -v a="$mw" -v b="$pw" 'BEGIN { printf "%.3f", a - b }')")
  done
  (cd "$dir" && "$report" -q "${map[@]}" "$tag" > /dev/null 2>&1) || true
  page=$(stat -c %s "$dir/report-$tag.html")
  blocks=$( (grep -o 'drawn in blocks of [0-9]* × [0-9]*' "$dir/report-$tag.html" || true) | sed 's/drawn in blocks of //' | sort -u | tr '\n' ' ')
  printf '%-8s %-8s %8s %8s %8s %10s %9s %11s\n' "$pattern" plain \
    "$(echo "${plain_wall[*]}" | median)" "$(echo "${plain_cpu[*]}" | median)" \
    "$(echo "${plain_rss[*]}" | median)" "" "" ""
  printf '%-8s %-8s %8s %8s %8s %10s %9s %11s\n' "$pattern" "--model" \
    "$(echo "${map_wall[*]}" | median)" "$(echo "${map_cpu[*]}" | median)" \
    "$(echo "${map_rss[*]}" | median)" "$(echo "${added[*]}" | median)" "$page" "${blocks:-none}"
  if [ "$page" -ge "$max_page_bytes" ]; then
    echo "map.sh: the page of the $pattern map is $page bytes, not under $max_page_bytes" >&2
    exit 1
  fi
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
