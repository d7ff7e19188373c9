#!/usr/bin/env bash
# The example's report in a real browser: headless Chromium opens the page,
# saves its DOM and a screenshot, and the page must have every section, every
# check and every chart, each chart must have drawn something, and the
# screenshot must not be blank (it must be far larger than a screenshot of an
# empty page of the same size). The page's own content security policy
# forbids every script and every fetch, so what the browser shows is what a
# reader with scripts off sees.
#
# The charts' geometry is measured as the browser lays it out: a page of the
# test's own (a script outside the report, reading it in a frame) takes the
# box of every label of every chart and fails on two labels that overlap, a
# label outside its chart, or a legend outside its chart.
#
# Then the map (cropzone-report --model): the bundled example's report with
# its model, where a screenshot shows each land unit's colour, the fixed
# heads' and the active area's at the cells the cells table gives them (the
# pixels read back by a page of the test's own, the colours taken from the
# map's legend); and the DISV model of MODFLOW 6's authors (MODELS_DIR, else
# the environment's MF6_MODELS; left out without either), whose polygons the
# map draws.
#
#   browser_test.sh REPORT_PROGRAM IDS_PROGRAM SOURCE_DIR OUT_DIR [MODELS_DIR]
#
# IDS_PROGRAM (report_ids) lists the charts and checks from the report's own
# tables, "chart ID" and "check ANCHOR" a line each: this script keeps no list
# of them and no count.
#
# The DOM and the screenshot stay in OUT_DIR for a look. Without Chromium
# (Debian package chromium) the test is skipped: exit 77.
set -euo pipefail

report="$1"
ids_program="$2"
source_dir="$3"
out="$4"
models="${5:-${MF6_MODELS:-}}"

browser="$(command -v chromium || command -v chromium-browser || true)"
if [ -z "$browser" ]; then
  echo "SKIPPED: no chromium on PATH (install the Debian package chromium)"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/cropzone-browser.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$source_dir"/examples/input-cropzones-* "$work/"
# With the results of a calibration of the example by PEST++ (a case of
# cropzone-pest), so that the page has its Ensemble section too.
(cd "$work" && "$report" --pest "$source_dir/tests/fixtures/pest" demo > /dev/null)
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
has_id() {
  grep -q "id=\"$1\"" "$dom" || fail "the page in the browser has no element with id \"$1\""
}
for id in summary checks charts model ensemble closure largest-residual; do has_id "$id"; done

ids="$("$ids_program")" || fail "report_ids did not run"
charts=0
checks=0
while read -r kind id; do
  case "$kind" in
    chart)
      charts=$((charts + 1))
      has_id "figure-$id"
      has_id "chart-$id"
      # The chart has drawn something: a path with a fill or a stroke colour,
      # within its own SVG element. (grep reads all of awk's lines: with -q it
      # would stop at the first match, and awk, cut off, fail the pipeline.)
      drawn=$(awk -v start="id=\"chart-$id\"" \
        'index($0, start) { on = 1 } on { print } on && /<\/svg>/ { exit }' "$dom" |
        grep -c '<path fill="#[0-9a-f]*" d="M\|<path fill="none" stroke="#' || true)
      [ "$drawn" -gt 0 ] || fail "the chart \"chart-$id\" has drawn nothing"
      ;;
    check)
      checks=$((checks + 1))
      has_id "check-$id"
      ;;
    *) fail "report_ids wrote an unknown line: $kind $id" ;;
  esac
done <<< "$ids"
[ "$charts" -gt 0 ] && [ "$checks" -gt 0 ] || fail "report_ids listed no chart or no check"
shown=$(grep -o '<svg[^>]*class="chart"' "$dom" | wc -l)
[ "$shown" -eq "$charts" ] || fail "the page in the browser has $shown charts, not $charts"

# The layout, measured by a page of the test's own around the report.
mkdir -p "$work/measure"
cat > "$work/measure/measure.html" <<'HTML'
<!DOCTYPE html><html><body><pre id="result">not measured</pre>
<iframe id="page" src="../report-demo.html" style="width:1400px;height:3000px"></iframe>
<script>
// Every label's box on the screen (rotated titles included), against every
// other label of its chart and against the chart's own box.
document.getElementById('page').addEventListener('load', () => {
  const out = [];
  try {
    const doc = document.getElementById('page').contentDocument;
    const charts = doc.querySelectorAll('svg.chart');
    out.push('charts ' + charts.length);
    const outside = (r, f) => r.left < f.left - 0.5 || r.right > f.right + 0.5 ||
                              r.top < f.top - 0.5 || r.bottom > f.bottom + 0.5;
    for (const svg of charts) {
      const frame = svg.getBoundingClientRect();
      const labels = [...svg.querySelectorAll('text')]
        .filter(t => t.textContent.trim() !== '')
        .map(t => ({text: t.textContent, box: t.getBoundingClientRect()}));
      for (const l of labels) {
        if (outside(l.box, frame)) out.push(svg.id + ': label "' + l.text + '" outside the chart');
      }
      for (let i = 0; i < labels.length; ++i) {
        for (let j = i + 1; j < labels.length; ++j) {
          const a = labels[i].box, b = labels[j].box;
          const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
          const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
          if (w > 0.5 && h > 0.5) {
            out.push(svg.id + ': labels "' + labels[i].text + '" and "' + labels[j].text + '" overlap');
          }
        }
      }
      const legend = svg.querySelector('g.legend');
      if (legend && outside(legend.getBoundingClientRect(), frame)) {
        out.push(svg.id + ': the legend reaches outside the chart');
      }
    }
  } catch (e) {
    out.push('the frame could not be measured: ' + e);
  }
  document.getElementById('result').textContent = out.join('\n');
});
</script></body></html>
HTML
run_browser measure --allow-file-access-from-files --window-size=1400,1000 --dump-dom \
  "file://$work/measure/measure.html" > "$out/measure.dom.html" ||
  fail "the browser could not measure the page"
measured="$(awk '/<pre id="result">/ { on = 1 } on { print } on && /<\/pre>/ { exit }' \
  "$out/measure.dom.html" |
  sed -e 's/.*<pre id="result">//' -e 's/<\/pre>.*//')"
[ "$(head -1 <<< "$measured")" = "charts $charts" ] ||
  fail "the page measured in the browser: $(head -3 <<< "$measured")"
[ "$(wc -l <<< "$measured")" -eq 1 ] ||
  fail "labels or legends out of place at 1400 px: $(tail -n +2 <<< "$measured")"

shot_bytes=$(stat -c %s "$out/report-demo.png")
blank_bytes=$(stat -c %s "$work/blank.png")
[ "$shot_bytes" -gt $((blank_bytes * 10)) ] ||
  fail "the screenshot ($shot_bytes bytes) is hardly larger than an empty page's ($blank_bytes)"
echo "the page has its 6 sections, $checks checks and $charts charts in the browser, no label" \
  "overlapping another or outside its chart and no legend outside it; screenshot" \
  "$shot_bytes bytes (an empty page: $blank_bytes); DOM and screenshot in $out"

# ------------------------------------------------------------------ the map
# The example with its model: the TDIS file cropzone-mf6 would write (13
# months in days), dates from 2021-01-01, a period's map.
mkdir -p "$work/map"
cp "$source_dir"/examples/input-cropzones-* "$source_dir"/examples/mfsim.nam "$source_dir"/examples/demo.* \
  "$work/map/"
{
  printf 'BEGIN OPTIONS\n  TIME_UNITS days\nEND OPTIONS\nBEGIN DIMENSIONS\n  NPER 13\nEND DIMENSIONS\n'
  printf 'BEGIN PERIODDATA\n'
  for days in 31 28 31 30 31 30 31 31 30 31 30 31 31; do printf '  %s.0 1 1.0\n' "$days"; done
  printf 'END PERIODDATA\n'
} > "$work/map/mf6-demo.tdis"
(cd "$work/map" && "$report" --model . --start 2021-01-01 --map-period 6 demo > /dev/null) ||
  fail "cropzone-report --model did not write the example's map"
cp "$work/map/report-demo.html" "$out/report-demo-map.html"
map_dom="$out/report-demo-map.dom.html"
run_browser map-dom --dump-dom "file://$work/map/report-demo.html" > "$map_dom" ||
  fail "the browser could not open the page with the map"
grep -q "Content-Security-Policy\" content=\"default-src 'none'" "$map_dom" ||
  fail "the page with the map does not forbid scripts and fetches"
for id in map figure-map-cells-1 map-cells-1 map-pumping-1 map-recharge-1 map-pumping-period-1 \
  map-recharge-period-1; do
  grep -q "id=\"$id\"" "$map_dom" || fail "the page with the map has no element with id \"$id\""
done

# A page of the test's own holds the report in a frame, scrolls the map of
# the land units' cells into view and writes, for some cells of the
# example's 6 x 8 grid, where the browser draws them on the screen (a point a
# quarter of a cell from its corner, clear of the numbers and marks at
# cells' middles) and the colour the legend gives them.
mkdir -p "$work/map/measure"
cat > "$work/map/measure/map.html" <<'HTML'
<!DOCTYPE html><html><body style="margin:0"><pre id="result" style="position:absolute;top:1300px">not measured</pre>
<iframe id="page" src="../report-demo.html" style="position:absolute;left:0;top:0;width:1000px;height:1200px;border:0"></iframe>
<script>
document.getElementById('page').addEventListener('load', () => {
  const out = [];
  try {
    const frame = document.getElementById('page');
    const doc = frame.contentDocument;
    const svg = doc.getElementById('map-cells-1');
    svg.scrollIntoView();
    const plan = svg.querySelector('rect.plan-frame').getBoundingClientRect();
    const colours = {};
    const legend = [...svg.querySelectorAll('g.legend rect')];
    for (const swatch of legend) colours[swatch.nextElementSibling.textContent] = swatch.getAttribute('fill');
    // Row 5 holds each land unit's semi-irrigated land, row 1 its canal,
    // row 6 the fixed heads; cell (4,2) takes nothing.
    const cells = [];
    for (let k = 1; k <= 4; ++k) {
      cells.push([5, 2 * k - 1, 'land unit ' + k], [1, 2 * k, 'land unit ' + k], [2, 2 * k - 1, 'land unit ' + k]);
    }
    for (let c = 1; c <= 8; c += 3) cells.push([6, c, 'fixed head (CHD)']);
    cells.push([4, 2, 'active']);
    for (const [row, column, name] of cells) {
      const x = plan.left + (column - 0.75) / 8 * plan.width;
      const y = plan.top + (row - 0.75) / 6 * plan.height;
      if (!colours[name]) out.push('missing ' + name);
      out.push('pixel ' + Math.round(x) + ' ' + Math.round(y) + ' ' + colours[name] + ' ' + row + ',' + column);
    }
  } catch (e) {
    out.push('the frame could not be measured: ' + e);
  }
  document.getElementById('result').textContent = out.join('\n');
});
</script></body></html>
HTML
run_browser map-measure --allow-file-access-from-files --window-size=1000,1200 \
  --virtual-time-budget=5000 --dump-dom "file://$work/map/measure/map.html" > "$out/map-measure.dom.html" ||
  fail "the browser could not measure the map"
run_browser map-shot --allow-file-access-from-files --window-size=1000,1200 \
  --virtual-time-budget=5000 --screenshot="$out/report-demo-map.png" \
  "file://$work/map/measure/map.html" > /dev/null || fail "the browser could not take a screenshot of the map"
points="$(awk '/<pre id="result"/ { on = 1 } on { print } on && /<\/pre>/ { exit }' "$out/map-measure.dom.html" |
  sed -e 's/.*<pre id="result"[^>]*>//' -e 's/<\/pre>.*//')"
grep -q '^pixel ' <<< "$points" || fail "the map was not measured: $(head -3 <<< "$points")"
! grep -v '^pixel ' <<< "$points" | grep -q . || fail "the map's legend: $(grep -v '^pixel ' <<< "$points")"

# The screenshot's pixels there, read by a canvas in another page of ours.
cp "$out/report-demo-map.png" "$work/map/measure/shot.png"
{
  printf '<!DOCTYPE html><html><body><pre id="result">not read</pre><script>\nconst points = [\n'
  while read -r _ x y colour cell; do printf '  [%s, %s, "%s", "%s"],\n' "$x" "$y" "$colour" "$cell"; done <<< "$points"
  cat <<'HTML'
];
const image = new Image();
image.onload = () => {
  const canvas = document.createElement('canvas');
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const out = [];
  for (const [x, y, colour, cell] of points) {
    const [r, g, b] = context.getImageData(x, y, 1, 1).data;
    const want = [1, 3, 5].map(i => parseInt(colour.substr(i, 2), 16));
    const off = Math.max(Math.abs(r - want[0]), Math.abs(g - want[1]), Math.abs(b - want[2]));
    if (off > 3) out.push('cell ' + cell + ' is rgb(' + [r, g, b] + ') at ' + x + ',' + y + ', not ' + colour);
  }
  out.push('read ' + points.length);
  document.getElementById('result').textContent = out.join('\n');
};
image.onerror = () => { document.getElementById('result').textContent = 'the screenshot could not be read'; };
image.src = 'shot.png';
</script></body></html>
HTML
} > "$work/map/measure/read.html"
pixels="$(run_browser map-read --allow-file-access-from-files --virtual-time-budget=5000 --dump-dom \
  "file://$work/map/measure/read.html" |
  awk '/<pre id="result">/ { on = 1 } on { print } on && /<\/pre>/ { exit }' |
  sed -e 's/.*<pre id="result">//' -e 's/<\/pre>.*//')"
count=$(grep -c '^pixel ' <<< "$points")
[ "$pixels" = "read $count" ] || fail "the map's screenshot: $pixels"
echo "the map of the example: each of its $count cells checked has its colour in the screenshot"

# The DISV model of MODFLOW 6's authors: the map draws its 121 polygons.
disv="$models/test006_gwf3_disv"
if [ -z "$models" ] || [ ! -f "$disv/mfsim.nam" ]; then
  echo "the DISV map left out: no MF6_MODELS with test006_gwf3_disv"
  exit 0
fi
mkdir -p "$work/disv"
cp "$source_dir"/examples/input-cropzones-* "$work/disv/"
rm "$work/disv/input-cropzones-cells.csv"
(cd "$work/disv" && "$report" --model "$disv" demo > /dev/null) ||
  fail "cropzone-report --model did not write the DISV model's map"
disv_dom="$out/report-disv.dom.html"
run_browser disv --dump-dom "file://$work/disv/report-demo.html" > "$disv_dom" ||
  fail "the browser could not open the DISV model's map"
polygons=$(awk 'index($0, "id=\"map-cells-1\"") { on = 1 } on && /class="cell-edges"/ { print; exit }' "$disv_dom" |
  tr -cd 'z' | wc -c)
[ "$polygons" -eq 121 ] || fail "the DISV model's map draws $polygons polygons, not 121"
echo "the map of the DISV model draws its 121 polygons"
