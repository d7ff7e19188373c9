// What a scenario tag may hold: the rule that the command line checks when
// it takes the tag and the input and output names rely on, below both.
#pragma once

#include <string>
#include <string_view>

#include "errors.h"
#include "platform/platform.h"

namespace cropzone {

// Why `tag` cannot be a scenario tag, or "" when it can. The tag becomes part
// of every file name, so a "/" in it (on Windows also a backslash or a drive
// colon) would read and write files outside the working directory:
// "the scenario tag must not contain "/": "../S1"".
inline std::string tagProblem(std::string_view tag) {
  const std::size_t at = tag.find_first_of(platform::kTagForbidden);
  if (at == std::string_view::npos) return {};
  return "the scenario tag must not contain " + quoted(tag.substr(at, 1)) + ": " + quoted(tag);
}

}  // namespace cropzone
