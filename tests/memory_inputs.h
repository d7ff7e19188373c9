// Inputs built in memory for unit tests.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "buffer.h"
#include "inputs/files.h"

namespace cropzone::testing {

// A line list holding `text`, as if read from the file `path`.
inline LineList lineList(const std::string& path, std::string_view text) {
  LineList list{path, allocateBuffer(text.size()), {}};
  std::memcpy(list.bytes.data.get(), text.data(), text.size());
  list.bytes.size = text.size();
  list.lines = splitLines(list.bytes.view());
  return list;
}

}  // namespace cropzone::testing
