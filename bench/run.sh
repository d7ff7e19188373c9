#!/usr/bin/env bash
# Measures cropzone-ts against the floor program on generated scenarios.
#
#   bench/run.sh [options] [PxN ...]
#
# For each size (P stress periods, N land units; default 600x2000, the
# regional size, and 1200x10000, the large one) it generates a scenario into a
# scratch directory, runs cropzone-ts and cropzone-floor alternately, each in
# its own directory over the same input files, and prints input and output
# bytes, the median whole-process wall time and the median peak RSS of each,
# and the ratios cropzone-ts / floor. It also prints what the stages of a run
# must hold at the least (need_MiB: the largest of all stress tables as
# doubles plus the largest table file; the stress and the series tables as
# doubles; the series tables plus the largest output file) and the peak RSS of
# cropzone-ts over it. The outputs of the last runs are compared byte for
# byte; a difference fails the script.
#
# cropzone-report runs in the same rounds, over the same input files, in a
# directory of its own; a line under each size gives its median wall time and
# peak RSS, their ratios to cropzone-ts, and the size of its page, which must
# stay under 5 MB (a larger page fails the script).
#
# The model side runs in the same rounds too: cropzone-mf6 on the scenario's
# time-series files (written once, untimed) and a generated cells table of 10
# cells per land unit and target (bench/generate_model.cpp), and
# cropzone-report --observed on observation CSVs generated from those files
# as a model that applied the balance writes them. Their lines give the
# median wall time and peak RSS, and the median over the rounds of each
# run's ratio to the cropzone-ts run of its round (pairs measured side by
# side, which a shared machine disturbs least); the report --observed must
# find nothing beyond the plain report's findings (more fail the script).
# cropzone-mf6 --model runs too, on a generated model of the cells table's
# grid (two layers of 300 x 400 cells; bench/generate_model.cpp): its line
# gives what reading and checking the model adds, the median of each
# round's difference to plain cropzone-mf6 over cropzone-ts's wall time,
# and its peak RSS over plain cropzone-mf6's against the grid's arrays.
#
# Options:
#   --tiny          one size, 24x50, for a smoke test that takes seconds
#   --growth        the sizes 600x2000, 1200x2000, 600x4000, 1200x10000, and
#                   time and memory per cell (one land unit in one period)
#   --one-core      run both programs on core 0 only (taskset -c 0), so that
#                   the program's second thread has no core of its own: the
#                   figure without the second core (the floor has one thread)
#   --runs K        runs of each program per size (default 5)
#   --seed S        seed of the generated scenarios (default 1)
#   --scratch DIR   where scenarios are generated (default: a new directory
#                   under ${TMPDIR:-/tmp}, removed at the end)
#   --keep          keep the scratch directory
#   --build DIR     build directory holding cropzone-ts and bench/ (default
#                   build/bench of the source tree)
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$source_dir/build/bench"
runs=5
seed=1
scratch=""
keep=0
mode=default
one_core=0
sizes=()

die() { echo "run.sh: $*" >&2; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --tiny) mode=tiny ;;
    --growth) mode=growth ;;
    --one-core) one_core=1 ;;
    --runs) runs="${2:?--runs needs a number}"; shift ;;
    --seed) seed="${2:?--seed needs a number}"; shift ;;
    --scratch) scratch="${2:?--scratch needs a directory}"; shift ;;
    --keep) keep=1 ;;
    --build) build="${2:?--build needs a directory}"; shift
             [ -d "$build" ] && build="$(cd "$build" && pwd)" ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    [0-9]*x[0-9]*) sizes+=("$1") ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
  shift
done

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive number"
if [ ${#sizes[@]} -eq 0 ]; then
  case "$mode" in
    tiny) sizes=(24x50) ;;
    growth) sizes=(600x2000 1200x2000 600x4000 1200x10000) ;;
    *) sizes=(600x2000 1200x10000) ;;
  esac
fi

program="$build/cropzone-ts"
report="$build/cropzone-report"
model="$build/cropzone-mf6"
floor="$build/bench/cropzone-floor"
generate="$build/bench/cropzone-generate"
generate_model="$build/bench/cropzone-generate-model"
for b in "$program" "$report" "$model" "$floor" "$generate" "$generate_model"; do
  [ -x "$b" ] || die "missing $b; build with:
  cmake -S $source_dir -B $build -DCMAKE_BUILD_TYPE=Release -DCROPZONE_BUILD_BENCHMARKS=ON
  cmake --build $build -j2"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is needed (Debian package time)"
# Both programs run under the same pinning, so that the ratio compares like
# with like: the floor has one thread and loses no core of its own, but on a
# loaded machine it can no longer move to the less busy core either.
pin=()
if [ "$one_core" -eq 1 ]; then
  command -v taskset >/dev/null || die "--one-core needs taskset (Debian package util-linux)"
  pin=(taskset -c 0)
fi

if [ -z "$scratch" ]; then
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/cropzone-bench.XXXXXX")"
else
  mkdir -p "$scratch"
fi
case "$(cd "$scratch" && pwd)/" in
  "$source_dir"/*) die "the scratch directory must be outside the source tree" ;;
esac
# Sizes whose outputs differ are kept for a look; the rest goes.
failed=0
cleanup() { if [ "$keep" -eq 0 ] && [ "$failed" -eq 0 ]; then rm -rf "$scratch"; fi; }
trap cleanup EXIT

tag=bench
# The outputs are what cropzone-ts writes: every mf6- and dummy- file of the tag.
outputs_in() { (cd "$1" && ls -1 mf6-"$tag"-* dummy-"$tag"-* 2>/dev/null); }
report_outputs=("report-$tag.html" "balance-$tag-periods.csv" "balance-$tag-lands.csv")
# The page must stay under this size at every scenario size.
max_page_bytes=5000000

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {
  if (NR % 2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2]+v[NR/2+1])/2 }'; }
bytes_of() { du -b --apparent-size -c "$@" | tail -1 | cut -f1; }

# One timed run of $1 in directory $2, with the options that follow and the
# tag: prints "wall_s peak_rss_kib cpu_s system_s", the CPU time being user
# plus system time of all the process's threads, the system time the part of
# it spent in the kernel. The previous run's outputs are removed first,
# outside the timing, so that no run pays for truncating or unlinking the
# files of another (cropzone-mf6's own, not the time-series files it reads).
timed_run() {
  local bin="$1" dir="$2" start end status
  shift 2
  if [ "$bin" = "$model" ]; then
    (cd "$dir" && rm -f mf6-"$tag".tdis mf6-"$tag"-*.wel mf6-"$tag"-*.rch mf6-"$tag"-*.obs \
                        mf6-"$tag"-name-file-lines.txt)
  else
    (cd "$dir" && rm -f mf6-"$tag"-* dummy-"$tag"-* "${report_outputs[@]}")
  fi
  start=$EPOCHREALTIME
  set +e
  (cd "$dir" && "${pin[@]}" /usr/bin/time -v -o "$dir/.time" "$bin" "$@" "$tag" >"$dir/.stdout" 2>"$dir/.stderr")
  status=$?
  set -e
  end=$EPOCHREALTIME
  if [ $status -ne 0 ]; then
    echo "run.sh: $bin failed in $dir (exit $status):" >&2
    cat "$dir/.stderr" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" -F': ' '
    /Maximum resident set size/ { rss = $2 }
    /User time/ || /System time/ { cpu += $2 }
    /System time/ { sys = $2 }
    END { printf "%.4f %d %.2f %.2f\n", e - s, rss, cpu, sys }' "$dir/.time"
}

results=()
if [ "$one_core" -eq 1 ]; then cores="one core: taskset -c 0"; else cores="all $(nproc) cores"; fi
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores); programs run on $cores"
printf '%-9s %5s %6s %11s %11s %8s %8s %6s %8s %8s %6s %8s %7s %7s %7s %s\n' size P N \
  input_B output_B ts_s floor_s wall× ts_MiB fl_MiB rss× need_MiB ts/need ts_cpu fl_cpu outputs
for size in "${sizes[@]}"; do
  P=${size%x*}
  N=${size#*x}
  dir="$scratch/$size"
  rm -rf "$dir"
  # About 110 bytes of input and twice 92 bytes of output per cell, with room.
  needed_kib=$(( P * N * 320 / 1024 + 1024 ))
  free_kib=$(df -Pk "$scratch" | awk 'NR == 2 {print $4}')
  [ "$free_kib" -gt "$needed_kib" ] ||
    die "$size needs about $((needed_kib / 1024)) MiB in $scratch; $((free_kib / 1024)) MiB free"
  mkdir -p "$dir/in" "$dir/ts" "$dir/floor" "$dir/report" "$dir/model" "$dir/observed"
  "$generate" "$P" "$N" "$seed" "$dir/in" "$tag"
  for f in "$dir"/in/*; do
    for d in ts floor report model observed; do ln -s "$f" "$dir/$d/"; done
  done
  input_bytes=$(bytes_of "$dir"/in/*)
  # The model side's inputs: the time-series files (untimed), the cells
  # table, and the observations of a model that applied the balance.
  (cd "$dir/model" && "$program" "$tag" >/dev/null)
  "$generate_model" cells "$N" 10 "$dir/model/input-cropzones-cells.csv"
  "$generate_model" observations "$dir/model" "$tag"
  mv "$dir/model/obs" "$dir/observed/obs"
  "$generate_model" model "$dir/model" "$tag"

  ts_walls=() ts_rss=() ts_cpu=() ts_sys=() floor_walls=() floor_rss=() floor_cpu=() floor_sys=()
  rep_walls=() rep_rss=() model_walls=() model_rss=() model_ratios=()
  read_walls=() read_rss=() read_ratios=()
  obs_walls=() obs_rss=() obs_ratios=()
  for ((r = 1; r <= runs; ++r)); do
    # Alternate the order, so that none always follows the same other.
    if ((r % 2)); then order=(ts model read floor observed report); else order=(report observed floor read model ts); fi
    for who in "${order[@]}"; do
      if [ "$who" = model ]; then
        result=$(timed_run "$model" "$dir/model")
        read -r w m _ _ <<< "$result"
        model_walls+=("$w"); model_rss+=("$m")
      elif [ "$who" = read ]; then
        result=$(timed_run "$model" "$dir/model" --model model)
        read -r w m _ _ <<< "$result"
        read_walls+=("$w"); read_rss+=("$m")
      elif [ "$who" = observed ]; then
        result=$(timed_run "$report" "$dir/observed" --observed obs)
        read -r w m _ _ <<< "$result"
        obs_walls+=("$w"); obs_rss+=("$m")
      elif [ "$who" = report ]; then
        result=$(timed_run "$report" "$dir/report")
        read -r w m _ _ <<< "$result"
        rep_walls+=("$w"); rep_rss+=("$m")
      elif [ "$who" = ts ]; then
        result=$(timed_run "$program" "$dir/ts")
        read -r w m c k <<< "$result"
        ts_walls+=("$w"); ts_rss+=("$m"); ts_cpu+=("$c"); ts_sys+=("$k")
      else
        result=$(timed_run "$floor" "$dir/floor")
        read -r w m c k <<< "$result"
        floor_walls+=("$w"); floor_rss+=("$m"); floor_cpu+=("$c"); floor_sys+=("$k")
      fi
    done
    # The observations add no finding to those the scenario's own tables
    # give (a generated scenario has many): the model applied the balance.
    if ((r == runs)) && ! cmp -s "$dir/observed/.stdout" "$dir/report/.stdout"; then
      echo "run.sh: cropzone-report --observed found what cropzone-report alone does not at $size:" >&2
      cat "$dir/observed/.stdout" "$dir/report/.stdout" >&2
      failed=1
    fi
    model_ratios+=("$(awk -v a="${model_walls[-1]}" -v b="${ts_walls[-1]}" 'BEGIN { printf "%.4f", a / b }')")
    obs_ratios+=("$(awk -v a="${obs_walls[-1]}" -v b="${ts_walls[-1]}" 'BEGIN { printf "%.4f", a / b }')")
    read_ratios+=("$(awk -v a="${read_walls[-1]}" -v m="${model_walls[-1]}" -v b="${ts_walls[-1]}" 'BEGIN { printf "%.4f", (a - m) / b }')")
  done

  same=identical
  mapfile -t outputs < <(outputs_in "$dir/ts")
  if [ "$(outputs_in "$dir/floor")" != "$(outputs_in "$dir/ts")" ]; then
    same="DIFFER(the floor wrote other files; kept in $dir)"
    failed=1
  fi
  for f in "${outputs[@]}"; do
    if ! cmp -s "$dir/ts/$f" "$dir/floor/$f"; then
      same="DIFFER($f; kept in $dir)"
      failed=1
      break
    fi
  done
  output_bytes=$(cd "$dir/ts" && bytes_of "${outputs[@]}")
  largest_input=$(stat -c %s "$dir"/in/*.csv | sort -n | tail -1)
  largest_output=$(cd "$dir/ts" && stat -c %s "${outputs[@]}" | sort -n | tail -1)

  tw=$(echo "${ts_walls[*]}" | median)
  fw=$(echo "${floor_walls[*]}" | median)
  tm=$(echo "${ts_rss[*]}" | median)
  fm=$(echo "${floor_rss[*]}" | median)
  tc=$(echo "${ts_cpu[*]}" | median)
  fc=$(echo "${floor_cpu[*]}" | median)
  tmin=$(printf '%s\n' "${ts_walls[@]}" | sort -g | head -1)
  fmin=$(printf '%s\n' "${floor_walls[@]}" | sort -g | head -1)
  label=$size
  case "$size" in 600x2000) label=regional ;; 1200x10000) label=large ;; 24x50) label=tiny ;; esac
  awk -v l="$label" -v P="$P" -v N="$N" -v ib="$input_bytes" -v ob="$output_bytes" \
      -v tw="$tw" -v fw="$fw" -v tm="$tm" -v fm="$fm" -v tc="$tc" -v fc="$fc" \
      -v same="$same" -v fi="$largest_input" -v fo="$largest_output" 'BEGIN {
    stress = 8 * P * (N + 1) * 8; series = 5 * (P + 1) * (N + 1) * 8
    need = stress + fi
    if (stress + series > need) need = stress + series
    if (series + fo > need) need = series + fo
    need /= 1048576
    printf "%-9s %5d %6d %11d %11d %8.3f %8.3f %6.2f %8.1f %8.1f %6.2f %8.1f %7.2f %7.2f %7.2f %s\n",
      l, P, N, ib, ob, tw, fw, (fw > 0 ? tw / fw : 0), tm / 1024, fm / 1024,
      (fm > 0 ? tm / fm : 0), need, tm / 1024 / need, tc, fc, same }'
  echo "          wall of each run: cropzone-ts ${ts_walls[*]}; floor ${floor_walls[*]}"
  ts_k=$(echo "${ts_sys[*]}" | median)
  fl_k=$(echo "${floor_sys[*]}" | median)
  # How busy the cores were (CPU over wall: 200 % is two cores throughout),
  # and how much of the CPU went to the kernel (faults, copies, zeroing).
  awk -v tc="$tc" -v tw="$tw" -v tk="$ts_k" -v fc="$fc" -v fw="$fw" -v fk="$fl_k" 'BEGIN {
    printf "          CPU over wall: cropzone-ts %.0f %%, floor %.0f %%; kernel: cropzone-ts %.2f s (%.0f %% of its CPU), floor %.2f s (%.0f %%)\n",
      (tw > 0 ? tc / tw * 100 : 0), (fw > 0 ? fc / fw * 100 : 0), tk, (tc > 0 ? tk / tc * 100 : 0),
      fk, (fc > 0 ? fk / fc * 100 : 0) }'
  rw=$(echo "${rep_walls[*]}" | median)
  rm_=$(echo "${rep_rss[*]}" | median)
  page_bytes=$(stat -c %s "$dir/report/report-$tag.html")
  awk -v rw="$rw" -v tw="$tw" -v rm="$rm_" -v tm="$tm" -v pb="$page_bytes" 'BEGIN {
    printf "          cropzone-report: wall %.3f s (%.2f x cropzone-ts), peak RSS %.1f MiB (%.2f x cropzone-ts), page %d bytes\n",
      rw, (tw > 0 ? rw / tw : 0), rm / 1024, (tm > 0 ? rm / tm : 0), pb }'
  echo "          wall of each report run: ${rep_walls[*]}"
  for side in model observed; do
    if [ "$side" = model ]; then
      name="cropzone-mf6"; walls="${model_walls[*]}"; rss="${model_rss[*]}"; ratios="${model_ratios[*]}"; limit=0.5
    else
      name="cropzone-report --observed"; walls="${obs_walls[*]}"; rss="${obs_rss[*]}"; ratios="${obs_ratios[*]}"; limit=1.5
    fi
    sw=$(echo "$walls" | median)
    sm=$(echo "$rss" | median)
    sr=$(echo "$ratios" | median)
    awk -v n="$name" -v sw="$sw" -v sr="$sr" -v sm="$sm" -v tm="$tm" -v l="$limit" 'BEGIN {
      printf "          %s: wall %.3f s (%.2f x cropzone-ts, median of the pair ratios; at most %s), peak RSS %.1f MiB (%.2f x cropzone-ts)\n",
        n, sw, sr, l, sm / 1024, (tm > 0 ? sm / tm : 0) }'
    echo "          pair ratios of each round: $ratios"
  done
  # What --model adds: the wall time over cropzone-ts's, and the memory over
  # the grid's arrays as MODFLOW 6 holds them (TOP per cell of a layer;
  # BOTM, K as doubles and IDOMAIN, ICELLTYPE as 4-byte integers per cell).
  rw_=$(echo "${read_walls[*]}" | median)
  rr_=$(echo "${read_ratios[*]}" | median)
  rm2=$(echo "${read_rss[*]}" | median)
  mm=$(echo "${model_rss[*]}" | median)
  awk -v w="$rw_" -v r="$rr_" -v rm="$rm2" -v mm="$mm" 'BEGIN {
    cells = 300 * 400; nodes = 2 * cells; arrays = (cells * 8 + nodes * (8 + 8 + 4 + 4)) / 1048576
    printf "          cropzone-mf6 --model: wall %.3f s, adds %.3f x cropzone-ts (median of the rounds; at most 0.1), peak RSS %.1f MiB, %.1f MiB over cropzone-mf6 (%.2f x the grid arrays of %.1f MiB; at most 2)\n",
      w, r, rm / 1024, (rm - mm) / 1024, (rm - mm) / 1024 / arrays, arrays }'
  echo "          what --model adds in each round: ${read_ratios[*]}"
  if [ "$page_bytes" -ge "$max_page_bytes" ]; then
    echo "run.sh: the page of $size is $page_bytes bytes, not under $max_page_bytes" >&2
    failed=1
  fi
  results+=("$P $N $tw $tm $fw $fm $tc $fc $tmin $fmin")

  # Scratch data of a size is not needed once it is measured.
  if [ "$keep" -eq 0 ] && [ "$same" = identical ]; then rm -rf "$dir"; fi
done

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$mode" = growth ]; then
  echo
  echo "Per cell (one land unit in one stress period): wall (median and fastest run) and CPU"
  echo "(median) in ns, peak RSS (median) in bytes. On a shared machine the fastest run is"
  echo "the least disturbed."
  printf '%-11s %9s %9s %9s %9s %9s %9s %9s %9s\n' size ts_ns fl_ns ts_min fl_min \
    ts_cpu fl_cpu ts_B fl_B
  printf '%s\n' "${results[@]}" | awk '{
    cells = $1 * $2
    x[1] = $3 * 1e9 / cells; x[2] = $5 * 1e9 / cells; x[3] = $9 * 1e9 / cells
    x[4] = $10 * 1e9 / cells; x[5] = $7 * 1e9 / cells; x[6] = $8 * 1e9 / cells
    x[7] = $4 * 1024 / cells; x[8] = $6 * 1024 / cells
    printf "%-11s", $1 "x" $2
    for (k = 1; k <= 8; ++k) { printf " %9.1f", x[k]; v[k, NR] = x[k] }
    printf "\n"
    n = NR
  } END {
    printf "%-11s", "spread"
    for (k = 1; k <= 8; ++k) {
      lo = v[k, 1]; hi = v[k, 1]
      for (i = 2; i <= n; ++i) { if (v[k, i] < lo) lo = v[k, i]; if (v[k, i] > hi) hi = v[k, i] }
      if (lo > 0) printf " %8.1f%%", (hi / lo - 1) * 100; else printf " %9s", "n/a"
    }
    printf "   (largest over smallest, minus one)\n"
  }'
fi

exit $failed
