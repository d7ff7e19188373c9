// The parameters of a case: which lines of the parameter files PEST++
// adjusts, within which bounds, and the templates it writes them through.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "inputs/files.h"
#include "mf6/text.h"
#include "numbers/numbers.h"
#include "pest/pest.h"
#include "pest/text_table.h"

namespace cropzone::pest {

namespace {

// An infinite end of a domain marks a side without a limit. The code below asks std::isinf of an
// end to tell whether to print it as open and whether a default bound must be made up from the
// value.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Default bounds are clamped to this, so that ten times a huge value gives a finite bound instead
// of infinity.
constexpr double kLargest = std::numeric_limits<double>::max();

constexpr ValueDomain kFraction{0, 1, "a fraction in [0, 1]", report::kFractions};
constexpr ValueDomain kCapFactor{1, kInfinity, "a cap factor of 1 or more (the cap is that many times the infiltration base)",
                                 report::kCapFactors};
constexpr ValueDomain kRunoffFactor{-kInfinity, 0, "a runoff factor of 0 or below (a positive one counts as 0)",
                                    report::kPositiveRunoff};
constexpr ValueDomain kScale{0, kInfinity, "a factor of 0 or more (it scales a stress table, whose values the report wants not negative)",
                             report::kNegativeStress};

// "[0, 1]", "[1, ...)", "(..., 0]" of a domain in the line's own terms.
std::string rangeText(double least, double most) {
  return (std::isinf(least) ? std::string("(...") : "[" + numberToText(least)) + ", " +
         (std::isinf(most) ? std::string("...)") : numberToText(most) + "]");
}

}  // namespace

// planParameters indexes this table by ParameterFileId, so each row must stand at its own file's
// index. A row out of place would give a file another's names and domain.
const std::array<ParameterFileCase, kParameterFileCount> kParameterFileCases = {{
    {kInfilPropsIrr, "ipi", true, {}, 0, kFraction},
    {kInfilPropsSemi, "ips", true, {}, 0, kFraction},
    {kInfilMaxFactorsIrr, "imi", true, {}, 0, kCapFactor},
    {kInfilMaxFactorsSemi, "ims", true, {}, 0, kCapFactor},
    {kLeakageProps, "lkp", true, {}, 0, kFraction},
    {kRunoffFactors, "rof", true, {}, 0, kRunoffFactor},
    {kLeakageDistribution, "", false, {"leakage_fraction", "", ""}, 1, kFraction},
    {kEtFactor, "etf", true, {}, 0, kScale},
    {kSsFactors, "", false, {"ss_et", "ss_diversion", "ss_runoff"}, 3, kScale},
}};

namespace {

// The scalar that multiplies a per-land file's lines in the balance (for
// et_factor, its own line 1, which serves every period but the first).
double scalarOf(const Scalars& s, ParameterFileId file) {
  // A per-land file needs its case here: the default of 1 would check its lines as if no scalar
  // multiplied them. Files without land units don't come through here, as planParameters uses 1.0
  // for them.
  switch (file) {
    case kInfilPropsIrr: return s.infilPropsIrr;
    case kInfilPropsSemi: return s.infilPropsSemi;
    case kInfilMaxFactorsIrr: return s.infilMaxFactorsIrr;
    case kInfilMaxFactorsSemi: return s.infilMaxFactorsSemi;
    case kLeakageProps: return s.leakageProps;
    case kRunoffFactors: return s.runoffFactors;
    case kEtFactor: return s.etFactor;
    default: return 1;
  }
}

// Whether `product` lies in the domain.
bool inDomain(const ValueDomain& domain, double product) {
  // Both ends belong to the domain. A NaN product fails both comparisons and so lies outside.
  return product >= domain.least && product <= domain.most;
}

// The range of a line's value whose product with `scalar` lies in the
// domain, each end moved inward by the last bits that the product's
// rounding would carry out of it.
std::pair<double, double> lineRange(const ValueDomain& domain, double scalar) {
  // With a scalar of 0 every finite line gives the product 0, so the line's value doesn't matter:
  // either each value will do, as for a fraction, or none will, as for a cap factor of 1 or more.
  // The second case returns an empty range, its ends crossed, which every value fails.
  if (scalar == 0) {
    return inDomain(domain, 0) ? std::pair{-kInfinity, kInfinity} : std::pair{kInfinity, -kInfinity};
  }
  // A negative scalar turns the order round, so the ends swap. A fraction under the scalar 0.5
  // allows lines in [0, 2]; under -0.5 it allows [-2, 0].
  double least = (scalar > 0 ? domain.least : domain.most) / scalar;
  double most = (scalar > 0 ? domain.most : domain.least) / scalar;
  // Division and multiplication round separately, so the quotient times the scalar may land just
  // outside the domain. Stepping one double at a time ends at the outermost value that passes. An
  // infinite end has no rounding to mend and is skipped.
  if (std::isfinite(least)) {
    while (!inDomain(domain, scalar * least)) least = std::nextafter(least, kInfinity);
  }
  if (std::isfinite(most)) {
    while (!inDomain(domain, scalar * most)) most = std::nextafter(most, -kInfinity);
  }
  return {least, most};
}

// What a bounds file's target names: a parameter, or a file's.
struct BoundsTarget {
  const BoundsRow* byFile = nullptr;
  const BoundsRow* byName = nullptr;
};

}  // namespace

std::string templateName(std::string_view tag, ParameterFileId file) {
  return "pest-" + std::string(tag) + "-" + std::string(kParameterKeys[file]) + ".tpl";
}

// Checks the rows only by themselves. Whether a target exists and a bound suits its domain is left
// to planParameters, which knows the parameters; each row keeps its line number so that those
// errors can point at it.
BoundsFile parseBounds(std::string_view text, const std::string& path) {
  BoundsFile bounds;
  bounds.path = path;
  const TextTable table = readTextTable(text, path, {"parameter", "lower", "upper"}, 3);
  std::map<std::string, std::size_t> seen;
  for (const TextRow& row : table.rows) {
    BoundsRow parsed;
    parsed.line = row.line;
    parsed.target = std::string(row.cells[0]);
    if (parsed.target.empty()) {
      throw RuleError("names no parameter: a row is a parameter's name or a file key, then its "
                      "lower and upper bound",
                      Where{path, row.line, 1});
    }
    for (std::size_t c = 1; c < 3; ++c) {
      // An empty cell leaves the optional unset, which planParameters reads as "keep the bound
      // there is", not as 0 or as no limit.
      if (row.cells[c].empty()) continue;
      const double value = tableNumber(row.cells[c], c == 1 ? "lower bound" : "upper bound",
                                       Where{path, row.line, c + 1});
      (c == 1 ? parsed.lower : parsed.upper) = value;
    }
    // The key is in small letters, so "LKP_3" and "lkp_3" count as one target. When the key is
    // there already, emplace keeps the first entry, and the message can name the line of the first
    // row.
    const auto [at, inserted] = seen.emplace(mf6::lowerCase(parsed.target), row.line);
    if (!inserted) {
      throw RuleError(quoted(parsed.target) + " has its bounds on line " + std::to_string(at->second) +
                          " already: give each parameter or file one row",
                      Where{path, row.line, 1});
    }
    bounds.rows.push_back(std::move(parsed));
  }
  return bounds;
}

BoundsFile readBounds(const std::string& path) {
  // The parser works on a view of this buffer, which must live until it returns. The rows keep
  // their targets as strings of their own, so the result doesn't need the buffer.
  const Buffer text = loadFile(path);
  return parseBounds(text.view(), path);
}

// Works in three passes: the land units' roles are settled first, then each chosen file's lines
// become parameters with bounds and its ties are applied, and last every row of the bounds file
// must have been used.
std::vector<Parameter> planParameters(const RunInputs& in, std::size_t lands,
                                      const std::vector<ParameterFileId>& chosen,
                                      const LandChoice& choice, const BoundsFile* bounds) {
  const std::string diversion = stressFileName("diversion", in.tag);
  // The land units of --fix and --tie, checked against the scenario's.
  const auto requireLand = [&](std::size_t land, std::string_view option) {
    if (land >= 1 && land <= lands) return;
    throw RuleError(std::string(option) + " names land unit " + std::to_string(land) +
                        ", but the scenario has land units 1 to " + std::to_string(lands),
                    Where{diversion});
  };
  // Both vectors are indexed by land unit from 1, with entry 0 unused, so requireLand has to run
  // before a number from the options serves as an index. An entry of parentOf means something only
  // where the role is 2.
  std::vector<int> role(lands + 1, 0);  // 0 calibrated, 1 fixed, 2 tied
  std::vector<std::size_t> parentOf(lands + 1, 0);
  for (const std::size_t land : choice.fixed) {
    requireLand(land, "--fix");
    role[land] = 1;
  }
  for (const auto& [land, parent] : choice.tied) {
    requireLand(land, "--tie");
    requireLand(parent, "--tie");
    if (role[land] != 0) {
      throw UsageError("land unit " + std::to_string(land) + " is given to --fix or --tie twice");
    }
    role[land] = 2;
    parentOf[land] = parent;
  }
  // This needs a loop of its own after all roles are set, because a later pair can tie an earlier
  // pair's parent: 2=1 followed by 1=3 is refused here. So is a land unit tied to itself, whose
  // role is 2 by now.
  for (const auto& [land, parent] : choice.tied) {
    if (role[parent] != 0) {
      throw UsageError("--tie " + std::to_string(land) + "=" + std::to_string(parent) +
                       ": land unit " + std::to_string(parent) +
                       " is itself fixed or tied; a line follows a calibrated one");
    }
  }

  // The bounds file's rows by what they name.
  std::map<std::string, BoundsTarget> targets;
  if (bounds != nullptr) {
    // The map points into bounds->rows instead of copying, and the check at the end compares those
    // same addresses. Targets are put in small letters to match the parameter names and file keys,
    // which are looked up as they stand.
    for (const BoundsRow& row : bounds->rows) {
      const std::string word = mf6::lowerCase(row.target);
      bool isFile = false;
      for (const std::string_view key : kParameterKeys) isFile = isFile || word == key;
      (isFile ? targets[word].byFile : targets[word].byName) = &row;
    }
  }
  std::vector<const BoundsRow*> used;

  std::vector<Parameter> parameters;
  for (const ParameterFileId file : chosen) {
    const ParameterFileCase& kase = kParameterFileCases[file];
    const LineList& lines = in.parameters[file];
    const std::string key(kParameterKeys[file]);
    const double scalar = kase.perLand ? scalarOf(in.scalars, file) : 1.0;
    // The range is in terms of the line, not of the product, since the line is what PEST++
    // changes. The scalar's own line is no parameter, so one range serves the whole file.
    const auto [least, most] = lineRange(kase.domain, scalar);
    const std::size_t count = kase.perLand ? lands : kase.scalarLines;
    // Where this file's parameters begin in the common vector: land unit n of the file is at first
    // + n - 1, which the ties below rely on.
    const std::size_t first = parameters.size();
    for (std::size_t k = 0; k < count; ++k) {
      Parameter p;
      p.file = file;
      p.line = kase.perLand ? k + 1 : k;
      p.land = kase.perLand ? k + 1 : 0;
      p.name = kase.perLand ? std::string(kase.prefix) + "_" + std::to_string(k + 1)
                            : std::string(kase.scalarNames[k]);
      const std::string purpose = kase.perLand ? "land unit " + std::to_string(k + 1)
                                               : "the " + p.name;
      p.value = doubleLine(lines, p.line, purpose);
      const Where where{lines.path, p.line + 1};
      const std::string factors =
          kase.perLand && scalar != 1 ? ", times the scalar " + numberToText(scalar) + " on line 1," : "";
      if (!std::isfinite(p.value)) {
        throw RuleError("the value " + numberToText(p.value) +
                            " is not finite: PEST++ starts each parameter at its value",
                        where);
      }
      // The default bounds below rely on this check: with the value inside the range, a closed end
      // of the range can serve as a bound without leaving the value out.
      if (!(p.value >= least && p.value <= most)) {
        throw RuleError("the value " + numberToText(p.value) + factors + " is not " +
                            std::string(kase.domain.what) + ", so every run would be refused (" +
                            "the report's check [" + std::string(report::kChecks[kase.domain.check].anchor) +
                            "]): correct it first, the bounds are made around it",
                        where);
      }
      // Bounds: the domain, each open side ten times the value away and
      // at least 1.
      p.lower = std::isinf(least) ? std::max(std::min(10 * p.value, p.value - 1), -kLargest) : least;
      // Ten times the value alone would give no room around 0, and would lie on the wrong side for
      // a value of the other sign, hence the step of 1. A value of 0.2 gets the upper bound 2, a
      // value of 0 gets 1, and -3 on an open lower side gets -30.
      p.upper = std::isinf(most) ? std::min(std::max(10 * p.value, p.value + 1), kLargest) : most;
      const auto it = targets.find(p.name);
      const BoundsRow* byName = it == targets.end() ? nullptr : it->second.byName;
      const auto fileIt = targets.find(key);
      const BoundsRow* byFile = fileIt == targets.end() ? nullptr : fileIt->second.byFile;
      // The file's row comes first and the parameter's own second, so the own row wins on each
      // side it gives, and a side it leaves empty keeps the file's bound.
      for (const BoundsRow* row : {byFile, byName}) {
        if (row == nullptr) continue;
        used.push_back(row);
        const auto cellOf = [&](std::size_t column) { return Where{bounds->path, row->line, column}; };
        const std::string whose = row == byFile ? " of " + p.name : "";
        if (row->lower) {
          // The comparison is with the domain's range and not with the default bound, so on an
          // open side a row may also widen the bounds past ten times the value.
          if (*row->lower < least) {
            throw RuleError("the lower bound " + numberToText(*row->lower) + whose + " is below " +
                                rangeText(least, most) + ", where a line of " + key + factors + " is " +
                                std::string(kase.domain.what),
                            cellOf(2));
          }
          p.lower = *row->lower;
        }
        if (row->upper) {
          if (*row->upper > most) {
            throw RuleError("the upper bound " + numberToText(*row->upper) + whose + " is above " +
                                rangeText(least, most) + ", where a line of " + key + factors + " is " +
                                std::string(kase.domain.what),
                            cellOf(3));
          }
          p.upper = *row->upper;
        }
        // Checked after each row, so a file's row must hold the value of every line in that file,
        // even one whose own row follows. As the bounds held the value before this row, a failure
        // comes from this row, and the cell named is the one that caused it.
        if (!(p.lower <= p.value && p.value <= p.upper)) {
          throw RuleError("the bounds " + rangeText(p.lower, p.upper) + whose + " leave out the value " +
                              numberToText(p.value) + " of " + displayName(lines.path) + ":" +
                              std::to_string(p.line + 1) +
                              ", where PEST++ starts: widen them, or change the value first",
                          cellOf(row->lower && !(p.lower <= p.value) ? 2 : 3));
        }
      }
      if (p.land != 0 && role[p.land] == 1) p.transform = Transform::kFixed;
      // Equal bounds that hold the value must both be the value, so nothing is left to adjust.
      if (p.lower == p.upper) p.transform = Transform::kFixed;
      parameters.push_back(std::move(p));
    }
    // Tied lines follow their parent's, which must not carry them out of
    // their own bounds: the parent's bounds narrowed to what keeps each.
    if (!kase.perLand) continue;
    // Runs once all the file's lines are in the vector, since a parent may have a higher number
    // than its child. Nothing is added during the loop, so the references into the vector stay
    // valid.
    for (std::size_t land = 1; land <= lands; ++land) {
      if (role[land] != 2) continue;
      Parameter& child = parameters[first + land - 1];
      Parameter& parent = parameters[first + parentOf[land] - 1];
      if (parent.transform == Transform::kFixed) continue;  // its bounds hold it: tie to a fixed value
      // The ratio divides by the parent's value, so 0 has to be refused first.
      if (parent.value == 0) {
        throw RuleError("--tie " + std::to_string(land) + "=" + std::to_string(parentOf[land]) +
                            ": the line of land unit " + std::to_string(parentOf[land]) +
                            " is 0, so no ratio keeps land unit " + std::to_string(land) +
                            "'s line to it: tie it to another, or fix it",
                        Where{lines.path, parent.line + 1});
      }
      child.transform = Transform::kTied;
      child.parent = parent.name;
      const double ratio = child.value / parent.value;
      if (ratio == 0) continue;  // a line of 0 stays 0 whatever its parent's
      // The child's bounds in the parent's terms. A child of 0.2 under a parent of 0.4 has the
      // ratio 0.5; if its upper bound is 0.3, the parent may rise to 0.6. A negative ratio swaps
      // the ends: at -2, child bounds of [-4, 6] become [-3, 2] for the parent.
      double low = (ratio > 0 ? child.lower : child.upper) / ratio;
      double high = (ratio > 0 ? child.upper : child.lower) / ratio;
      // As in lineRange, rounding may carry the product just past the child's bound, so each end
      // steps inward until the product is within.
      while (std::isfinite(low) && !(low * ratio >= child.lower && low * ratio <= child.upper)) {
        low = std::nextafter(low, kInfinity);
      }
      while (std::isfinite(high) && !(high * ratio >= child.lower && high * ratio <= child.upper)) {
        high = std::nextafter(high, -kInfinity);
      }
      // The bounds only ever narrow here, so several children of one parent add up to the tightest
      // range. Taking the parent's value into account stops the inward steps from pushing a bound
      // past the value PEST++ starts from.
      parent.lower = std::max(parent.lower, std::min(low, parent.value));
      parent.upper = std::min(parent.upper, std::max(high, parent.value));
    }
  }
  if (bounds != nullptr) {
    for (const BoundsRow& row : bounds->rows) {
      // The search is by address, so it finds this very row. A row for a parameter or file key
      // outside the chosen files is refused too, as no parameter took it up.
      if (std::find(used.begin(), used.end(), &row) != used.end()) continue;
      throw RuleError(quoted(row.target) +
                          " is no parameter of this case: a row names a parameter (such as " +
                          (parameters.empty() ? std::string("lkp_1") : parameters.front().name) +
                          ") or the key of a parameter file the case takes (--parameters)",
                      Where{bounds->path, row.line, 1});
    }
  }
  return parameters;
}

std::string composeTemplate(const LineList& file, ParameterFileId id,
                            const std::vector<Parameter>& parameters) {
  // Maps line numbers to this file's parameters alone. The pointers lead into the caller's vector,
  // which stays unchanged during the call.
  std::map<std::size_t, const Parameter*> byLine;
  for (const Parameter& p : parameters) {
    if (p.file == id) byLine[p.line] = &p;
  }
  // The marker: a character that no line kept as it is holds.
  char marker = 0;
  for (const char candidate : std::string_view("~$@%^|")) {
    bool free = true;
    for (std::size_t k = 0; k < file.lines.size() && free; ++k) {
      // Lines that become fields are passed over, because their text doesn't reach the template.
      // With a "~" on a kept line and no "$" on one, the marker is "$".
      if (byLine.count(k) == 0 && file.lines[k].find(candidate) != std::string_view::npos) free = false;
    }
    if (free) {
      marker = candidate;
      break;
    }
  }
  if (marker == 0) {
    throw RuleError("holds each of ~ $ @ % ^ | on a line the run does not use, so that no "
                    "character is left to mark PEST++'s fields: remove those lines",
                    Where{file.path});
  }
  std::string out = "ptf ";
  out += marker;
  out += '\n';
  for (std::size_t k = 0; k < file.lines.size(); ++k) {
    const auto it = byLine.find(k);
    // Kept lines, among them a per-land file's scalar, are copied as they are, so every line keeps
    // its number in the file PEST++ makes.
    if (it == byLine.end()) {
      out += file.lines[k];
    } else {
      const std::string& name = it->second->name;
      out += marker;
      out += name;
      // Pads the name so that the field with both markers is exactly kFieldWidth wide: "lkp_1"
      // gets 24 - 2 - 5 = 17 spaces. The subtraction is unsigned, so a name must not be longer
      // than kLongestParameterName.
      out.append(kFieldWidth - 2 - name.size(), ' ');
      out += marker;
    }
    out += '\n';
  }
  return out;
}

}  // namespace cropzone::pest
