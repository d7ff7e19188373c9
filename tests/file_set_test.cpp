// The file-set writer against a file system that fails where it is told to
// (faulty_file_system.h): every kind of call that can fail, at every place it
// is made in a set, with the error the system would give there. Until the
// set is committed (every file in place) a failure must leave the directory
// exactly as it was, with no temporary file; after it only the rewriting in
// place of outputs with other names is left, and a failure there must leave
// the part that the user guide says ("Replacing earlier outputs"). These run
// on every build, as any user: the whole runs in faults_test.cpp meet the
// same faults from a real full disk, read-only mounts and kills.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "buffer.h"
#include "errors.h"
#include "faulty_file_system.h"
#include "file_set/file_set.h"
#include "platform/platform.h"
#include "test_support.h"

namespace cropzone {
namespace {

namespace fs = std::filesystem;
using testing::Call;
using testing::CallRecord;
using testing::Faults;
using testing::faultyFileSystem;
using testing::snapshot;
using Snapshot = std::map<std::string, std::string>;

// An output of a test's set, and what is under its name before the run.
struct Output {
  std::string name;
  int group = 0;                       // outputs of one group share their body
  std::optional<std::string> earlier;  // an earlier run's text; none: the name is free
  std::string otherName;               // a second name of the same file (a hard link)
  std::string linkTo;                  // the name is a symbolic link to this file beside it
};

std::string bodyOf(int group) { return "body of group " + std::to_string(group) + "\n"; }

// What a run writes for `output`.
std::string newText(const Output& output) { return "new " + output.name + "\n" + bodyOf(output.group); }

// The names under which `output`'s file shows in a snapshot.
std::vector<std::string> namesOf(const Output& output) {
  std::vector<std::string> names = {output.name};
  if (!output.otherName.empty()) names.push_back(output.otherName);
  if (!output.linkTo.empty()) names.push_back(output.linkTo);
  return names;
}

// `state` with `output`'s file holding `text` (or gone).
void setFile(Snapshot& state, const Output& output, const std::optional<std::string>& text) {
  for (const std::string& name : namesOf(output)) {
    if (text) {
      state[name] = *text;
    } else {
      state.erase(name);
    }
  }
}

const Output& outputNamed(const std::vector<Output>& outputs, const std::string& name) {
  const auto found = std::find_if(outputs.begin(), outputs.end(),
                                  [&](const Output& output) { return output.name == name; });
  if (found == outputs.end()) throw std::logic_error("no output " + name);
  return *found;
}

// The groups that write `outputs`, each file's whole text one piece.
std::vector<FileGroup> groupsOf(const std::vector<Output>& outputs) {
  std::vector<FileGroup> groups;
  int current = -1;
  for (const Output& output : outputs) {
    if (output.group != current) {
      current = output.group;
      groups.push_back({{}, [current, &outputs](GroupText& text) {
                          for (const Output& o : outputs) {
                            if (o.group == current) {
                              text.heads.push_back("new " + o.name + "\n" + bodyOf(current));
                            }
                          }
                        }});
    }
    groups.back().names.push_back(output.name);
  }
  return groups;
}

// Whether symbolic links can be made here (Wine cannot).
bool canMakeSymbolicLinks() {
  std::error_code error;
  fs::create_symlink("probe-target", "probe-link", error);
  fs::remove("probe-link");
  return !error;
}

// A working directory holding the earlier state of `outputs` and a file that
// is no output; whatever was there before is gone.
class FileSetFaults : public testing::InTempDir {
 protected:
  void makeFiles(const std::vector<Output>& outputs) {
    for (const auto& entry : fs::directory_iterator(dir_.path)) fs::remove_all(entry.path());
    testing::writeFile(dir_.path, "notes.txt", "not an output\n");
    for (const Output& output : outputs) {
      if (!output.earlier) continue;
      if (!output.linkTo.empty()) {
        testing::writeFile(dir_.path, output.linkTo, *output.earlier);
        fs::create_symlink(output.linkTo, dir_.path / output.name);
        continue;
      }
      testing::writeFile(dir_.path, output.name, *output.earlier);
      if (!output.otherName.empty()) {
        fs::create_hard_link(dir_.path / output.name, dir_.path / output.otherName);
      }
    }
  }

  // The links of `outputs` are still links, whatever the run did.
  void expectLinksKept(const std::vector<Output>& outputs) {
    for (const Output& output : outputs) {
      if (!output.linkTo.empty()) {
        EXPECT_TRUE(fs::is_symlink(dir_.path / output.name)) << output.name;
      }
      if (!output.otherName.empty()) {
        EXPECT_TRUE(fs::equivalent(dir_.path / output.name, dir_.path / output.otherName))
            << output.name;
      }
    }
  }
};

// ---------------------------------------------------------------------------
// Every failure at every place.

struct Scenario {
  const char* name;
  bool newOutput;           // one output's name is free
  bool noNewFiles;          // the working directory takes no new files
  bool cannotExchangeNames; // placing replaces, as on a file system without an exchange
  bool asProduced = false;  // written piece by piece, not as groups composed whole
};

// Writes `outputs` with the writer the scenario names. The produced set
// appends each file's head and body as two pieces, file after file.
void writeOutputs(const Scenario& scenario, const std::vector<Output>& outputs,
                  const std::vector<FileGroup>& groups, const platform::FileSystem& fileSystem) {
  if (!scenario.asProduced) {
    writeFileSet(groups, fileSystem);
    return;
  }
  std::vector<FileToWrite> files;
  for (const Output& output : outputs) files.push_back({output.name});
  writeFileSet(
      files,
      [&](const AppendToFile& append) {
        for (std::size_t k = 0; k < outputs.size(); ++k) {
          const std::string head = "new " + outputs[k].name + "\n";
          const std::string body = bodyOf(outputs[k].group);
          append(k, {head});
          append(k, {body});
        }
      },
      fileSystem);
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Two outputs sharing a body, one new, one with a second name, one a
// symbolic link (where links can be made).
std::vector<Output> outputsOf(const Scenario& scenario, bool symbolic) {
  std::vector<Output> outputs = {{"a.ts", 0, "earlier a\n", "", ""},
                                 {"b.ts", 0, "earlier b\n", "", ""}};
  if (scenario.newOutput) outputs.push_back({"new.ts", 1, std::nullopt, "", ""});
  outputs.push_back({"linked.ts", 2, "earlier linked\n", "linked-too.txt", ""});
  if (symbolic) outputs.push_back({"link.ts", 3, "earlier real\n", "", "real.ts"});
  return outputs;
}

class EveryFailure : public FileSetFaults, public ::testing::WithParamInterface<Scenario> {
 protected:
  void configure(Faults& faults) const {
    if (GetParam().noNewFiles) faults.noNewFilesIn = {""};
    faults.cannotExchangeNames = GetParam().cannotExchangeNames;
  }
};

// Where the `n`-th call of `call` stands among all calls.
std::size_t indexOf(const std::vector<CallRecord>& calls, Call call, std::size_t n) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call == call && --n == 0) return i;
  }
  throw std::logic_error("no such call");
}

TEST_P(EveryFailure, LeavesTheDirectoryAsBeforeUntilCommittedAndThenTheDocumentedPart) {
  const Scenario& scenario = GetParam();
  const bool symbolic = canMakeSymbolicLinks();
  const std::vector<Output> outputs = outputsOf(scenario, symbolic);
  const std::vector<FileGroup> groups = groupsOf(outputs);

  // A run that nothing fails: the calls it makes, and what it leaves.
  makeFiles(outputs);
  const Snapshot before = snapshot(dir_.path);
  Faults counting;
  configure(counting);
  writeOutputs(scenario, outputs, groups, faultyFileSystem(counting));
  Snapshot after = before;
  for (const Output& output : outputs) setFile(after, output, newText(output));
  ASSERT_EQ(snapshot(dir_.path), after);
  expectLinksKept(outputs);
  const std::vector<CallRecord> calls = counting.calls;

  // Outputs with other names are rewritten in place, last; every output is
  // when the directory takes no new files.
  std::vector<std::string> rewritten, expectedRewritten;
  for (const CallRecord& call : calls) {
    if (call.call == Call::kOpenForRewriting) rewritten.push_back(call.name);
  }
  for (const Output& output : outputs) {
    if (scenario.noNewFiles || !output.otherName.empty()) expectedRewritten.push_back(output.name);
  }
  ASSERT_EQ(rewritten, expectedRewritten);
  // Every call about an output's file names that output, so that a failure
  // names the output whose file it met.
  for (const Output& output : outputs) {
    std::vector<Call> kinds = {Call::kLinkChain, Call::kWrite, Call::kFinish};
    if (output.earlier) kinds.push_back(Call::kRequireWritable);
    if (!scenario.noNewFiles) kinds.push_back(Call::kCreate);
    if (!scenario.noNewFiles && output.otherName.empty()) kinds.push_back(Call::kPlace);
    for (const Call kind : kinds) {
      EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const CallRecord& call) {
        return call.call == kind && call.name == output.name;
      })) << output.name << " is named by no call of kind " << static_cast<int>(kind);
    }
  }
  // The commit: the last file placed, or with nothing placed, the first one
  // rewritten. Before it the directory is as it was.
  std::size_t commit = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call == Call::kPlace) commit = i + 1;
  }
  if (commit == 0) commit = indexOf(calls, Call::kOpenForRewriting, 1);
  // Where names are replaced rather than exchanged, a failed place leaves
  // the earlier files before it replaced.
  const bool keepsReplaced = platform::kKeepsReplacedFiles && !scenario.cannotExchangeNames;

  std::vector<std::string> finalNames;
  for (const Output& output : outputs) finalNames.push_back(output.name);
  std::string counts;
  for (const testing::Failure& failure : testing::failures()) {
    const std::size_t count = testing::countOf(counting, failure.call);
    counts += std::string(" ") + failure.name + " " + std::to_string(count) + ",";
    for (std::size_t n = 1; n <= count; ++n) {
      const std::size_t at = indexOf(calls, failure.call, n);
      const std::string& name = calls[at].name;
      SCOPED_TRACE(std::string(failure.name) + " #" + std::to_string(n) + " (" + name + ")");
      ASSERT_THAT(finalNames, ::testing::Contains(name)) << "a failure must name a final name";
      makeFiles(outputs);
      Faults faults;
      configure(faults);
      faults.failCall = failure.call;
      faults.failAt = static_cast<int>(n);
      try {
        writeOutputs(scenario, outputs, groups, faultyFileSystem(faults));
        ADD_FAILURE() << "the failure was not thrown";
      } catch (const FileError& e) {
        EXPECT_EQ(e.message, failure.message);
        EXPECT_EQ(e.path, name);
        EXPECT_EQ(e.errorNumber, failure.errorNumber);
        EXPECT_STREQ(e.what(), platform::systemError(failure.message, name, failure.errorNumber).what());
      }
      Snapshot state = snapshot(dir_.path);
      if (at < commit) {
        Snapshot expected = before;
        for (std::size_t i = 0; i < at && !keepsReplaced; ++i) {
          if (calls[i].call != Call::kPlace) continue;
          const Output& output = outputNamed(outputs, calls[i].name);
          if (output.earlier) setFile(expected, output, newText(output));
        }
        EXPECT_EQ(state, expected);
      } else {
        // The outputs replaced are new; of those rewritten in place, the ones
        // before the failing one are new, the ones after it as they were,
        // and the failing one holds its earlier text or the start of its new
        // one, under every name it has.
        Snapshot expected = after;
        const auto failing = std::find(rewritten.begin(), rewritten.end(), name);
        ASSERT_NE(failing, rewritten.end());
        for (auto later = failing + 1; later != rewritten.end(); ++later) {
          const Output& output = outputNamed(outputs, *later);
          setFile(expected, output, output.earlier);
        }
        const Output& output = outputNamed(outputs, name);
        const std::string text = state.at(name);
        EXPECT_TRUE(text == *output.earlier || newText(output).starts_with(text)) << text;
        for (const std::string& other : namesOf(output)) {
          EXPECT_EQ(state.at(other), text) << other << " is another name of " << name;
        }
        setFile(state, output, after.at(name));  // judged just above
        EXPECT_EQ(state, expected);
      }
      expectLinksKept(outputs);
    }
  }
  std::cout << "calls of each kind that can fail:" << counts << (symbolic ? "" : " (no symbolic link)")
            << "\n";
}

const Scenario kScenarios[] = {
    {"NamesExchangedOrReplacedAsTheSystemDoes", true, false, false},
    {"NamesReplacedNotExchanged", true, false, true},
    {"WorkingDirectoryTakesNoNewFiles", false, true, false},
    {"AsProducedNamesExchangedOrReplacedAsTheSystemDoes", true, false, false, true},
    {"AsProducedNamesReplacedNotExchanged", true, false, true, true},
    {"AsProducedWorkingDirectoryTakesNoNewFiles", false, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(FileSet, EveryFailure, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& scenario) {
                           return std::string(scenario.param.name);
                         });

// ---------------------------------------------------------------------------
// Another program, and a directory that takes no new files.

// Another program writes two outputs (replacing their names, as this program
// and most editors do) after this run has placed them and before it fails to
// place the third: the rollback removes or restores only what this run
// placed, never a name another program has written since.
TEST_F(FileSetFaults, RollbackLeavesAloneWhatAnotherProgramWroteSince) {
  const std::vector<Output> outputs = {{"a.ts", 0, "earlier a\n", "", ""},
                                       {"new.ts", 1, std::nullopt, "", ""},
                                       {"c.ts", 2, "earlier c\n", "", ""}};
  makeFiles(outputs);
  Snapshot expected = snapshot(dir_.path);
  Faults faults;
  faults.failCall = Call::kPlace;
  faults.failAt = 3;
  faults.beforeFailing = [&] {
    for (const std::string name : {"a.ts", "new.ts"}) {
      testing::writeFile(dir_.path, "other-program.tmp", "another program's " + name + "\n");
      fs::rename(dir_.path / "other-program.tmp", dir_.path / name);
      expected[name] = "another program's " + name + "\n";
    }
  };
  EXPECT_THROW(writeFileSet(groupsOf(outputs), faultyFileSystem(faults)), FileError);
  EXPECT_EQ(snapshot(dir_.path), expected);
}

// A working directory that takes no new files, with an output missing there:
// the set cannot be written in place, and nothing is written. As root (the
// tests' user here) a directory without write permission still takes files,
// and a Windows directory takes them whatever its read-only attribute: the
// refusal is the file system's of this test.
TEST_F(FileSetFaults, DirectoryThatTakesNoNewFilesWithAnOutputMissingChangesNothing) {
  const std::vector<Output> outputs = {{"a.ts", 0, "earlier a\n", "", ""},
                                       {"new.ts", 1, std::nullopt, "", ""}};
  makeFiles(outputs);
  const Snapshot before = snapshot(dir_.path);
  Faults faults;
  faults.noNewFilesIn = {""};
  try {
    writeFileSet(groupsOf(outputs), faultyFileSystem(faults));
    ADD_FAILURE() << "the set was written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.message, "Cannot write file");
    EXPECT_EQ(e.path, "a.ts");
    EXPECT_EQ(e.errorNumber, testing::systemErrorNumber(std::errc::permission_denied));
  }
  EXPECT_EQ(snapshot(dir_.path), before);
}

// What `produce` throws passes through, after every temporary file, written
// in part, is removed.
TEST_F(FileSetFaults, SetAsProducedFailingHalfwayChangesNothing) {
  const std::vector<Output> outputs = {{"a.ts", 0, "earlier a\n", "", ""},
                                       {"new.ts", 1, std::nullopt, "", ""}};
  makeFiles(outputs);
  const Snapshot before = snapshot(dir_.path);
  EXPECT_THROW(writeFileSet(std::vector<FileToWrite>{{"a.ts"}, {"new.ts"}},
                           [](const AppendToFile& append) {
                             append(0, {"part of a"});
                             append(1, {"part of new"});
                             throw std::runtime_error("composing failed");
                           }),
               std::runtime_error);
  EXPECT_EQ(snapshot(dir_.path), before);
}

// A file of the user's own (a model's name file) is replaced whole or not at
// all: changed by another program after it was read, or where its directory
// or the working directory takes no new files, the set is refused with why
// and what to do, the file left as the user has it and nothing written.
TEST_F(FileSetFaults, AUsersFileIsReplacedWholeOrNotAtAll) {
  const std::string note = ", and a file of yours that this run writes into is replaced whole or not "
                           "at all, never rewritten in place: ";
  const struct {
    const char* name;
    std::string usersFile;          // its name
    bool editedAfterReading;        // another program changes it once it is read
    std::string noNewFilesIn;       // a directory that takes no new files
    std::string message;
  } kCases[] = {
      {"ChangedAfterItWasRead", "model/flow.nam", true, "-",
       "model/flow.nam: Cannot write file (it changed while this run wrote into it: run again)"},
      {"ItsDirectoryTakesNoNewFiles", "model/flow.nam", false, "model/",
       "model/flow.nam: Cannot write file (model/ takes no new files" + note +
           "allow this user to add files there; or add the lines by hand; nothing was written)"},
      {"TheWorkingDirectoryTakesNoNewFiles", "flow.nam", false, "",
       "flow.nam: Cannot write file (the working directory takes no new files" + note +
           "allow this user to add files there; or add the lines by hand; nothing was written)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir_.path / "model");
    testing::writeFile(dir_.path, "a.ts", "earlier a\n");
    testing::writeFile(dir_.path, c.usersFile, "BEGIN PACKAGES\nEND PACKAGES\n");
    const Snapshot before = snapshot(dir_.path);
    std::string read;
    const std::vector<Output> outputs = {{"a.ts", 0, "earlier a\n", "", ""}};
    std::vector<FileGroup> groups = groupsOf(outputs);
    groups.push_back(FileGroup{
        {c.usersFile},
        [&](GroupText& text) {
          read = testing::readFile(dir_.path / c.usersFile);
          if (c.editedAfterReading) testing::writeFile(dir_.path, c.usersFile, read + "# edited\n");
          text.heads.push_back(read + "  WEL6  a.wel  cz-a\n");
        },
        UsersFile{[&] {
                    if (testing::readFile(dir_.path / c.usersFile) == read) return;
                    throw FileError("Cannot write file", c.usersFile, 0, {},
                                    "(it changed while this run wrote into it: run again)");
                  },
                  "or add the lines by hand"}});
    Faults faults;
    if (c.noNewFilesIn != "-") faults.noNewFilesIn = {c.noNewFilesIn};
    EXPECT_THAT([&] { writeFileSet(groups, faultyFileSystem(faults)); },
                ::testing::Throws<FileError>(
                    ::testing::Property(&FileError::what, ::testing::StrEq(c.message))));
    // As the user left it, and no temporary file anywhere.
    const std::string kept =
        std::string("BEGIN PACKAGES\nEND PACKAGES\n") + (c.editedAfterReading ? "# edited\n" : "");
    const bool inModel = c.usersFile.starts_with("model/");
    Snapshot expected = before;
    if (!inModel) expected[c.usersFile] = kept;
    EXPECT_EQ(snapshot(dir_.path), expected);
    const Snapshot inside = inModel ? Snapshot{{"flow.nam", kept}} : Snapshot{};
    EXPECT_EQ(snapshot(dir_.path / "model"), inside);
    fs::remove_all(dir_.path / "model");
    fs::remove(dir_.path / c.usersFile);
  }
}

// Memory that runs out while a group is composed names the file being made,
// with the system's words for it, and changes nothing.
TEST_F(FileSetFaults, MemoryThatRunsOutWhileComposingNamesTheFile) {
  const std::vector<Output> outputs = {{"a.ts", 0, "earlier a\n", "", ""},
                                       {"b.ts", 1, std::nullopt, "", ""}};
  makeFiles(outputs);
  const Snapshot before = snapshot(dir_.path);
  std::vector<FileGroup> groups = groupsOf(outputs);
  groups[1].compose = [](GroupText&) { throw std::bad_alloc(); };
  EXPECT_THAT([&] { writeFileSet(groups); },
              ::testing::Throws<FileError>(::testing::Property(
                  &FileError::what,
                  ::testing::StrEq("b.ts: Cannot write file: " +
                                   testing::systemErrorText(std::errc::not_enough_memory)))));
  EXPECT_EQ(snapshot(dir_.path), before);
}

}  // namespace
}  // namespace cropzone
