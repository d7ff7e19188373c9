#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cropzone::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "cropzone-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Undo any permission change a test made, so that the tree can go.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

void writeFile(const fs::path& dir, const std::string& name, const std::string& content) {
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write test file " + name);
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? readFile(entry.path()) : std::string("<not a regular file>");
  }
  return files;
}

namespace {
std::string drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}
}  // namespace

RunResult runProgram(const fs::path& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix) {
  const fs::path outFile = dir.parent_path() / (dir.filename().string() + ".stdout");
  const fs::path errFile = dir.parent_path() / (dir.filename().string() + ".stderr");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& word : prefix) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(CROPZONE_TS_PATH));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const int out = open(outFile.c_str(), O_RDONLY);
  const int err = open(errFile.c_str(), O_RDONLY);
  result.out = drain(out);
  result.err = drain(err);
  close(out);
  close(err);
  fs::remove(outFile);
  fs::remove(errFile);
  return result;
}

void writeWorkedExample(const fs::path& dir, const std::string& tag) {
  const std::map<std::string, std::string> parameters = {
      {"leakage_props", "0.5\n0.2\n"},        {"runoff_factors", "1.0\n0.3\n"},
      {"infil_props-irr", "1.0\n0.5\n"},      {"infil_props-semi", "1.0\n0.25\n"},
      {"infil_max_factors-irr", "1.0\n1.25\n"}, {"infil_max_factors-semi", "1.0\n1.0\n"},
      {"et_factor", "1.0\n1.0\n"},            {"ss_factors", "0.5\n0.5\n1.0\n"},
      {"leakage_distribution", "0.25\n"},
  };
  for (const auto& [key, content] : parameters) writeFile(dir, "input-cropzones-" + key + ".dat", content);
  writeFile(dir, "input-cropzones-irr_season-" + tag + ".dat", "1\n1\n");
  const std::map<std::string, std::string> tables = {
      {"diversion", "0,10.0\n31,5.0\n"}, {"et-irr", "0,4.0\n31,4.0\n"},
      {"et-semi", "0,2.0\n31,2.0\n"},    {"ppt-irr", "0,0.5\n31,0.5\n"},
      {"ppt-semi", "0,0.5\n31,0.5\n"},   {"soil-irr", "0,0.5\n31,0.5\n"},
      {"soil-semi", "0,0.25\n31,0.25\n"}, {"muni_supply-semi", "0,1.0\n31,1.0\n"},
  };
  for (const auto& [dataset, content] : tables) {
    writeFile(dir, "input-cropzones-" + dataset + "-" + tag + ".csv", content);
  }
}

}  // namespace cropzone::testing
