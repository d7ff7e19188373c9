// Helpers for tests that run the built program: a fresh temporary working
// directory, small files written into it, and one run's outcome.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cropzone::testing {

// A new empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

// Writes `content` as the whole file `name` inside `dir`.
void writeFile(const std::filesystem::path& dir, const std::string& name, const std::string& content);

// The whole content of a file.
std::string readFile(const std::filesystem::path& file);

// Every regular file in `dir` (not below it) by name, with its content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

struct RunResult {
  int exitStatus = -1;  // the status the program exited with; -1 when killed
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs the built cropzone-ts with `args` in the working directory `dir`,
// with an empty standard input. A non-empty `prefix` is a command that runs
// the program in its turn (setpriv, timeout): its words come first, looked
// up in PATH, and the program's path follows them.
RunResult runProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix = {});

// Writes a small valid scenario `tag` into `dir`: the worked example of the
// land budget, one land unit and two stress periods.
void writeWorkedExample(const std::filesystem::path& dir, const std::string& tag);

}  // namespace cropzone::testing
