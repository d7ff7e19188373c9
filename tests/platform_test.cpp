// The platform unit's own logic: the vectorised separator count against the
// byte-wise one, memory blocks that grow without losing their contents, and
// how a file is put under a name that may be taken, and put back, on this
// system. Reading and writing files are tested through the inputs and
// outputs that use them.
#include "platform/platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "file_set/file_set.h"
#include "test_support.h"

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

// ------------------------------------------------------------ placing files

namespace fs = std::filesystem;
using cropzone::testing::readFile;
using cropzone::testing::snapshot;
using cropzone::testing::writeFile;

class Placing : public cropzone::testing::InTempDir {};

TEST_F(Placing, FreeNameIsTakenAndGivenBack) {
  writeFile(dir_.path, ".cz-new", "new");
  ASSERT_EQ(placeFile(".cz-new", "out.ts", "out.ts"), Placed::kNew);
  EXPECT_EQ(readFile(dir_.path / "out.ts"), "new");
  EXPECT_FALSE(fs::exists(dir_.path / ".cz-new"));
  unplaceFile(".cz-new", "out.ts", Placed::kNew);
  EXPECT_TRUE(snapshot(dir_.path).empty());
}

// Where the system keeps the file it replaces, the earlier file ends up under
// the temporary name, as an exchange of the two names leaves it, and putting
// back restores it; elsewhere the earlier file is gone.
TEST_F(Placing, TakenNameIsReplacedAndPutBackWhereTheSystemKeepsTheEarlierFile) {
  writeFile(dir_.path, "out.ts", "earlier");
  writeFile(dir_.path, ".cz-new", "new");
  const Placed how = placeFile(".cz-new", "out.ts", "out.ts");
  EXPECT_EQ(readFile(dir_.path / "out.ts"), "new");
  if (!kKeepsReplacedFiles) {
    EXPECT_EQ(how, Placed::kReplaced);
    EXPECT_EQ(snapshot(dir_.path).size(), 1u);
    return;
  }
  ASSERT_EQ(how, Placed::kSwapped);
  EXPECT_EQ(readFile(dir_.path / ".cz-new"), "earlier");
  EXPECT_EQ(snapshot(dir_.path).size(), 2u) << "no third name is left beside the two";
  unplaceFile(".cz-new", "out.ts", how);
  EXPECT_EQ(readFile(dir_.path / "out.ts"), "earlier");
  removeFile(".cz-new");
  EXPECT_EQ(snapshot(dir_.path).size(), 1u);
}

// What the file set relies on to keep an output's other names: the link
// count of a file with two names, and where a symbolic link leads.
TEST_F(Placing, StatusTellsHardLinksAndSymbolicLinks) {
  writeFile(dir_.path, "real.ts", "earlier");
  EXPECT_EQ(fileStatus("real.ts").kind, FileStatus::Kind::kRegular);
  EXPECT_EQ(fileStatus("real.ts").links, 1u);
  EXPECT_EQ(fileStatus("missing.ts").kind, FileStatus::Kind::kMissing);
  fs::create_directory(dir_.path / "dir");
  EXPECT_EQ(fileStatus("dir").kind, FileStatus::Kind::kDirectory);
  fs::create_hard_link(dir_.path / "real.ts", dir_.path / "other-name.txt");
  EXPECT_EQ(fileStatus("real.ts").links, 2u);

  std::error_code error;
  fs::create_symlink("real.ts", dir_.path / "link.ts", error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  EXPECT_EQ(fileStatus("link.ts").kind, FileStatus::Kind::kSymbolicLink);
  const std::vector<std::string> chain = symbolicLinkChain("link.ts", "link.ts");
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain.front(), "link.ts");
  EXPECT_TRUE(fs::equivalent(chain.back(), dir_.path / "real.ts")) << chain.back();
  EXPECT_EQ(symbolicLinkChain("real.ts", "real.ts"), std::vector<std::string>{"real.ts"});
}

// An output with a second name is rewritten where it is, so that both names
// see the new text; an output that is a symbolic link stays one, and the
// file it leads to is replaced.
TEST_F(Placing, FileSetKeepsHardLinksAndSymbolicLinks) {
  writeFile(dir_.path, "linked.ts", "earlier");
  fs::create_hard_link(dir_.path / "linked.ts", dir_.path / "second-name.txt");
  writeFile(dir_.path, "real.ts", "earlier");
  std::error_code error;
  fs::create_symlink("real.ts", dir_.path / "link.ts", error);
  const bool symbolic = !error;
  std::vector<FileGroup> groups = {
      {{"linked.ts"}, [](GroupText& text) { text.heads.assign(1, "new linked"); }}};
  if (symbolic) {
    groups.push_back({{"link.ts"}, [](GroupText& text) { text.heads.assign(1, "new real"); }});
  }
  writeFileSet(groups);
  EXPECT_EQ(readFile(dir_.path / "linked.ts"), "new linked");
  EXPECT_EQ(readFile(dir_.path / "second-name.txt"), "new linked");
  EXPECT_EQ(fileStatus("linked.ts").links, 2u);
  if (!symbolic) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  EXPECT_EQ(fileStatus("link.ts").kind, FileStatus::Kind::kSymbolicLink);
  EXPECT_EQ(readFile(dir_.path / "real.ts"), "new real");
  EXPECT_EQ(snapshot(dir_.path).size(), 4u) << "no temporary file is left";
}

// On Windows a program that holds an output open without sharing it (a
// spreadsheet, a model run) keeps it from being replaced: the set is refused
// before anything is written, naming that file.
TEST_F(Placing, OutputHeldOpenByAnotherProgramStopsTheSetUnchanged) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX systems do not lock a file that another program holds open";
#else
  const std::vector<std::string> names = {"a.ts", "b.ts", "c.ts"};
  for (const std::string& name : names) writeFile(dir_.path, name, "earlier " + name);
  const HANDLE held = CreateFileW((dir_.path / "b.ts").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto before = snapshot(dir_.path);
  std::vector<FileGroup> groups;
  for (const std::string& name : names) {
    groups.push_back({{name}, [](GroupText& text) { text.heads.assign(1, "new"); }});
  }
  try {
    writeFileSet(groups);
    ADD_FAILURE() << "the set was written over a file held open";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path, "b.ts");
    EXPECT_EQ(e.errorNumber, ERROR_SHARING_VIOLATION);
  }
  CloseHandle(held);
  EXPECT_EQ(snapshot(dir_.path), before);
#endif
}

}  // namespace
}  // namespace cropzone::platform
