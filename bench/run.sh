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
# The chain a user runs goes in the same rounds, each program over the same
# input files in a directory of its own: cropzone-report --strict (the
# generated scenarios have findings, so its exit status 3 is expected; its
# page must stay under 5 MB, a larger page fails the script), cropzone-ts,
# cropzone-mf6 on the scenario's time-series files (written once, untimed)
# and a generated cells table of 10 cells per land unit and target
# (bench/generate_model.cpp), and cropzone-report --strict --observed on the
# observation CSVs that MODFLOW 6 writes for that model side had it applied
# the balance (bench/generate_observations.cpp), which must find nothing
# beyond the plain report's findings (more fail the script). A table under
# each size gives each program's median wall time, the median over the
# rounds of its ratio to the run it is measured against in the same round
# (cropzone-ts: the floor; the others: cropzone-ts), and its median peak
# RSS, each beside its target and whether it is met. The targets: cropzone-ts
# at most 0.6 of the floor at the regional size and 0.4 at the large one;
# cropzone-mf6 at most 0.3 of cropzone-ts, cropzone-report 1.0, with
# --observed 1.5; at most 100 MiB of peak RSS for each program. Pair ratios
# (two runs of one round, side by side) are what a shared machine disturbs
# least. cropzone-mf6 --model runs too, on a generated model of the cells
# table's grid (two layers of 300 x 400 cells, more rows where the cells
# table has more cells; bench/generate_model.cpp): a
# line gives what reading and checking the model adds, the median of each
# round's difference to plain cropzone-mf6 over cropzone-ts's wall time, and
# its peak RSS over plain cropzone-mf6's against the grid's arrays.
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
#   --baseline DIR  another build directory, whose cropzone-ts runs in the
#                   same rounds: it must write the same bytes, and a line
#                   gives the median of the pair ratios cropzone-ts over it
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$source_dir/build/bench"
runs=5
seed=1
scratch=""
keep=0
mode=default
one_core=0
baseline_build=""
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
    --baseline) baseline_build="${2:?--baseline needs a directory}"; shift
                [ -d "$baseline_build" ] && baseline_build="$(cd "$baseline_build" && pwd)" ;;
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
generate_observations="$build/bench/cropzone-generate-observations"
baseline=""
[ -n "$baseline_build" ] && baseline="$baseline_build/cropzone-ts"
for b in "$program" "$report" "$model" "$floor" "$generate" "$generate_model" \
         "$generate_observations" ${baseline:+"$baseline"}; do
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
# Exit status 0 is a success, and so is 3 for cropzone-report --strict, which
# says so when it has findings.
timed_run() {
  local bin="$1" dir="$2" start end status expected=0
  shift 2
  if [ "$bin" = "$report" ]; then expected=3; fi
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
  if [ $status -ne 0 ] && [ $status -ne $expected ]; then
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
  # About 110 bytes of input and twice 92 bytes of output per cell, with room;
  # the observations and a baseline's outputs take as much again.
  needed_kib=$(( P * N * 640 / 1024 + 1024 ))
  free_kib=$(df -Pk "$scratch" | awk 'NR == 2 {print $4}')
  [ "$free_kib" -gt "$needed_kib" ] ||
    die "$size needs about $((needed_kib / 1024)) MiB in $scratch; $((free_kib / 1024)) MiB free"
  mkdir -p "$dir/in" "$dir/ts" "$dir/floor" "$dir/report" "$dir/model" "$dir/observed" "$dir/baseline"
  "$generate" "$P" "$N" "$seed" "$dir/in" "$tag"
  for f in "$dir"/in/*; do
    for d in ts floor report model observed baseline; do ln -s "$f" "$dir/$d/"; done
  done
  input_bytes=$(bytes_of "$dir"/in/*)
  # The model side's inputs: the time-series files and the cells table; then
  # the model side itself, once, for the observations of a model that applied
  # the balance (all untimed).
  (cd "$dir/model" && "$program" "$tag" >/dev/null)
  "$generate_model" cells "$N" 10 "$dir/model/input-cropzones-cells.csv"
  (cd "$dir/model" && "$model" "$tag" >/dev/null)
  "$generate_observations" "$dir/model" "$tag" "$dir/observed/obs"
  "$generate_model" model "$dir/model" "$tag"

  ts_walls=() ts_rss=() ts_cpu=() ts_sys=() floor_walls=() floor_rss=() floor_cpu=() floor_sys=()
  rep_walls=() rep_rss=() rep_ratios=() model_walls=() model_rss=() model_ratios=()
  obs_walls=() obs_rss=() obs_ratios=() base_walls=() base_ratios=() ts_ratios=()
  read_walls=() read_rss=() read_ratios=()
  programs=(ts model read floor observed report)
  [ -n "$baseline" ] && programs+=(baseline)
  for ((r = 1; r <= runs; ++r)); do
    # Alternate the order, so that none always follows the same other.
    order=("${programs[@]}")
    if ! ((r % 2)); then
      order=()
      for ((i = ${#programs[@]} - 1; i >= 0; --i)); do order+=("${programs[i]}"); done
    fi
    for who in "${order[@]}"; do
      case "$who" in
        model)
          result=$(timed_run "$model" "$dir/model"); read -r w m _ _ <<< "$result"
          model_walls+=("$w"); model_rss+=("$m") ;;
        read)
          result=$(timed_run "$model" "$dir/model" --model model); read -r w m _ _ <<< "$result"
          read_walls+=("$w"); read_rss+=("$m") ;;
        observed)
          result=$(timed_run "$report" "$dir/observed" --strict --observed obs); read -r w m _ _ <<< "$result"
          obs_walls+=("$w"); obs_rss+=("$m") ;;
        report)
          result=$(timed_run "$report" "$dir/report" --strict); read -r w m _ _ <<< "$result"
          rep_walls+=("$w"); rep_rss+=("$m") ;;
        ts)
          result=$(timed_run "$program" "$dir/ts"); read -r w m c k <<< "$result"
          ts_walls+=("$w"); ts_rss+=("$m"); ts_cpu+=("$c"); ts_sys+=("$k") ;;
        baseline)
          result=$(timed_run "$baseline" "$dir/baseline"); read -r w _ _ _ <<< "$result"
          base_walls+=("$w") ;;
        floor)
          result=$(timed_run "$floor" "$dir/floor"); read -r w m c k <<< "$result"
          floor_walls+=("$w"); floor_rss+=("$m"); floor_cpu+=("$c"); floor_sys+=("$k") ;;
      esac
    done
    # The observations add no finding to those the scenario's own tables
    # give (a generated scenario has many): the model applied the balance.
    if ((r == runs)) && ! cmp -s "$dir/observed/.stdout" "$dir/report/.stdout"; then
      echo "run.sh: cropzone-report --observed found what cropzone-report alone does not at $size:" >&2
      cat "$dir/observed/.stdout" "$dir/report/.stdout" >&2
      failed=1
    fi
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
    ts_ratios+=("$(ratio "${ts_walls[-1]}" "${floor_walls[-1]}")")
    rep_ratios+=("$(ratio "${rep_walls[-1]}" "${ts_walls[-1]}")")
    model_ratios+=("$(ratio "${model_walls[-1]}" "${ts_walls[-1]}")")
    obs_ratios+=("$(ratio "${obs_walls[-1]}" "${ts_walls[-1]}")")
    read_ratios+=("$(awk -v a="${read_walls[-1]}" -v m="${model_walls[-1]}" -v b="${ts_walls[-1]}" 'BEGIN { printf "%.4f", (a - m) / b }')")
    [ -n "$baseline" ] && base_ratios+=("$(ratio "${ts_walls[-1]}" "${base_walls[-1]}")")
  done

  same=identical
  mapfile -t outputs < <(outputs_in "$dir/ts")
  others=(floor)
  [ -n "$baseline" ] && others+=(baseline)
  for other in "${others[@]}"; do
    if [ "$(outputs_in "$dir/$other")" != "$(outputs_in "$dir/ts")" ]; then
      same="DIFFER(the $other wrote other files; kept in $dir)"
      failed=1
    fi
    for f in "${outputs[@]}"; do
      if [ "$same" = identical ] && ! cmp -s "$dir/ts/$f" "$dir/$other/$f"; then
        same="DIFFER($f of the $other; kept in $dir)"
        failed=1
      fi
    done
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
  if [ -n "$baseline" ]; then
    awk -v bw="$(echo "${base_walls[*]}" | median)" -v br="$(echo "${base_ratios[*]}" | median)" 'BEGIN {
      printf "          baseline cropzone-ts: wall %.3f s; cropzone-ts / baseline %.3f (median of the pair ratios)\n", bw, br }'
    echo "          wall of each baseline run: ${base_walls[*]}; pair ratios: ${base_ratios[*]}"
  fi
  # The chain against its targets: cropzone-ts against the floor (at the two
  # named sizes), the others against cropzone-ts, every peak at most 100 MiB.
  ts_target=""
  case "$label" in regional) ts_target=0.6 ;; large) ts_target=0.4 ;; esac
  page_bytes=$(stat -c %s "$dir/report/report-$tag.html")
  echo "          the chain (ratio: median of the pair ratios; page of the report: $page_bytes bytes)"
  printf '          %-28s %8s %8s %-16s %8s %9s %9s\n' program wall_s ratio "target" "" peak_MiB "target"
  chain_line() {  # name walls ratios against target rss...
    local name="$1" walls="$2" ratios="$3" against="$4" target="$5" rss="$6"
    awk -v n="$name" -v w="$(echo "$walls" | median)" -v r="$(echo "$ratios" | median)" \
        -v a="$against" -v t="$target" -v m="$(echo "$rss" | median)" 'BEGIN {
      verdict = t == "" ? "" : (r <= t ? "met" : "not met")
      target = t == "" ? "(none)" : sprintf("<= %.1f x %s", t, a)
      printf "          %-28s %8.3f %8.3f %-16s %8s %9.1f %9s\n", n, w, r, target, verdict, m / 1024,
        (m / 1024 <= 100 ? "<= 100 met" : "<= 100 not met") }'
  }
  chain_line "cropzone-report --strict" "${rep_walls[*]}" "${rep_ratios[*]}" ts 1.0 "${rep_rss[*]}"
  chain_line "cropzone-ts" "${ts_walls[*]}" "${ts_ratios[*]}" floor "$ts_target" "${ts_rss[*]}"
  chain_line "cropzone-mf6" "${model_walls[*]}" "${model_ratios[*]}" ts 0.3 "${model_rss[*]}"
  chain_line "cropzone-report --observed" "${obs_walls[*]}" "${obs_ratios[*]}" ts 1.5 "${obs_rss[*]}"
  echo "          pair ratios of each round: report ${rep_ratios[*]}; cropzone-ts ${ts_ratios[*]};" \
       "cropzone-mf6 ${model_ratios[*]}; --observed ${obs_ratios[*]}"
  # What --model adds: the wall time over cropzone-ts's, and the memory over
  # the grid's arrays as MODFLOW 6 holds them (TOP per cell of a layer;
  # BOTM, K as doubles and IDOMAIN, ICELLTYPE as 4-byte integers per cell).
  awk -v w="$(echo "${read_walls[*]}" | median)" -v r="$(echo "${read_ratios[*]}" | median)" \
      -v rm="$(echo "${read_rss[*]}" | median)" -v mm="$(echo "${model_rss[*]}" | median)" \
      -v lands="$N" 'BEGIN {
    rows = int((lands * 6 * 10 + 399) / 400); if (rows < 300) rows = 300
    cells = rows * 400; nodes = 2 * cells; arrays = (cells * 8 + nodes * (8 + 8 + 4 + 4)) / 1048576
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
