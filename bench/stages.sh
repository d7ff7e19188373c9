#!/usr/bin/env bash
# Where one run's time goes, stage by stage.
#
#   bench/stages.sh [--freq HZ] [--bin MS] PROGRAM DIR [TAG]
#
# Runs PROGRAM TAG (default tag: bench) in the scenario directory DIR under
# `perf record` (the cpu-clock software event, every thread, kernel stacks),
# its previous outputs removed first, and sorts every sample into a stage by
# the function it was taken in (the kernel's frames first, then the first
# frame of the program):
#
#   read      the read calls, and the program's line cut and UTF-8 check
#   convert   splitting rows into cells and converting them to doubles
#   balance   the water balance and the finite check of its results
#   compose   the shortest text of each value, and the lines around them
#   write     the write calls (copies into the page cache)
#   faults    page faults outside read and write: zeroing fresh pages
#   other     start, exit, memory maps, thread turns, anything else (all of
#             the floor's own loops, which are one function)
#
# For each stage it prints its CPU seconds (samples over the rate, all
# threads), the part of them spent in the kernel, its wall seconds (the time
# of the BIN-ms slices of the run in which it has a sample at all) and the
# cores it used over that wall (CPU over wall). In a run whose stages follow
# one another the wall of each is its span; in one whose stages go on side by
# side every stage spans about the whole run, and the cores column shows how
# much of the two cores each takes. Needs perf (Debian package linux-perf)
# and a kernel that lets this user record (perf_event_paranoid <= 2 for
# one's own processes).
set -euo pipefail

freq=2000
bin_ms=20
while [ $# -gt 0 ]; do
  case "$1" in
    --freq) freq="${2:?--freq needs a rate}"; shift ;;
    --bin) bin_ms="${2:?--bin needs milliseconds}"; shift ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 2 ] || { echo "usage: bench/stages.sh [--freq HZ] [--bin MS] PROGRAM DIR [TAG]" >&2; exit 2; }
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
dir="$2"
tag="${3:-bench}"
command -v perf >/dev/null || { echo "stages.sh: perf is needed (Debian package linux-perf)" >&2; exit 2; }

data="$(mktemp "${TMPDIR:-/tmp}/cropzone-stages.XXXXXX")"
trap 'rm -f "$data"' EXIT
(cd "$dir" && rm -f mf6-"$tag"-* dummy-"$tag"-* &&
  perf record -q -e cpu-clock -F "$freq" -g -o "$data" "$program" "$tag" >/dev/null)

perf script -i "$data" -F tid,time,ip,sym,dso 2>/dev/null | awk -v freq="$freq" -v bin_ms="$bin_ms" '
  function stageOfKernel(f) {
    if (f ~ /ksys_read|vfs_read|filemap_read|sys_pread|sys_readv/) return "read"
    if (f ~ /ksys_write|vfs_write|do_writev|sys_pwrite|generic_perform_write|ext4_buffered_write/) return "write"
    if (f ~ /exc_page_fault|do_anonymous_page|clear_page|do_huge_pmd_anonymous_page/) return "faults"
    return ""
  }
  function stageOfProgram(f) {
    if (f ~ /readStressRows|readMore|loadFile|readWholeFile|readSome|isValidUtf8|firstMalformedUtf8|decodeUtf8|memchr/) return "read"
    if (f ~ /parseStress|parsePart|parseDecimalPrefix|readShortDecimal|readPlainDecimal|scaleDown|appendDigits|from_chars|countSeparators|::count|requireRectangular|fast_float/) return "convert"
    if (f ~ /walkBudgets|computeSeries|landBudget|enterPeriod|SeriesFiller|allFinite|firstNonFinite/) return "balance"
    if (f ~ /formatRows|formatInto|compose|writeNumber|shortestDecimal|layOut|writeDigits|appendElement|to_chars|closeRows/) return "compose"
    return ""
  }
  # One sample: a header line, then its frames, leaf first.
  function finish() {
    if (!have) return
    s = kernelStage != "" ? kernelStage : (programStage != "" ? programStage : "other")
    cpu[s]++
    if (inKernel) kernel[s]++
    slice = int(t * 1000 / bin_ms)
    if (!((s, slice) in seen)) { seen[s, slice] = 1; slices[s]++ }
    if (!(slice in all)) { all[slice] = 1; allSlices++ }
    total++
    have = 0
  }
  /^ *[0-9]+ +[0-9.]+:/ {
    finish()
    t = $2 + 0; sub(/:$/, "", t); if (first == "" || t < first) first = t; if (t > last) last = t
    have = 1; inKernel = 0; kernelStage = ""; programStage = ""; frame = 0
    next
  }
  have && NF >= 2 {
    frame++
    sym = $2
    for (i = 3; i <= NF; ++i) sym = sym " " $i
    if ($1 ~ /^ffffffff/) {
      if (frame == 1) inKernel = 1
      if (kernelStage == "") kernelStage = stageOfKernel(sym)
    } else if (programStage == "" && sym !~ /^\[unknown\] \(\[unknown\]\)/) {
      # The first frame in user space. The standard library'"'"'s internals
      # have no names; those that a run spends time in are to_chars'"'"'s.
      if (sym ~ /^\[unknown\] \(.*libstdc\+\+/) programStage = "compose"
      else programStage = stageOfProgram(sym)
      if (programStage == "") programStage = "other"
    }
  }
  END {
    finish()
    wall = last - first
    printf "samples %d at %d Hz over %.3f s of wall (first to last sample), %.2f s of CPU: %.0f %% of one core\n",
      total, freq, wall, total / freq, (wall > 0 ? total / freq / wall * 100 : 0)
    printf "%-8s %8s %8s %8s %8s %6s\n", "stage", "cpu_s", "share", "kernel_s", "wall_s", "cores"
    n = split("read convert balance compose write faults other", order, " ")
    for (k = 1; k <= n; ++k) {
      s = order[k]
      c = cpu[s] / freq; w = slices[s] * bin_ms / 1000
      printf "%-8s %8.3f %7.1f%% %8.3f %8.3f %6.2f\n", s, c, (total ? cpu[s] / total * 100 : 0),
        kernel[s] / freq, w, (w > 0 ? c / w : 0)
    }
    tk = 0; for (s in kernel) tk += kernel[s]
    printf "%-8s %8.3f %7.1f%% %8.3f %8.3f %6.2f\n", "all", total / freq, 100, tk / freq,
      allSlices * bin_ms / 1000, (allSlices ? total / freq / (allSlices * bin_ms / 1000) : 0)
  }'
