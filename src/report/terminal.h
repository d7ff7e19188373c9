// The checks' findings and notes as the lines a terminal shows, in the form
// compilers write their diagnostics, so that editors and CI annotations that
// read compiler output find each place:
//
//   input-cropzones-ppt-irr-S1.csv:5:1: finding: time 151.0 where ... [table-times]
//   input-cropzones-ppt-irr-S1.csv:12: note: 14 lines; the run uses 13 [unused]
//   cropzone-report: 37 more findings [negative-stress]
//
// The same places as the page's, from the same results, in the same order:
// the first kShownPlaces of each check, then how many more it counted.
#pragma once

#include <string>

#include "report/report.h"

namespace cropzone::report {

// The lines of every finding and note of `checks`, each ending with a line
// end; "" when the checks found nothing. `program` names the count lines.
std::string composeFindingLines(const CheckResults& checks, std::string_view program);

}  // namespace cropzone::report
