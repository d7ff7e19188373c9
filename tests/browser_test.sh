#!/usr/bin/env bash
# The example's report in a real browser: headless Chromium opens the page,
# saves its DOM and a screenshot, and the page must have every section and
# chart, and the screenshot must not be blank (it must be far larger than a
# screenshot of an empty page of the same size). The page's own content
# security policy forbids every script and every fetch, so what the browser
# shows is what a reader with scripts off sees.
#
#   browser_test.sh REPORT_PROGRAM SOURCE_DIR OUT_DIR
#
# The DOM and the screenshot stay in OUT_DIR for a look. Without Chromium
# (Debian package chromium) the test is skipped: exit 77.
set -euo pipefail

report="$1"
source_dir="$2"
out="$3"

browser="$(command -v chromium || command -v chromium-browser || true)"
if [ -z "$browser" ]; then
  echo "SKIPPED: no chromium on PATH (install the Debian package chromium)"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/cropzone-browser.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$source_dir"/examples/input-cropzones-* "$work/"
(cd "$work" && "$report" demo > /dev/null)
mkdir -p "$out"

# No network, no profile of the user's.
run_browser() {
  local profile="$work/profile-$1"
  shift
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" "$@" 2>> "$work/browser.log"
}

fail() {
  echo "FAILED: $*"
  echo "--- browser log"
  tail -20 "$work/browser.log" || true
  exit 1
}

page="file://$work/report-demo.html"
run_browser dom --dump-dom "$page" > "$out/report-demo.dom.html" ||
  fail "the browser could not open the page"
run_browser shot --screenshot="$out/report-demo.png" --window-size=1000,4200 "$page" > /dev/null ||
  fail "the browser could not take a screenshot"
printf '<!DOCTYPE html><html><body></body></html>\n' > "$work/blank.html"
run_browser blank --screenshot="$work/blank.png" --window-size=1000,4200 "file://$work/blank.html" \
  > /dev/null || fail "the browser could not take a screenshot of an empty page"

dom="$out/report-demo.dom.html"
grep -q "Content-Security-Policy\" content=\"default-src 'none'" "$dom" ||
  fail "the page does not forbid scripts and fetches"
for id in summary checks charts closure largest-residual \
  chart-diversion chart-pumping-infiltration chart-above-cap chart-land-pumping \
  chart-land-infiltration chart-pumping-map \
  check-fractions check-cap-factors check-season-flags check-negative-stress check-not-finite \
  check-positive-runoff check-first-time check-tdis-periods check-tdis-starts check-unused; do
  grep -q "id=\"$id\"" "$dom" || fail "the page in the browser has no element with id \"$id\""
done
charts=$(grep -o '<svg[^>]*class="chart"' "$dom" | wc -l)
[ "$charts" -eq 6 ] || fail "the page in the browser has $charts charts, not 6"
# Every chart has drawn something: a path with a fill or a stroke colour.
paths=$(grep -o '<path fill="#[0-9a-f]*" d="M\|<path fill="none" stroke="#' "$dom" | wc -l)
[ "$paths" -ge 12 ] || fail "the charts hold only $paths drawn series"

shot_bytes=$(stat -c %s "$out/report-demo.png")
blank_bytes=$(stat -c %s "$work/blank.png")
[ "$shot_bytes" -gt $((blank_bytes * 10)) ] ||
  fail "the screenshot ($shot_bytes bytes) is hardly larger than an empty page's ($blank_bytes)"
echo "the page has its 4 sections, 10 checks and 6 charts in the browser; screenshot" \
  "$shot_bytes bytes (an empty page: $blank_bytes); DOM and screenshot in $out"
