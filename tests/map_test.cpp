// The map of cropzone-report --model and the dates of its time axes: the
// calendar's arithmetic and the forms it reads, the TDIS's start date, the
// grid's plan as the DISV reader keeps it, and the map drawn from small grids
// built in memory (cells of a class merged into outlines, holes, the
// background, wells, volumes, marks of the model's findings). The page's
// size with a map of a million cells is Page.StaysSmallAtAnySize's
// (report_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "mf6/grid.h"
#include "mf6/tdis.h"
#include "report/dates.h"
#include "report/map.h"
#include "report/report.h"
#include "test_scenarios.h"

namespace cropzone::report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ----------------------------------------------------------------- dates

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2000, 3, 1) - daysFromCivil(2000, 2, 28) == 2);  // a leap year
static_assert(daysFromCivil(1900, 3, 1) - daysFromCivil(1900, 2, 28) == 1);  // not one
static_assert(civilFromDays(daysFromCivil(2024, 2, 29)) == CivilDay{2024, 2, 29});
static_assert(civilFromDays(-1) == CivilDay{1969, 12, 31});

Calendar calendarFrom(std::string_view start, double unitSeconds) {
  std::string problem;
  Calendar calendar;
  calendar.start = *readDateTime(start, problem);
  calendar.startText = std::string(start);
  calendar.unitSeconds = unitSeconds;
  return calendar;
}

struct DateCase {
  const char* start;
  double unitSeconds;
  double time;
  const char* page;  // the date on the page
  const char* csv;   // and in the CSV files
};

// Each unit MODFLOW 6 counts in, across months of unequal length, leap
// days and the turn of a century; times before the start; fractions.
const DateCase kDateCases[] = {
    {"2021-01-01", 86400, 31, "2021-02-01", "2021-02-01T00:00:00"},
    {"2021-01-01", 86400, 59, "2021-03-01", "2021-03-01T00:00:00"},          // February of 28 days
    {"2020-01-01", 86400, 59, "2020-02-29", "2020-02-29T00:00:00"},          // and of 29
    {"2100-02-28", 86400, 1, "2100-03-01", "2100-03-01T00:00:00"},           // no leap day in 2100
    {"2000-02-28", 86400, 1, "2000-02-29", "2000-02-29T00:00:00"},           // but in 2000
    {"2021-01-01", 86400, -1, "2020-12-31", "2020-12-31T00:00:00"},          // before the start
    {"2021-01-01", 86400, 0.5, "2021-01-01 12:00", "2021-01-01T12:00:00"},
    {"2021-01-01", 86400, 0.1, "2021-01-01 02:24", "2021-01-01T02:24:00"},   // 8640 s, not 8639.99...
    {"2021-01-01", 31557600, 1, "2022-01-01 06:00", "2022-01-01T06:00:00"},  // a year of 365.25 days
    {"2021-01-01", 31557600, 4, "2025-01-01", "2025-01-01T00:00:00"},
    {"2021-03-31", 3600, 24, "2021-04-01", "2021-04-01T00:00:00"},
    {"2021-12-31T23:59", 60, 1, "2022-01-01", "2022-01-01T00:00:00"},
    {"2021-01-01", 1, 1.5, "2021-01-01 00:00:01.5", "2021-01-01T00:00:01.5"},
    {"1997-07-16T19:20:30.45+01:00", 86400, 1, "1997-07-17 19:20:30.45", "1997-07-17T19:20:30.45+01:00"},
    {"2021-01-01T00:00Z", 86400, 0, "2021-01-01", "2021-01-01T00:00:00Z"},
    {"9999-12-31", 86400, 1, "", ""},  // past the years of four digits
    {"2021-01-01", 86400, 1e300, "", ""},
};

TEST(Dates, EachTimeUnitAsACalendarDate) {
  for (const DateCase& c : kDateCases) {
    SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.time));
    const Calendar calendar = calendarFrom(c.start, c.unitSeconds);
    EXPECT_EQ(dateText(calendar, c.time, DateForm::kPage), c.page);
    EXPECT_EQ(dateText(calendar, c.time, DateForm::kCsv), c.csv);
  }
}

TEST(Dates, FormsReadAndRefused) {
  const std::pair<const char*, const char*> accepted[] = {
      {"1997", "1997-01-01T00:00:00"},
      {"1997-07", "1997-07-01T00:00:00"},
      {"1997-07-16t19:20", "1997-07-16T19:20:00"},
      {"1997-07-16 19:20:30", "1997-07-16T19:20:30"},
      {"1997-07-16T19:20:30.0005", "1997-07-16T19:20:30.001"},  // to the nearest millisecond
      {"1997-07-16T19:20-05:00", "1997-07-16T19:20:00-05:00"},
  };
  for (const auto& [text, read] : accepted) {
    std::string problem;
    const std::optional<DateTime> date = readDateTime(text, problem);
    ASSERT_TRUE(date) << text << ": " << problem;
    EXPECT_EQ(dateText(date->milliseconds, DateForm::kCsv, date->zone), read) << text;
  }
  const std::string form =
      "it does not read as YYYY-MM-DD, or YYYY-MM-DDThh:mm[:ss[.s]] with Z or +hh:mm after it "
      "when it has a zone";
  const std::pair<const char*, std::string> refused[] = {
      {"16/07/1997", "a date begins with its year in four digits"},
      {"97-07-16", "a date begins with its year in four digits"},
      {"1997-13-01", "month 13 is not 1 to 12"},
      {"2021-02-29", "day 29 is not in 2021-02, which has 28 days"},
      {"1900-02-29", "day 29 is not in 1900-02, which has 28 days"},
      {"2021-04-31", "day 31 is not in 2021-04, which has 30 days"},
      {"2021-01-01T24:00", "hour 24 is not 0 to 23"},
      {"2021-01-01T12:60", "minute 60 is not 0 to 59"},
      {"2021-01-01T12", form},
      {"2021-01-01T12:00:00.", "the fraction of a second takes digits after the \".\""},
      {"2021-01-01T12:00+1", "the zone's hour takes two digits"},
      {"2021-01-01 ", "the hour takes two digits"},
      {"2021-1-01", "the month takes two digits"},
      {"", "a date begins with its year in four digits"},
  };
  for (const auto& [text, why] : refused) {
    std::string problem;
    EXPECT_FALSE(readDateTime(text, problem)) << text;
    EXPECT_EQ(problem, why) << text;
  }
}

// Round dates along an axis: the step that gives at most eight, labelled as
// it needs, each at its model time.
TEST(Dates, TicksAtRoundDates) {
  const Calendar days = calendarFrom("2021-01-01", 86400);
  std::vector<std::pair<double, std::string>> ticks;
  for (const DateTick& t : dateTicks(days, 0, 396, 8)) ticks.emplace_back(t.time, t.label);
  EXPECT_EQ(ticks, (std::vector<std::pair<double, std::string>>{
                       {0, "2021-01"}, {59, "2021-03"}, {120, "2021-05"}, {181, "2021-07"},
                       {243, "2021-09"}, {304, "2021-11"}, {365, "2022-01"}}));
  ticks.clear();
  for (const DateTick& t : dateTicks(days, 10.25, 10.5, 8)) ticks.emplace_back(t.time, t.label);
  ASSERT_EQ(ticks.size(), 7u);  // every hour
  EXPECT_EQ(ticks[1].second, "01-11 07:00");
  EXPECT_DOUBLE_EQ(ticks[1].first, 10.25 + 1.0 / 24);
  ticks.clear();
  for (const DateTick& t : dateTicks(days, 0, 40, 8)) ticks.emplace_back(t.time, t.label);
  // Every fifth day of each month, from its first: the 31st is none.
  EXPECT_EQ(ticks, (std::vector<std::pair<double, std::string>>{
                       {0, "2021-01-01"}, {5, "2021-01-06"}, {10, "2021-01-11"},
                       {15, "2021-01-16"}, {20, "2021-01-21"}, {25, "2021-01-26"},
                       {31, "2021-02-01"}, {36, "2021-02-06"}}));
  const Calendar years = calendarFrom("2000-01-01", 31557600);
  ticks.clear();
  for (const DateTick& t : dateTicks(years, 0, 100, 8)) ticks.emplace_back(t.time, t.label);
  ASSERT_EQ(ticks.size(), 6u);
  EXPECT_EQ(ticks.front().second, "2000");
  EXPECT_EQ(ticks.back().second, "2100");
  EXPECT_TRUE(dateTicks(days, 0, 1e300, 8).empty());  // no date at its end
}

// The TDIS file's START_DATE_TIME, as written and where it stands: MODFLOW 6
// takes any word there, so the reader keeps it for the report to read.
TEST(Dates, TdisKeepsItsStartDateAndTime) {
  const mf6::TimeDiscretisation tdis = mf6::parseTdis(
      "BEGIN OPTIONS\n  TIME_UNITS days\n  START_DATE_TIME 1997-07-16T19:20:30.45+01:00\n"
      "END OPTIONS\nBEGIN PERIODDATA\n  1.0 1 1.0\nEND PERIODDATA\n",
      "sim.tdis");
  EXPECT_EQ(tdis.startDateTime, "1997-07-16T19:20:30.45+01:00");
  EXPECT_EQ(tdis.startDateWhere.path, "sim.tdis");
  EXPECT_EQ(tdis.startDateWhere.line, 3u);
}

// With a calendar the periods and the observation table gain a date after
// the time, and the page dates its periods; without one, nothing changes.
TEST(Dates, TheCsvFilesGainADateAfterTheTime) {
  testing::ScenarioFiles files = testing::workedExample("S1");
  const Scenario scenario = testing::scenarioOf(files, "S1");
  ReportExtras extras;
  extras.calendar = calendarFrom("2021-01-01", 86400);
  extras.calendar->unit = "days";
  extras.calendar->source = "--start";
  const ReportData dated = collectReport(scenario, std::nullopt, std::nullopt, true,
                                         mf6::kObservationCellsPerRun, &extras);
  const ReportData plain = collectReport(scenario, std::nullopt, std::nullopt, true);
  const std::string periods = composePeriodsCsv(dated);
  EXPECT_THAT(periods, ::testing::StartsWith("period,time,date,season_flag,diverted,"));
  EXPECT_THAT(periods, HasSubstr("\n1,0.0,2021-01-01T00:00:00,1,"));
  EXPECT_THAT(periods, HasSubstr("\n2,31.0,2021-02-01T00:00:00,1,"));
  const std::string observations = composeObservationsCsv(dated);
  EXPECT_THAT(observations, ::testing::StartsWith("period,time,date,land_unit,diverted,"));
  EXPECT_THAT(observations, HasSubstr("\n2,31.0,2021-02-01T00:00:00,1,"));
  // The same columns otherwise: the date is the one cell more.
  std::string withoutDates = periods;
  for (const std::string_view date : {",date", ",2021-01-01T00:00:00", ",2021-02-01T00:00:00"}) {
    withoutDates.erase(withoutDates.find(date), date.size());
  }
  EXPECT_EQ(withoutDates, composePeriodsCsv(plain));
  EXPECT_EQ(composeLandsCsv(dated), composeLandsCsv(plain));

  const std::string page = composeHtml(dated);
  EXPECT_THAT(page, HasSubstr("<tr><th>Dates</th><td>2021-01-01 to 2021-03-04: the model's time "
                              "in days from <code>2021-01-01</code> (--start)</td></tr>"));
  EXPECT_THAT(page, HasSubstr("date (the model&#39;s time in days from 2021-01-01); under it"));
  EXPECT_THAT(page, HasSubstr("<th class=\"number\">time</th><th>date</th>"));
  EXPECT_THAT(page, HasSubstr("<td>2021-02-01</td>"));
  EXPECT_THAT(page, HasSubstr(">date</text>"));  // the row under the periods
  EXPECT_THAT(page, HasSubstr(">2021-02-01</text>"));
  EXPECT_THAT(composeHtml(plain), Not(HasSubstr("date")));
}

// ----------------------------------------------------------------- grids

// A DISV grid keeps its vertices and each cell's corners: the plan the map
// draws.
TEST(Grid, DisvKeepsItsPlan) {
  testing::TempDir dir;
  testing::writeFile(dir.path, "g.disv",
                     "BEGIN DIMENSIONS\n  NLAY 1\n  NCPL 2\n  NVERT 6\nEND DIMENSIONS\n"
                     "BEGIN GRIDDATA\n  TOP\n    CONSTANT 1.0\n  BOTM\n    CONSTANT 0.0\n"
                     "END GRIDDATA\nBEGIN VERTICES\n  1 0 10\n  2 10 10\n  3 20 10\n  4 0 0\n"
                     "  5 10 0\n  6 20 0\nEND VERTICES\nBEGIN CELL2D\n  1 5 5 4 1 2 5 4\n"
                     "  2 15 5 5 2 3 6 5 2\nEND CELL2D\n");
  mf6::ModelFiles files;
  files.directory = dir.path.string();
  const mf6::Grid grid = mf6::readGrid("DISV6", "g.disv", files, "");
  EXPECT_EQ(grid.vertices.size(), 6u);
  EXPECT_EQ(grid.vertices[2], (std::array<double, 2>{20, 10}));
  EXPECT_EQ(grid.cornerStart, (std::vector<std::uint32_t>{0, 4, 9}));
  EXPECT_EQ(grid.corners, (std::vector<std::uint32_t>{0, 1, 4, 3, 1, 2, 5, 4, 1}));
  EXPECT_EQ(grid.cellArea, (std::vector<double>{100, 100}));
}

// ----------------------------------------------------------------- the map

// A DIS grid of `rows` x `columns` cells, each 248 wide and 240 high: the
// plot's room exactly, so that page coordinates are plain sums.
mf6::Grid disGrid(std::size_t rows, std::size_t columns) {
  mf6::Grid grid;
  grid.kind = mf6::GridKind::kDis;
  grid.path = "g.dis";
  grid.rows = rows;
  grid.columns = columns;
  grid.delr.assign(columns, 744.0 / static_cast<double>(columns));
  grid.delc.assign(rows, 480.0 / static_cast<double>(rows));
  return grid;
}

// The report of the worked example with a map of `grid` and `cells` for
// two land units whose volumes over the run are 1000 and 2000 of every term
// (pumped, for the pumping).
ReportData reportWithMap(mf6::Grid grid, std::vector<MapCell> cells) {
  ReportData data =
      collectReport(testing::scenarioOf(testing::workedExample("S1"), "S1"), std::nullopt);
  data.landUnits = 2;
  data.landVolumes.assign(2, Terms{});
  for (std::size_t j = 0; j < 2; ++j) {
    // Pumping is negative, as the balance has it.
    for (const TermId k : kTermIds) data.landVolumes[j][k] = kTerms[k].drawnSign * 1000.0 * static_cast<double>(j + 1);
  }
  ModelMap& map = data.map.emplace();
  map.simulation = "mfsim.nam";
  map.modelName = "flow";
  map.fixedHead.assign(grid.nodes(), false);
  map.grid = std::move(grid);
  map.cellsSource = "input-cropzones-cells.csv";
  map.cells = std::move(cells);
  return data;
}

// The SVG of figure `id` of a page.
std::string svgOf(const std::string& page, const std::string& id) {
  const std::size_t start = page.find("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"map\" id=\"" + id + "\"");
  if (start == std::string::npos) return {};
  return page.substr(start, page.find("</svg>", start) - start);
}

// The path data drawn in `colour` in an SVG, or "" when none.
std::string pathOf(const std::string& svg, std::string_view colour) {
  const std::string head = "<path fill=\"" + std::string(colour) + "\" d=\"";
  const std::size_t at = svg.find(head);
  if (at == std::string::npos) return {};
  const std::size_t from = at + head.size();
  return svg.substr(from, svg.find('"', from) - from);
}

// The plot's top on the page, from the frame around it.
std::string frameTop(const std::string& svg) {
  const std::string head = "class=\"plan-frame\" x=\"96\" y=\"";
  const std::size_t at = svg.find(head) + head.size();
  return svg.substr(at, svg.find('"', at) - at);
}

constexpr std::string_view kLand1 = "#4e79a7", kLand2 = "#f28e2b";

// Cells of one class are one outline: no edge between two of them, no
// corner on a straight run. An L of three cells is one outline of six
// corners; the inactive and the active cells are drawn beneath.
TEST(Map, CellsOfAClassAreOneOutline) {
  mf6::Grid grid = disGrid(2, 3);
  grid.idomain = mf6::layeredArray<std::int32_t>({1, 1, 1, 1, 0, 1}, 6);  // cell (2,2) inactive
  const std::vector<MapCell> cells = {
      {0, 1, mf6::TargetId::kInfiltrationIrr, 0.5}, {1, 1, mf6::TargetId::kInfiltrationIrr, 0.25},
      {3, 1, mf6::TargetId::kLeakageArea, 1.0},     {5, 2, mf6::TargetId::kInfiltrationIrr, 1.0},
      {0, 1, mf6::TargetId::kInfiltrationSemi, 1.0}};
  const std::string page = composeHtml(reportWithMap(std::move(grid), cells));
  const std::string svg = svgOf(page, "map-cells-1");
  ASSERT_FALSE(svg.empty());
  const double top = std::stod(frameTop(svg));
  const auto y = [&](double dy) { return std::to_string(static_cast<int>(top + dy)); };
  EXPECT_EQ(pathOf(svg, kLand1), "M96 " + y(0) + "H592V" + y(240) + "H344V" + y(480) + "H96z");
  EXPECT_EQ(pathOf(svg, kLand2), "M592 " + y(240) + "H840V" + y(480) + "H592z");
  EXPECT_EQ(pathOf(svg, "#f4f4ef"), "M592 " + y(0) + "H840V" + y(240) + "H592z");  // active
  EXPECT_EQ(pathOf(svg, "#a6a6a6"), "M344 " + y(240) + "H592V" + y(480) + "H344z");  // inactive
  EXPECT_THAT(svg, HasSubstr(">land unit 1</text>"));
  EXPECT_THAT(svg, HasSubstr(">land unit 2</text>"));
  // Each land unit's number at the cell nearest the middle of its cells.
  EXPECT_THAT(svg, HasSubstr("<text x=\"220\" y=\"" + y(124)));
  EXPECT_THAT(svg, HasSubstr("<text x=\"716\" y=\"" + y(364)));

  // The recharge each cell takes: its share of its land unit's volume (1000
  // of each term for the first, 2000 for the second), summed over its
  // targets; its shade splits the cells into classes of equal count: four
  // values, four shades spread over the eight.
  const std::string recharge = svgOf(page, "map-recharge-1");
  const double rechargeTop = std::stod(frameTop(recharge));
  const auto y2 = [&](double dy) { return std::to_string(static_cast<int>(rechargeTop + dy)); };
  EXPECT_THAT(recharge, HasSubstr(">up to 250</text>"));
  EXPECT_EQ(pathOf(recharge, "#08306b"), "M592 " + y2(240) + "H840V" + y2(480) + "H592z");  // 2000
  EXPECT_EQ(pathOf(recharge, "#2171b5"), "M96 " + y2(0) + "H344V" + y2(240) + "H96z");      // 1500
  EXPECT_EQ(pathOf(recharge, "#9ecae1"), "M96 " + y2(240) + "H344V" + y2(480) + "H96z");    // 1000
  EXPECT_EQ(pathOf(recharge, "#deebf7"), "M344 " + y2(0) + "H592V" + y2(240) + "H344z");    // 250
  EXPECT_THAT(recharge, HasSubstr(">1 500</text>"));
  EXPECT_THAT(page, Not(HasSubstr("id=\"map-pumping-1\"")));  // no wells
}

// A land unit around another: its outline and that of its hole, which runs
// the other way, so that the hole stays empty.
TEST(Map, ARegionAroundAnotherHasAHole) {
  std::vector<MapCell> cells;
  for (std::size_t node = 0; node < 9; ++node) {
    cells.push_back({node, node == 4 ? std::size_t{2} : std::size_t{1}, mf6::TargetId::kInfiltrationIrr, 1.0});
  }
  const std::string svg = svgOf(composeHtml(reportWithMap(disGrid(3, 3), cells)), "map-cells-1");
  const double top = std::stod(frameTop(svg));
  const auto y = [&](double dy) { return std::to_string(static_cast<int>(top + dy)); };
  EXPECT_EQ(pathOf(svg, kLand1), "M96 " + y(0) + "H840V" + y(480) + "H96zM344 " + y(160) + "V" +
                                     y(320) + "H592V" + y(160) + "z");
  EXPECT_EQ(pathOf(svg, kLand2), "M344 " + y(160) + "H592V" + y(320) + "H344z");
}

// Two DISV cells of a land unit that share an edge are one outline of their
// six corners; their polygons are drawn where they are large enough.
TEST(Map, DisvCellsSharingAnEdgeAreOneOutline) {
  mf6::Grid grid;
  grid.kind = mf6::GridKind::kDisv;
  grid.path = "g.disv";
  grid.columns = 3;
  grid.vertices = {{0, 10}, {10, 10}, {20, 10}, {30, 10}, {0, 0}, {10, 0}, {20, 0}, {30, 0}};
  grid.cornerStart = {0, 4, 8, 12};
  grid.corners = {0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6};
  grid.cellArea = {100, 100, 100};
  const std::string svg = svgOf(
      composeHtml(reportWithMap(std::move(grid), {{0, 1, mf6::TargetId::kInfiltrationIrr, 0.5},
                                                   {1, 1, mf6::TargetId::kInfiltrationIrr, 0.5},
                                                   {2, 2, mf6::TargetId::kLeakageCanal, 1.0}})),
      "map-cells-1");
  const std::string one = pathOf(svg, kLand1);
  EXPECT_EQ(std::count(one.begin(), one.end(), 'M'), 1);
  EXPECT_EQ(std::count(one.begin(), one.end(), 'L'), 5);
  EXPECT_THAT(svg, HasSubstr("class=\"canal\""));
  const std::size_t edges = svg.find("class=\"cell-edges\"");
  ASSERT_NE(edges, std::string::npos);
  const std::string polygons = svg.substr(edges, svg.find("/>", edges) - edges);
  EXPECT_EQ(std::count(polygons.begin(), polygons.end(), 'z'), 3);
}

// Wells are marks at their cells' middles, circles of irrigated land and
// squares of semi-irrigated land, in their land unit's colour; with the
// model's observations, those of a land unit and target whose applied flow
// differs are marked in red, and so are the outlines of such cells.
TEST(Map, WellsAndTheModelsDifferences) {
  ReportData data = reportWithMap(disGrid(2, 3), {{1, 1, mf6::TargetId::kPumpingIrr, 1.0},
                                                  {5, 2, mf6::TargetId::kPumpingSemi, 1.0},
                                                  {0, 2, mf6::TargetId::kInfiltrationIrr, 1.0}});
  ObservedData& observed = data.observed.emplace();
  for (auto& applied : observed.applied) applied.assign(data.periods.size(), 0.0);
  observed.differing = {{2, mf6::TargetId::kInfiltrationIrr}, {2, mf6::TargetId::kPumpingSemi}};
  const std::string page = composeHtml(data);
  const std::string svg = svgOf(page, "map-cells-1");
  const double top = std::stod(frameTop(svg));
  const auto y = [&](double dy) { return std::to_string(static_cast<int>(top + dy)); };
  EXPECT_THAT(svg, HasSubstr("<circle class=\"well\" cx=\"468\" cy=\"" + y(120) +
                             "\" r=\"7\" fill=\"#4e79a7\" stroke=\"#222\" stroke-width=\"1\"/>"));
  EXPECT_THAT(svg, HasSubstr("<rect class=\"well\" x=\"709\" y=\"" + y(353) +
                             "\" width=\"14\" height=\"14\" fill=\"#f28e2b\" stroke=\"#e00000\""));
  EXPECT_THAT(svg, HasSubstr("<path class=\"differs\" fill=\"none\" stroke=\"#e00000\" "
                             "stroke-width=\"2.5\" stroke-linejoin=\"round\" d=\"M96 " +
                             y(0) + "H344V" + y(240) + "H96z\"/>"));
  // The pumping of each well: 1000 and 2000 withdrawn, the lightest shade
  // and the darkest.
  const std::string pumping = svgOf(page, "map-pumping-1");
  const auto y2 = [&](double dy) {
    return std::to_string(static_cast<int>(std::stod(frameTop(pumping)) + dy));
  };
  EXPECT_THAT(pumping, HasSubstr("fill=\"#b10026\" stroke=\"#e00000\""));
  EXPECT_THAT(pumping, HasSubstr("cx=\"468\" cy=\"" + y2(120) + "\" r=\"7\" fill=\"#ffffcc\""));
}

// A grid without plan: the section says so.
TEST(Map, DisuHasANoteAndNoMap) {
  mf6::Grid grid;
  grid.kind = mf6::GridKind::kDisu;
  grid.path = "g.disu";
  grid.columns = 4;
  const std::string page = composeHtml(reportWithMap(std::move(grid), {}));
  EXPECT_THAT(page, HasSubstr("has a DISU grid of 4 nodes (g.disu). A DISU grid has no plan of its "
                              "cells in general"));
  EXPECT_THAT(page, Not(HasSubstr("class=\"map\"")));
}

}  // namespace
}  // namespace cropzone::report
