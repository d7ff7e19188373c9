// The platform unit's own logic: the vectorised separator count against the
// byte-wise one, and memory blocks that grow without losing their contents.
// Files are tested through the inputs and outputs that use them.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace cropzone::platform {
namespace {

TEST(Separators, CountsAtTheEdgesOfEveryBlock) {
  struct Case {
    const char* name;
    std::string text;
    Separators expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"one comma", ",", {1, 0, 0, 0}},
      {"CR LF at the very start", "\r\n", {0, 1, 1, 1}},
      {"LF CR is no pair", "\n\r", {0, 1, 1, 0}},
      // Byte 16 is the first of a second block, which looks back at byte 15.
      {"CR LF across a block edge", std::string(15, 'x') + "\r\n" + std::string(20, 'x'),
       {0, 1, 1, 1}},
      {"CR LF in the tail after the blocks", std::string(33, 'x') + "\r\n", {0, 1, 1, 1}},
      // 255 rounds of 16 bytes fill the byte counters; the next must not wrap.
      {"more commas than a byte counter holds", std::string(16 * 300, ','),
       {16 * 300, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(countSeparators(c.text), c.expected);
    EXPECT_EQ(countSeparatorsBytewise(c.text), c.expected);
  }
}

TEST(Separators, VectorisedAgreesWithBytewiseOnRandomTexts) {
  std::mt19937_64 random(20261215);
  const char alphabet[] = {',', '\n', '\r', '0', '.', ' '};
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 200, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    // Every offset into the text, so that blocks start everywhere.
    const std::size_t offset = random() % (text.size() + 1);
    const std::string_view view = std::string_view(text).substr(offset);
    ASSERT_EQ(countSeparators(view), countSeparatorsBytewise(view)) << round;
  }
}

TEST(Pages, GrowingKeepsTheContents) {
  constexpr std::size_t kSmall = 4 * kPageSize, kLarge = 1024 * kPageSize;
  auto* data = static_cast<unsigned char*>(mapPages(kSmall));
  for (std::size_t i = 0; i < kSmall; ++i) data[i] = static_cast<unsigned char>(i * 7);
  data = static_cast<unsigned char*>(remapPages(data, kSmall, kLarge));
  for (std::size_t i = 0; i < kSmall; ++i) {
    ASSERT_EQ(data[i], static_cast<unsigned char>(i * 7)) << i;
  }
  data[kLarge - 1] = 1;  // the new pages can be written
  unmapPages(data, kLarge);
}

}  // namespace
}  // namespace cropzone::platform
