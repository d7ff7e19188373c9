// Faults injected into whole runs of the program: inputs it cannot read,
// output names it cannot take, a directory or a disk it cannot write, a kill
// in the middle of writing, a hostile argument. A failed run must end with
// exit status 1 and one line naming the file and the OS error, and leave
// every file that existed before it byte-identical, with no temporary file
// behind.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// A valid scenario of `periods` stress periods and `lands` land units, with
// values that vary from cell to cell.
void writeGeneratedScenario(const fs::path& dir, const std::string& tag, std::size_t periods,
                            std::size_t lands) {
  static const char* const kValues[] = {"0.5", "1.25", "3", "10.0", "7.75", "0.1", "2.5e-1"};
  auto value = [](std::size_t a, std::size_t b) { return kValues[(a * 31 + b * 17) % 7]; };
  const char* const keys[] = {"leakage_props",    "runoff_factors",        "infil_props-irr",
                              "infil_props-semi", "infil_max_factors-irr", "infil_max_factors-semi",
                              "et_factor"};
  std::size_t seed = 0;
  for (const char* key : keys) {
    std::string lines = "1.0\n";
    for (std::size_t j = 0; j < lands; ++j) lines += std::string(j % 3 ? "0.25" : "0.5") + "\n";
    writeFile(dir, std::string("input-cropzones-") + key + ".dat", lines);
  }
  writeFile(dir, "input-cropzones-ss_factors.dat", "0.5\n0.5\n1.0\n");
  writeFile(dir, "input-cropzones-leakage_distribution.dat", "0.25\n");
  std::string season;
  for (std::size_t p = 0; p < periods; ++p) season += p % 4 == 3 ? "0\n" : "1\n";
  writeFile(dir, "input-cropzones-irr_season-" + tag + ".dat", season);
  for (const char* dataset : {"diversion", "et-irr", "et-semi", "ppt-irr", "ppt-semi", "soil-irr",
                              "soil-semi", "muni_supply-semi"}) {
    ++seed;
    std::string table;
    table.reserve(periods * (lands + 1) * 6);
    for (std::size_t p = 0; p < periods; ++p) {
      table += std::to_string(p * 30);
      for (std::size_t j = 0; j < lands; ++j) {
        table += ',';
        table += value(p + seed, j);
      }
      table += '\n';
    }
    writeFile(dir, "input-cropzones-" + std::string(dataset) + "-" + tag + ".csv", table);
  }
}

// Runs the program as an ordinary user, for faults that root would not
// meet since it ignores file permissions.
struct Unprivileged {
  std::vector<std::string> prefix;  // empty when the tests already run unprivileged
  std::string skipReason;           // set when no ordinary user can be had
};

Unprivileged unprivileged(const fs::path& probeDir) {
  if (geteuid() != 0) return {};
  const std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  // The probe: run without a scenario tag, the program must end with its
  // usage status, which shows that user 65534 can start it at all.
  const RunResult probe = runProgram(probeDir, {}, prefix);
  if (probe.exitStatus != 2) {
    return {{},
            "cannot run the program as user 65534 with setpriv (exit status " +
                std::to_string(probe.exitStatus) + ": " + probe.err + ")"};
  }
  return {prefix, ""};
}

// Gives `path` to user 65534 (when the tests run as root) with `mode`.
void handToUnprivileged(const fs::path& path, fs::perms mode) {
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << std::strerror(errno);
  }
  fs::permissions(path, mode);
}

// Moves this test process, once, into a mount namespace of its own: mounts
// made by a test are then seen by the program it starts and by nothing else,
// and go when the process ends. Empty on success, else why it cannot be done.
std::string enterPrivateMounts() {
  static const std::string reason = []() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) {
      return std::string("cannot make a mount namespace (unshare: ") + std::strerror(errno) + ")";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return "";
  }();
  return reason;
}

// A mount made by a test, undone when the test ends.
struct Mount {
  fs::path at;
  ~Mount() { umount2(at.c_str(), MNT_DETACH); }
};

// Fills the file system of `dir` with one file until `leaveFree` bytes (or
// fewer) are left.
void fillDisk(const fs::path& dir, std::size_t leaveFree) {
  const fs::path filler = dir / "filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string chunk(1 << 16, 'f');
  off_t size = 0;
  for (;;) {
    const ssize_t n = write(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    size += n;
  }
  ASSERT_EQ(errno, ENOSPC);
  const off_t free = static_cast<off_t>(leaveFree);
  ASSERT_EQ(ftruncate(fd, size > free ? size - free : 0), 0);
  close(fd);
}

// ----------------------------------------------------------------------------
// Inputs that cannot be read.

TEST(Faults, InputThatIsADirectoryEndsTheRunUntouched) {
  for (const std::string name :
       {"input-cropzones-et_factor.dat", "input-cropzones-irr_season-T.dat",
        "input-cropzones-soil-semi-T.csv"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    writeScenario(dir.path, workedExample(kTag));
    writeEarlierOutputs(dir.path, kTag);
    fs::remove(dir.path / name);
    fs::create_directory(dir.path / name);
    const auto before = snapshot(dir.path);
    expectFailedAndUntouched(runProgram(dir.path, {kTag}),
                             name + ": Cannot open file: Is a directory (errno 21)", before,
                             dir.path);
  }
}

TEST(Faults, InputWithoutReadPermissionEndsTheRunUntouched) {
  TempDir dir;
  const Unprivileged user = unprivileged(dir.path);
  if (!user.skipReason.empty()) GTEST_SKIP() << user.skipReason;
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  // The user may write the directory: the unreadable file is the only fault.
  handToUnprivileged(dir.path, fs::perms::owner_all);
  const std::string name = "input-cropzones-ppt-semi-T.csv";
  fs::permissions(dir.path / name, fs::perms::owner_write);  // and the file stays root's
  const auto before = snapshot(dir.path);
  expectFailedAndUntouched(runProgram(dir.path, {kTag}, user.prefix),
                           name + ": Cannot open file: Permission denied (errno 13)", before,
                           dir.path);
}

// An input that is no regular file is refused before it is opened: a FIFO
// that no program writes would keep the run waiting for ever, a device such
// as /dev/zero would be read without end. Whichever program reads it: a
// stress table, cropzone-report's --tdis, cropzone-mf6's --cells.
TEST(Faults, InputThatIsNoRegularFileIsRefusedUnread) {
  const std::string refusal = ", not a regular file: an input is read whole from a regular file; "
                              "copy it into one)";
  struct Case {
    const char* what;
    std::string name;
    bool fifo;  // else a link to /dev/null, a device that reads as empty
    std::function<RunResult(const fs::path& dir, const std::vector<std::string>& prefix)> run;
    std::string program;
  };
  const Case cases[] = {
      {"a FIFO as a stress table", "input-cropzones-soil-irr-T.csv", true,
       [](const fs::path& dir, const std::vector<std::string>& prefix) {
         return runProgram(dir, {kTag}, prefix);
       },
       "cropzone-ts"},
      {"a device as a stress table", "input-cropzones-et-semi-T.csv", false,
       [](const fs::path& dir, const std::vector<std::string>& prefix) {
         return runProgram(dir, {kTag}, prefix);
       },
       "cropzone-ts"},
      {"a FIFO as --tdis", "model.tdis", true,
       [](const fs::path& dir, const std::vector<std::string>& prefix) {
         return runReport(dir, {"--tdis", "model.tdis", kTag}, prefix);
       },
       "cropzone-report"},
      {"a device as --cells", "cells.csv", false,
       [](const fs::path& dir, const std::vector<std::string>& prefix) {
         return runModelProgram(dir, {"--cells", "cells.csv", kTag}, prefix);
       },
       "cropzone-mf6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeScenario(dir.path, workedExample(kTag));
    fs::remove(dir.path / c.name);
    if (c.fifo) {
      ASSERT_EQ(mkfifo((dir.path / c.name).c_str(), 0644), 0) << std::strerror(errno);
    } else {
      fs::create_symlink("/dev/null", dir.path / c.name);
    }
    const auto before = snapshot(dir.path);
    // A program that waited for the FIFO would be ended, and fail here.
    const RunResult result = c.run(dir.path, {"timeout", "60"});
    expectFailedAndUntouched(result,
                             c.name + ": Cannot open file (it is " +
                                 (c.fifo ? "a FIFO (named pipe)" : "a device") + refusal,
                             before, dir.path, c.program);
  }
}

// ----------------------------------------------------------------------------
// Outputs that cannot be written.

TEST(Faults, OutputNameTakenByADirectoryChangesNothing) {
  // Each name in turn, the first and the last included: the directory is
  // found before any file is replaced.
  for (const std::string& taken : outputNames(kTag)) {
    SCOPED_TRACE(taken);
    TempDir dir;
    writeScenario(dir.path, workedExample(kTag));
    writeEarlierOutputs(dir.path, kTag);
    fs::remove(dir.path / taken);
    fs::create_directory(dir.path / taken);
    writeFile(dir.path / taken, "inside", "kept\n");
    const auto before = snapshot(dir.path);
    expectFailedAndUntouched(runProgram(dir.path, {kTag}),
                             taken + ": Cannot write file: Is a directory (errno 21)", before,
                             dir.path);
    EXPECT_EQ(readFile(dir.path / taken / "inside"), "kept\n");
  }
}

TEST(Faults, ReadOnlyWorkingDirectoryChangesNothing) {
  TempDir dir;
  const Unprivileged user = unprivileged(dir.path);
  if (!user.skipReason.empty()) GTEST_SKIP() << user.skipReason;
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  handToUnprivileged(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  const auto before = snapshot(dir.path);
  expectFailedAndUntouched(
      runProgram(dir.path, {kTag}, user.prefix),
      outputNames(kTag)[0] + ": Cannot write file: Permission denied (errno 13)", before, dir.path);
}

// A directory its owner may write but not read (mode 0333) cannot be
// locked: every program that writes there refuses, rather than write
// unlocked (two runs of one tag would then leave a mixed set).
TEST(Faults, DirectoryThatCannotBeReadIsNotWrittenUnlocked) {
  TempDir dir;
  const Unprivileged user = unprivileged(dir.path);
  if (!user.skipReason.empty()) GTEST_SKIP() << user.skipReason;
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  for (const std::string& name : outputNames(kTag)) {
    handToUnprivileged(dir.path / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  const auto before = snapshot(dir.path);
  handToUnprivileged(dir.path, fs::perms::owner_write | fs::perms::owner_exec);
  const RunResult run = runProgram(dir.path, {kTag}, user.prefix);
  const RunResult report = runReport(dir.path, {kTag}, user.prefix);
  fs::permissions(dir.path, fs::perms::owner_all);  // to be looked at again
  const std::string message =
      utf8Directory(dir.path) +
      ": Cannot lock directory: Permission denied (errno 13) (a program that writes here locks "
      "the directory, so that two runs take turns, and must read it for that: allow reading it "
      "(chmod u+r), or run elsewhere)";
  expectFailedAndUntouched(run, message, before, dir.path);
  expectFailedAndUntouched(report, message, before, dir.path, "cropzone-report");
}

TEST(Faults, OutputThatCannotBeReplacedPutsBackTheOthers) {
  // In a sticky directory a user may replace only their own files. With one
  // earlier output owned by someone else, the renames fail at that file: the
  // files already put in place must be put back.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to two other users";
  if (!cropzone::platform::kKeepsReplacedFiles) {
    GTEST_SKIP() << "this build replaces outputs with rename(), which cannot put back the ones "
                    "already replaced";
  }
  for (const std::size_t foreign : {std::size_t{0}, std::size_t{4}, std::size_t{7}}) {
    const std::string name = outputNames(kTag)[foreign];
    SCOPED_TRACE(name);
    TempDir dir;
    const Unprivileged user = unprivileged(dir.path);
    if (!user.skipReason.empty()) GTEST_SKIP() << user.skipReason;
    writeScenario(dir.path, workedExample(kTag));
    writeEarlierOutputs(dir.path, kTag);
    for (const std::string& output : outputNames(kTag)) {
      const uid_t owner = output == name ? 65533 : 65534;
      ASSERT_EQ(chown((dir.path / output).c_str(), owner, owner), 0) << std::strerror(errno);
    }
    // Writable by everyone, so that it passes the check made before writing
    // (a file the user may not write is refused there) and fails only when
    // it is to be replaced.
    fs::permissions(dir.path / name, fs::perms::all & ~fs::perms::owner_exec &
                                         ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(dir.path, fs::perms::all | fs::perms::sticky_bit);
    const auto before = snapshot(dir.path);
    expectFailedAndUntouched(runProgram(dir.path, {kTag}, user.prefix),
                             name + ": Cannot write file: Operation not permitted (errno 1)",
                             before, dir.path);
  }
}

TEST(Faults, ReadOnlyFileSystemChangesNothing) {
  if (const std::string reason = enterPrivateMounts(); !reason.empty()) GTEST_SKIP() << reason;
  TempDir temp;
  const fs::path dir = temp.path / "ro";
  fs::create_directory(dir);
  writeScenario(dir, workedExample(kTag));
  writeEarlierOutputs(dir, kTag);
  if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount a directory: " << std::strerror(errno);
  }
  const Mount bound{dir};
  ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const auto before = snapshot(dir);
  expectFailedAndUntouched(
      runProgram(dir, {kTag}),
      outputNames(kTag)[0] + ": Cannot write file: Read-only file system (errno 30)", before, dir);
}

TEST(Faults, FullDiskChangesNothing) {
  if (const std::string reason = enterPrivateMounts(); !reason.empty()) GTEST_SKIP() << reason;
  // Out of blocks before the first write and in the middle of the writes,
  // and out of inodes for the first and for the fourth temporary file.
  struct Case {
    const char* name;
    std::size_t freeBytes;  // left free by a filler file; ignored when inodes are short
    int freeInodes;         // -1: as many as the disk has
    int failingFile;        // the output named in the error, -1 when it may be any
    bool firstFits;         // the first output is written before the disk is full
  };
  const Case cases[] = {
      {"no block free", 0, -1, -1, false},
      {"blocks for some files", 96 << 10, -1, -1, true},
      {"no inode free", 0, 0, 0, false},
      // The temporary files are made in order, all before the first is written.
      {"inodes for three files", 0, 3, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path dir = temp.path / "disk";
    fs::create_directory(dir);
    if (mount("cropzone-test", dir.c_str(), "tmpfs", 0, "size=8m") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
    }
    const Mount disk{dir};
    // About 60 kB for each of the eight outputs.
    writeGeneratedScenario(dir, kTag, 300, 20);
    writeEarlierOutputs(dir, kTag);
    if (c.freeInodes < 0) {
      fillDisk(dir, c.freeBytes);
    } else {
      struct statvfs info {};
      ASSERT_EQ(statvfs(dir.c_str(), &info), 0);
      const auto used = info.f_files - info.f_ffree;
      const std::string options =
          "nr_inodes=" + std::to_string(used + static_cast<unsigned>(c.freeInodes));
      ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, options.c_str()), 0)
          << std::strerror(errno);
    }
    const auto before = snapshot(dir);
    const RunResult result = runProgram(dir, {kTag});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // Which file meets the full disk depends on the file system's block
    // accounting; the line must name one of the eight and the OS error.
    EXPECT_THAT(result.err,
                MatchesRegex("cropzone-ts: error: (mf6|dummy)-T-[a-z_-]+\\.(ts|txt): "
                             "Cannot write file: No space left on device \\(errno 28\\)\n"));
    if (c.firstFits) {
      EXPECT_THAT(result.err, Not(HasSubstr(outputNames(kTag)[0])));
    }
    if (c.failingFile >= 0) {
      EXPECT_EQ(result.err, "cropzone-ts: error: " +
                                outputNames(kTag)[static_cast<std::size_t>(c.failingFile)] +
                                ": Cannot write file: No space left on device (errno 28)\n");
    }
    EXPECT_EQ(snapshot(dir), before);
  }
}

// The inode number of `file`, 0 when it is missing.
ino_t inodeOf(const fs::path& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// ----------------------------------------------------------------------------
// What an output name stands for: a link, a name of another file, a long
// name, a name in a directory that takes no new files.

// The outputs the worked example gives, from a run in a plain directory.
std::map<std::string, std::string> expectedOutputs(const std::string& tag) {
  TempDir plain;
  writeScenario(plain.path, workedExample(tag));
  const RunResult result = runProgram(plain.path, {tag});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return readOutputs(plain.path, tag);
}

// Names in `dir` that look like a run's temporary files.
std::vector<std::string> temporariesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".cz-")) names.push_back(name);
  }
  return names;
}

TEST(OutputNames, SymbolicLinkIsWrittenThroughAndStays) {
  const auto expected = expectedOutputs(kTag);
  TempDir dir;
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  const std::vector<std::string> names = outputNames(kTag);
  // One output links into another directory, one links to a file not made
  // yet, one links to a link.
  fs::create_directory(dir.path / "store");
  writeFile(dir.path / "store", "leakage.ts", "earlier\n");
  fs::remove(dir.path / names[2]);
  fs::create_symlink("store/leakage.ts", dir.path / names[2]);
  fs::remove(dir.path / names[4]);
  fs::create_symlink("store/not-yet.ts", dir.path / names[4]);
  fs::remove(dir.path / names[6]);
  fs::create_symlink("chained.ts", dir.path / names[6]);
  fs::create_symlink("store/chained.ts", dir.path / "chained.ts");

  const RunResult result = runProgram(dir.path, {kTag});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(fs::read_symlink(dir.path / names[2]), "store/leakage.ts");
  EXPECT_EQ(fs::read_symlink(dir.path / names[4]), "store/not-yet.ts");
  EXPECT_EQ(fs::read_symlink(dir.path / names[6]), "chained.ts");
  EXPECT_EQ(fs::read_symlink(dir.path / "chained.ts"), "store/chained.ts");
  EXPECT_EQ(readFile(dir.path / "store/leakage.ts"), expected.at(names[2]));
  EXPECT_EQ(readFile(dir.path / "store/not-yet.ts"), expected.at(names[4]));
  EXPECT_EQ(readFile(dir.path / "store/chained.ts"), expected.at(names[6]));
  EXPECT_EQ(readFile(dir.path / names[0]), expected.at(names[0]));
  EXPECT_TRUE(temporariesIn(dir.path).empty());
  EXPECT_TRUE(temporariesIn(dir.path / "store").empty());
}

// Two outputs that lead to one file would leave one text where the set
// promises two (the dummy series in the infiltration file): refused before
// anything is written, whichever way a link goes, a hard link too.
TEST(OutputNames, TwoOutputsThatLeadToOneFileAreRefused) {
  const std::vector<std::string> names = outputNames(kTag);
  const std::string& infiltration = names[4];
  const std::string& dummy = names[6];  // written after it, and the one reported
  const std::string shared = ": Cannot write file (it and " + infiltration +
                             ", both outputs of this run, ";
  const std::string byLink = shared +
                             "lead to one file through a symbolic link: each output needs a file "
                             "of its own; remove the link)";
  struct Shape {
    const char* what;
    std::function<void(const fs::path& dir)> make;
    std::string message;
  };
  const Shape shapes[] = {
      {"a link from the dummy name to the other",
       [&](const fs::path& dir) { fs::create_symlink(infiltration, dir / dummy); }, dummy + byLink},
      {"a link from the other name to the dummy one",
       [&](const fs::path& dir) {
         fs::remove(dir / infiltration);
         fs::create_symlink(dummy, dir / infiltration);
         writeFile(dir, dummy, earlierContent(dummy));
       },
       dummy + byLink},
      {"a hard link",
       [&](const fs::path& dir) { fs::create_hard_link(dir / infiltration, dir / dummy); },
       dummy + shared +
           "are hard links of one file: each output needs a file of its own; remove one of the "
           "two names)"},
      {"two links to one new file, spelt two ways",
       [&](const fs::path& dir) {
         fs::remove(dir / infiltration);
         fs::create_directory(dir / "store");
         fs::create_symlink("store/new.ts", dir / infiltration);
         fs::create_symlink(fs::canonical(dir) / "store" / "new.ts", dir / dummy);
       },
       dummy + byLink},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    TempDir dir;
    writeScenario(dir.path, workedExample(kTag));
    writeEarlierOutputs(dir.path, kTag);
    fs::remove(dir.path / dummy);
    shape.make(dir.path);
    const auto before = snapshot(dir.path);
    expectFailedAndUntouched(runProgram(dir.path, {kTag}), shape.message, before, dir.path);
  }
}

TEST(OutputNames, HardLinkedOutputIsRewrittenForEveryName) {
  const auto expected = expectedOutputs(kTag);
  TempDir dir;
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  const std::string name = outputNames(kTag)[1];
  fs::create_hard_link(dir.path / name, dir.path / "pumping-semi-latest.ts");
  const ino_t inode = inodeOf(dir.path / name);

  const RunResult result = runProgram(dir.path, {kTag});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(inodeOf(dir.path / name), inode) << "the file keeps its other name";
  EXPECT_EQ(readFile(dir.path / name), expected.at(name));
  EXPECT_EQ(readFile(dir.path / "pumping-semi-latest.ts"), expected.at(name));
  EXPECT_EQ(readOutputs(dir.path, kTag), expected);
  EXPECT_TRUE(temporariesIn(dir.path).empty());
}

// The longest tag whose names are all legal (255 bytes for the longest
// output name) works: the temporary names do not grow with it.
TEST(OutputNames, LongestLegalTagWorks) {
  std::size_t longestWithoutTag = 0;
  for (const std::string& name : outputNames("")) longestWithoutTag = std::max(longestWithoutTag, name.size());
  const std::string tag(255 - longestWithoutTag, 't');
  TempDir dir;
  writeScenario(dir.path, workedExample(tag));
  const RunResult result = runProgram(dir.path, {tag});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::size_t longest = 0;
  for (const std::string& name : outputNames(tag)) {
    EXPECT_TRUE(fs::exists(dir.path / name));
    longest = std::max(longest, name.size());
  }
  EXPECT_EQ(longest, 255u);
}

// A directory this user may not add files to, holding outputs the user may
// write: the outputs are rewritten where they are, as an overwrite would.
TEST(OutputNames, DirectoryThatTakesNoNewFilesIsWrittenInPlace) {
  TempDir dir;
  const Unprivileged user = unprivileged(dir.path);
  if (!user.skipReason.empty()) GTEST_SKIP() << user.skipReason;
  const auto expected = expectedOutputs(kTag);
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  for (const std::string& name : outputNames(kTag)) {
    handToUnprivileged(dir.path / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  handToUnprivileged(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  const ino_t inode = inodeOf(dir.path / outputNames(kTag)[0]);

  const RunResult result = runProgram(dir.path, {kTag}, user.prefix);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readOutputs(dir.path, kTag), expected);
  EXPECT_EQ(inodeOf(dir.path / outputNames(kTag)[0]), inode);
}

// A run as root replaces another user's outputs with files that are still
// that user's, with the same permissions.
TEST(OutputNames, ReplacedFilesKeepOwnerGroupAndPermissions) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the outputs to another user";
  TempDir dir;
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  const std::string name = outputNames(kTag)[3];
  ASSERT_EQ(chown((dir.path / name).c_str(), 65534, 65533), 0) << std::strerror(errno);
  fs::permissions(dir.path / name, fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read);
  const RunResult result = runProgram(dir.path, {kTag});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  struct stat info {};
  ASSERT_EQ(stat((dir.path / name).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65533u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(readFile(dir.path / name), earlierContent(name));
}

// ----------------------------------------------------------------------------
// A kill in the middle of writing.

// How a started program runs: as which user (a setpriv prefix), with which
// umask, and where its standard error goes (thrown away when empty).
struct StartOptions {
  std::vector<std::string> prefix;
  mode_t umask = 022;
  fs::path errorFile;
};

// Starts the program in `dir` with its standard output thrown away; returns
// its pid. The signals that end it act as they do by default, whatever the
// test process does with them.
pid_t startProgram(const fs::path& dir, const std::string& tag, const StartOptions& options = {}) {
  std::vector<std::string> words = options.prefix;
  words.push_back(CROPZONE_TS_PATH);
  words.push_back(tag);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    umask(options.umask);
    const int null = open("/dev/null", O_RDWR);
    const int err = options.errorFile.empty()
                        ? null
                        : open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The temporary files in `dir` (names that start with ".cz-") that hold
// some of their text: every one is made before the first is written.
int countTemporaries(const fs::path& dir) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::error_code error;
    count += entry.path().filename().string().starts_with(".cz-") &&
             fs::file_size(entry.path(), error) > 0 && !error;
  }
  return count;
}

TEST(Faults, KillWhileWritingLeavesNoHalfFile) {
  // Outputs of some 3 MB each, so that writing them takes a while.
  constexpr std::size_t kPeriods = 2000, kLands = 100;
  TempDir reference;
  writeGeneratedScenario(reference.path, kTag, kPeriods, kLands);
  ASSERT_EQ(runProgram(reference.path, {kTag}).exitStatus, 0);
  const auto complete = readOutputs(reference.path, kTag);

  TempDir dir;
  writeGeneratedScenario(dir.path, kTag, kPeriods, kLands);
  const auto inputs = snapshot(dir.path);
  const fs::path first = dir.path / outputNames(kTag)[0];
  // The kill comes as soon as the run reaches a stage of its writes, whatever
  // the machine's speed: when k temporary files hold text (k = 1 to 8), or when
  // the first final name has been replaced, in the middle of the renames.
  constexpr int kFirstRename = 9;
  int killedWhileWriting = 0;
  for (int stage = 1; stage <= kFirstRename; ++stage) {
    const std::string stageName = stage == kFirstRename
                                      ? std::string("the first rename")
                                      : std::to_string(stage) + " temporary files";
    SCOPED_TRACE("kill at " + stageName);
    writeEarlierOutputs(dir.path, kTag);
    const ino_t earlierInode = inodeOf(first);
    const pid_t pid = startProgram(dir.path, kTag);
    ASSERT_GT(pid, 0);
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
      const bool reached = stage == kFirstRename ? inodeOf(first) != earlierInode
                                                 : countTemporaries(dir.path) >= stage;
      if (reached) break;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run is stuck";
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!exited) {
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    const bool killed = WIFSIGNALED(status);
    if (!killed) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    // Every final name holds the earlier file or the complete new one.
    int replaced = 0, temporaries = 0;
    for (const auto& [name, content] : snapshot(dir.path)) {
      if (inputs.contains(name)) {
        EXPECT_EQ(content, inputs.at(name)) << name;
      } else if (complete.contains(name)) {
        const bool isNew = content == complete.at(name);
        EXPECT_TRUE(isNew || content == earlierContent(name))
            << name << " holds " << content.size()
            << " bytes, neither the earlier nor the new file";
        replaced += isNew;
      } else {
        EXPECT_TRUE(name.starts_with(".cz-")) << "unexpected file " << name;
        EXPECT_TRUE(killed) << "a run that finished left " << name;
        // Left by the kill: new results are readable by others only once
        // complete (an earlier file swapped out keeps its permissions).
        bool isComplete = content.starts_with("earlier run's ");
        for (const auto& [output, text] : complete) isComplete = isComplete || content == text;
        EXPECT_TRUE(isComplete || (fs::status(dir.path / name).permissions() &
                                   (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none)
            << name << " is readable by others before it is complete";
        ++temporaries;
        fs::remove(dir.path / name);
      }
    }
    killedWhileWriting += killed;
    std::cout << "kill at " << stageName << ": " << (killed ? "killed" : "finished first") << ", "
              << replaced << " of 8 files replaced, " << temporaries << " temporary files left\n";
  }
  EXPECT_GT(killedWhileWriting, 0) << "no kill came before the run had finished";
}

// ----------------------------------------------------------------------------
// Shared directories: names that another user may have planted.

// A directory like /tmp: sticky, and every user may add files to it. Its
// parent lets every user through.
fs::path makeSharedDirectory(const TempDir& temp) {
  fs::permissions(temp.path, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  const fs::path shared = temp.path / "scratch";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  return shared;
}

TEST(SharedDirectories, LinkPlantedByAnotherUserIsNotFollowed) {
  // User 65533 plants a symbolic link in a sticky directory, on the way from
  // an output's name to a file of user 65534: as the name itself, as a
  // directory that the name's own link goes through, or as a directory on
  // the absolute path of such a link. Neither that user nor root may be
  // made to replace the file: such a link is followed only for its owner or
  // the directory's owner, as the system's protected symbolic links are,
  // wherever the system meets it. The name's own links here are root's, the
  // directory's owner's, and followed.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  struct Shape {
    const char* what;
    // Makes the links from `name` in `shared` to `victim`; returns the
    // planted link as the refusal names it ("" for the name itself).
    std::function<std::string(const fs::path& shared, const std::string& name, const fs::path& victim)>
        plant;
  };
  const Shape shapes[] = {
      {"the output's name",
       [](const fs::path& shared, const std::string& name, const fs::path& victim) {
         fs::create_symlink(victim, shared / name);
         return std::string();
       }},
      {"a directory on the way",
       [](const fs::path& shared, const std::string& name, const fs::path& victim) {
         fs::create_symlink(victim.parent_path(), shared / "d");
         fs::create_symlink("d/" + victim.filename().string(), shared / name);
         return std::string("d");
       }},
      {"a directory on an absolute path",
       [](const fs::path& shared, const std::string& name, const fs::path& victim) {
         const fs::path inner = fs::canonical(shared) / "inner";
         fs::create_directory(inner);
         fs::permissions(inner, fs::perms::all | fs::perms::sticky_bit);
         fs::create_symlink(victim.parent_path(), inner / "d");
         fs::create_symlink(inner / "d" / victim.filename(), shared / name);
         return (inner / "d").string();
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    TempDir temp;
    const fs::path shared = makeSharedDirectory(temp);
    const Unprivileged user = unprivileged(shared);
    if (!user.skipReason.empty()) GTEST_SKIP() << user.skipReason;
    writeScenario(shared, workedExample(kTag));
    // The victim's file, in a directory of the victim's.
    const fs::path home = temp.path / "home";
    fs::create_directory(home);
    handToUnprivileged(home, fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    const fs::path victim = home / "victim.txt";
    writeFile(home, "victim.txt", "the victim's own data\n");
    handToUnprivileged(victim, fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::others_read);
    const std::string name = outputNames(kTag)[0];
    const std::string planted = shape.plant(shared, name, victim);
    const fs::path plantedPath = planted.empty() ? shared / name : planted.starts_with('/') ? fs::path(planted) : shared / planted;
    ASSERT_EQ(lchown(plantedPath.c_str(), 65533, 65533), 0) << std::strerror(errno);

    const std::string refusal =
        name + ": Cannot write file (the symbolic link " + (planted.empty() ? "" : planted + " ") +
        "belongs to user 65533, in a sticky directory that others may write: such a link is "
        "followed only for its owner or the directory's owner, as the system's protected "
        "symbolic links are; remove the link, or let its owner run this)";
    for (const bool asRoot : {false, true}) {
      SCOPED_TRACE(asRoot ? "run by root" : "run by the victim's owner");
      const auto before = snapshot(shared);
      expectFailedAndUntouched(
          runProgram(shared, {kTag}, asRoot ? std::vector<std::string>{} : user.prefix), refusal,
          before, shared);
      EXPECT_EQ(readFile(victim), "the victim's own data\n");
    }

    // The same link, the running user's own, is followed.
    ASSERT_EQ(lchown(plantedPath.c_str(), 65534, 65534), 0) << std::strerror(errno);
    const RunResult result = runProgram(shared, {kTag}, user.prefix);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(shared / name));
    EXPECT_THAT(readFile(victim), HasSubstr("BEGIN attributes"));
  }
}

TEST(SharedDirectories, DevicesPipesSocketsAndDirectoriesAreNeverReplaced) {
  // `ln -s /dev/null dummy-...txt` is a common way to drop an output; a run
  // must not turn the device (here one of the test's own making) or a FIFO
  // into a plain file.
  const std::string linkFix = ", which is not replaced: remove the link or point it at a regular file)";
  struct Case {
    const char* what;
    std::string note;  // after "NAME: Cannot write file "
    std::function<bool(const fs::path& dir, const std::string& name)> make;  // false: cannot here
  };
  const auto fifo = [](const fs::path& path) { return mkfifo(path.c_str(), 0644) == 0; };
  const Case cases[] = {
      {"a FIFO under the name", "(it is a FIFO (named pipe), which is not replaced: remove it or run elsewhere)",
       [&](const fs::path& dir, const std::string& name) { return fifo(dir / name); }},
      {"a link to a FIFO", "(it is a symbolic link to a FIFO (named pipe), pipe" + linkFix,
       [&](const fs::path& dir, const std::string& name) {
         fs::create_symlink("pipe", dir / name);
         return fifo(dir / "pipe");
       }},
      {"a link to a device", "(it is a symbolic link to a device, null" + linkFix,
       [](const fs::path& dir, const std::string& name) {
         fs::create_symlink("null", dir / name);
         return mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       }},
      {"a link to a socket", "(it is a symbolic link to a socket, socket" + linkFix,
       [](const fs::path& dir, const std::string& name) {
         fs::create_symlink("socket", dir / name);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (dir / "socket").string();
         if (path.size() >= sizeof address.sun_path) return false;
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         close(fd);
         return bound;
       }},
      {"a link to a directory", "(it is a symbolic link to a directory, store" + linkFix,
       [](const fs::path& dir, const std::string& name) {
         fs::create_symlink("store", dir / name);
         return fs::create_directory(dir / "store");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeScenario(dir.path, workedExample(kTag));
    writeEarlierOutputs(dir.path, kTag);
    const std::string name = outputNames(kTag)[7];
    fs::remove(dir.path / name);
    if (!c.make(dir.path, name)) {
      std::cout << "skipped " << c.what << ": " << std::strerror(errno) << "\n";
      continue;
    }
    const fs::file_status kind = fs::status(dir.path / name);
    const auto before = snapshot(dir.path);
    expectFailedAndUntouched(runProgram(dir.path, {kTag}), name + ": Cannot write file " + c.note,
                             before, dir.path);
    EXPECT_EQ(fs::status(dir.path / name).type(), kind.type());
  }
}

TEST(SharedDirectories, LinkIntoADirectoryThatTakesNoNewFilesChangesNothing) {
  // Only a working directory that takes no new files has its outputs
  // rewritten in place; a link into another such directory cannot be
  // replaced all or nothing, and the run stops before writing anything.
  TempDir dir;
  const Unprivileged user = unprivileged(dir.path);
  if (!user.skipReason.empty()) GTEST_SKIP() << user.skipReason;
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  const std::string name = outputNames(kTag)[0];
  fs::create_directory(dir.path / "store");
  writeFile(dir.path / "store", "kept.ts", "kept\n");
  fs::remove(dir.path / name);
  fs::create_symlink("store/kept.ts", dir.path / name);
  for (const std::string& output : outputNames(kTag)) {
    if (output != name) handToUnprivileged(dir.path / output, fs::perms::owner_read | fs::perms::owner_write);
  }
  handToUnprivileged(dir.path / "store/kept.ts", fs::perms::owner_read | fs::perms::owner_write);
  handToUnprivileged(dir.path / "store", fs::perms::owner_read | fs::perms::owner_exec);
  handToUnprivileged(dir.path, fs::perms::owner_all);
  const auto before = snapshot(dir.path);
  expectFailedAndUntouched(runProgram(dir.path, {kTag}, user.prefix),
                           name + ": Cannot write file: Permission denied (errno 13) (it leads into "
                                  "store/, which takes no new files)",
                           before, dir.path);
  EXPECT_EQ(readFile(dir.path / "store/kept.ts"), "kept\n");
}

// ----------------------------------------------------------------------------
// Two runs at once, and interrupts.

// Whether every output in `dir` is one run's: all as in `a` or all as in `b`.
bool wholeSet(const std::map<std::string, std::string>& outputs,
              const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  return outputs == a || outputs == b;
}

TEST(Concurrency, RunsOfOneTagInOneDirectoryTakeTurns) {
  // Runs of one tag start together in one directory; between the starts the
  // diversion table is replaced by another version. Whichever version each
  // run reads, every run must succeed, and the directory must end with one
  // run's whole set: never "File exists", never a file short, never a mix.
  constexpr std::size_t kPeriods = 60, kLands = 12;
  constexpr int kRounds = 100, kRuns = 4;
  TempDir reference;
  writeGeneratedScenario(reference.path, kTag, kPeriods, kLands);
  ASSERT_EQ(runProgram(reference.path, {kTag}).exitStatus, 0);
  const auto first = readOutputs(reference.path, kTag);
  const std::string diversion = tableFile("diversion", kTag);
  std::string changed = readFile(reference.path / diversion);
  for (std::size_t at = changed.find(",0.5"); at != std::string::npos; at = changed.find(",0.5", at + 1)) {
    changed.replace(at, 4, ",0.7");
  }
  writeFile(reference.path, diversion, changed);
  ASSERT_EQ(runProgram(reference.path, {kTag}).exitStatus, 0);
  const auto second = readOutputs(reference.path, kTag);
  ASSERT_NE(first, second);

  TempDir logs;
  int mixed = 0, failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    writeGeneratedScenario(dir.path, kTag, kPeriods, kLands);
    // Every other round starts from an earlier run's files, the others from
    // names that do not exist yet.
    if (round % 2 == 1) writeEarlierOutputs(dir.path, kTag);
    std::vector<pid_t> runs;
    for (int k = 0; k < kRuns; ++k) {
      if (k == kRuns / 2) {
        writeFile(logs.path, "next.csv", changed);
        fs::rename(logs.path / "next.csv", dir.path / diversion);
      }
      runs.push_back(startProgram(dir.path, kTag, {{}, 022, logs.path / (std::to_string(k) + ".err")}));
    }
    for (int k = 0; k < kRuns; ++k) {
      int status = 0;
      ASSERT_EQ(waitpid(runs[static_cast<std::size_t>(k)], &status, 0), runs[static_cast<std::size_t>(k)]);
      // A run that waits long for another says so: no failure.
      std::string err = readFile(logs.path / (std::to_string(k) + ".err"));
      for (std::size_t end = err.find('\n');
           err.starts_with("cropzone-ts: waiting since ") && end != std::string::npos;
           end = err.find('\n')) {
        err.erase(0, end + 1);
      }
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) || !err.empty()) {
        ADD_FAILURE() << "round " << round << ", run " << k << ": status " << status << ", " << err;
        ++failed;
      }
    }
    if (!wholeSet(readOutputs(dir.path, kTag), first, second)) {
      ADD_FAILURE() << "round " << round << ": a mixed set";
      ++mixed;
    }
    EXPECT_TRUE(temporariesIn(dir.path).empty()) << "round " << round;
    if (HasFailure() && failed + mixed > 5) break;
  }
  std::cout << kRounds << " rounds of " << kRuns << " runs: " << failed << " failed runs, " << mixed
            << " mixed sets\n";
}

TEST(Concurrency, TemporaryFilesArePrivateUntilPlaced) {
  // Another user must not read new results while they are being written: a
  // temporary file is readable by no one else until it is complete. Watched
  // here from outside, many times a millisecond, under a umask that lets
  // everyone read the finished files.
  constexpr std::size_t kPeriods = 2000, kLands = 100;
  TempDir reference;
  writeGeneratedScenario(reference.path, kTag, kPeriods, kLands);
  ASSERT_EQ(runProgram(reference.path, {kTag}).exitStatus, 0);
  std::set<std::uintmax_t> completeSizes;
  for (const auto& [name, content] : readOutputs(reference.path, kTag)) completeSizes.insert(content.size());

  TempDir dir;
  writeGeneratedScenario(dir.path, kTag, kPeriods, kLands);
  const pid_t pid = startProgram(dir.path, kTag, {{}, 022, {}});
  int seen = 0, status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    for (const std::string& name : temporariesIn(dir.path)) {
      struct stat info {};
      if (stat((dir.path / name).c_str(), &info) != 0) continue;  // placed meanwhile
      ++seen;
      const bool complete = completeSizes.contains(static_cast<std::uintmax_t>(info.st_size));
      EXPECT_TRUE(complete || (info.st_mode & 077) == 0)
          << name << " has mode " << std::oct << (info.st_mode & 0777) << std::dec << " at "
          << info.st_size << " bytes";
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(seen, 0) << "no temporary file was seen while the run wrote";
  for (const std::string& name : outputNames(kTag)) {
    EXPECT_EQ(fs::status(dir.path / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
  }
}

TEST(Concurrency, InterruptLeavesNoTemporaryAndNoMixedSet) {
  // SIGINT, SIGTERM and SIGHUP at random moments of the writes: the run
  // removes its temporary files and ends by the signal (status 128 + N in a
  // shell), or finishes first. A set being placed is placed whole first.
  constexpr std::size_t kPeriods = 2000, kLands = 100;
  constexpr int kRounds = 24;
  TempDir reference;
  writeGeneratedScenario(reference.path, kTag, kPeriods, kLands);
  ASSERT_EQ(runProgram(reference.path, {kTag}).exitStatus, 0);
  const auto complete = readOutputs(reference.path, kTag);
  std::map<std::string, std::string> earlier;
  for (const std::string& name : outputNames(kTag)) earlier[name] = earlierContent(name);

  TempDir dir;
  writeGeneratedScenario(dir.path, kTag, kPeriods, kLands);
  std::mt19937 random(1215);
  int interrupted = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int signal = std::array{SIGINT, SIGTERM, SIGHUP}[static_cast<std::size_t>(round % 3)];
    const int stage = 1 + static_cast<int>(random() % 8);  // temporary files seen before the signal
    SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(signal) +
                 " after " + std::to_string(stage) + " temporary files");
    writeEarlierOutputs(dir.path, kTag);
    const pid_t pid = startProgram(dir.path, kTag);
    int status = 0;
    bool exited = false;
    while (!exited && countTemporaries(dir.path) < stage) exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      kill(pid, signal);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
      ++interrupted;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_TRUE(temporariesIn(dir.path).empty());
    EXPECT_TRUE(wholeSet(readOutputs(dir.path, kTag), earlier, complete)) << "a mixed set";
    for (const std::string& name : temporariesIn(dir.path)) fs::remove(dir.path / name);
  }
  EXPECT_GT(interrupted, 0) << "every run finished before its signal came";
}

// ----------------------------------------------------------------------------
// Memory that runs out while an input is read.

// The limit on the programs' address space: a few times what the worked
// example needs (threads' stacks included), and less than each input below
// needs.
constexpr std::size_t kAddressLimit = std::size_t{64} << 20;

// A command that runs a program under kAddressLimit, and why it cannot be
// used here ("" when it can).
struct AddressLimit {
  std::vector<std::string> prefix;
  std::string skipReason;
};

AddressLimit addressLimit() {
#if defined(__SANITIZE_ADDRESS__)
  return {{}, "AddressSanitizer reserves terabytes of address space: no program of this build "
              "starts under a limit of it"};
#else
  const std::vector<std::string> prefix = {"prlimit", "--as=" + std::to_string(kAddressLimit)};
  TempDir probe;
  writeScenario(probe.path, workedExample(kTag));
  const RunResult run = runProgram(probe.path, {kTag}, prefix);
  if (run.exitStatus != 0) {
    return {{}, "the worked example does not run under prlimit --as=" +
                    std::to_string(kAddressLimit) + " (exit status " +
                    std::to_string(run.exitStatus) + "): " + run.err};
  }
  return {prefix, ""};
#endif
}

struct MemoryCase {
  const char* name;
  std::string file;  // the input that needs more memory than the limit gives
  std::function<std::string()> text;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

const MemoryCase kMemoryCases[] = {
    // The text itself is larger than the limit.
    {"Text", "input-cropzones-infil_props-irr.dat",
     [] { return std::string(kAddressLimit + (std::size_t{8} << 20), ' '); }},
    // 12 million lines: 24 MB of text, 192 MB of lines.
    {"Lines", "input-cropzones-infil_props-irr.dat",
     [] {
       std::string text;
       for (std::size_t i = 0; i < (std::size_t{12} << 20); ++i) text += "1\n";
       return text;
     }},
    // 12 million cells: 24 MB of text, 96 MB of doubles.
    {"Cells", "input-cropzones-diversion-" + kTag + ".csv",
     [] {
       std::string text = "0";
       for (std::size_t i = 0; i < (std::size_t{12} << 20); ++i) text += ",1";
       return text + "\n";
     }},
};

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

// Both programs name the input they could not hold, with the system's
// words for memory that ran out, and change nothing.
TEST_P(OutOfMemory, NamesTheInput) {
  const AddressLimit limit = addressLimit();
  if (!limit.skipReason.empty()) GTEST_SKIP() << limit.skipReason;
  TempDir dir;
  writeScenario(dir.path, workedExample(kTag));
  writeFile(dir.path, GetParam().file, GetParam().text());
  const auto before = snapshot(dir.path);
  const std::string message = GetParam().file + ": Cannot read file: " + std::strerror(ENOMEM) +
                              " (errno " + std::to_string(ENOMEM) + ")";
  expectFailedAndUntouched(runProgram(dir.path, {kTag}, limit.prefix), message, before, dir.path);
  expectFailedAndUntouched(runReport(dir.path, {kTag}, limit.prefix), message, before, dir.path,
                           "cropzone-report");
}

INSTANTIATE_TEST_SUITE_P(Faults, OutOfMemory, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Where no thread can be started (each would take a stack of the size of
// the stack limit, here more than the whole address space allowed), every
// program does its work on the one thread it has, to the same files.
TEST(Faults, ProgramsRunWhereNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no program of this build "
                  "starts under a limit of it";
#endif
  const std::vector<std::string> squeeze = {"prlimit", "--as=" + std::to_string(std::size_t{256} << 20),
                                            "--stack=" + std::to_string(std::size_t{1} << 30)};
  TempDir free, squeezed;
  for (const fs::path& dir : {free.path, squeezed.path}) {
    copyExample(dir);
    const std::vector<std::string> prefix = dir == squeezed.path ? squeeze : std::vector<std::string>{};
    for (const RunResult& result : {runProgram(dir, {"demo"}, prefix), runReport(dir, {"demo"}, prefix),
                                    runModelProgram(dir, {"demo"}, prefix)}) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
  }
  EXPECT_EQ(snapshot(squeezed.path), snapshot(free.path));
}

// ----------------------------------------------------------------------------
// Hostile arguments.

TEST(Faults, MalformedTagIsReportedOnOneLine) {
  // A tag with "/" is refused; its bytes, malformed UTF-8 and control
  // characters among them, are shown as escapes.
  TempDir dir;
  const RunResult result = runProgram(dir.path, {"a/\xC2\x01\x0A\xFF"
                                                 "b"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err,
            "cropzone-ts: error: the scenario tag must not contain \"/\": "
            "\"a/\\u{C2}\\u{1}\\n\\u{FF}b\" (usage: cropzone-ts SCENARIO)\n");
  EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
}  // namespace cropzone::testing
