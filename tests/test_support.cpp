/*
 * Gives the tests temporary folders, file helpers, sample scenarios and a way to run the built
 * programs. The run functions hand a program's path to runBuilt, which has a Windows and a POSIX
 * form; both start the process in the given folder, send its output and error to two files beside
 * that folder, wait for its end, then read and remove the files. The worked example is held in
 * memory, while the copy functions take theirs from the source tree. writeWiredExample builds on
 * both the copies and the runs.
 */
#include "test_support.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/platform.h"

namespace cropzone::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
#ifdef _WIN32
  // A new name, made by the one who creates it: create_directory tells
  // whether the name was free.
  static std::mt19937_64 random(std::random_device{}());
  // create_directory returns false when the name is taken, and another number is drawn; other
  // failures throw at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = fs::temp_directory_path() / ("cropzone-test-" + std::to_string(random() % 1000000007));
    if (fs::create_directory(path)) return;
  }
  throw std::runtime_error("cannot create a temporary directory in " +
                           fs::temp_directory_path().string());
#else
  std::string pattern = (fs::temp_directory_path() / "cropzone-test-XXXXXX").string();
  // mkdtemp creates the folder and writes the name it chose over the six X's, so the string must
  // be writable and `path` is taken from it only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
#endif
}

TempDir::~TempDir() {
  // The error code overloads are used because a destructor must not throw; a folder that cannot be
  // removed stays behind without failing the test.
  std::error_code ignored;
  // Undo any permission change a test made, so that the tree can go.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

void InTempDir::SetUp() {
  // The working directory belongs to the whole process. TearDown goes back to this one before dir_
  // is destroyed, since Windows does not remove a folder that is a process's current directory.
  previous_ = fs::current_path();
  fs::current_path(dir_.path);
}

void InTempDir::TearDown() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

void copyTree(const fs::path& from, const fs::path& to) {
  // Entry by entry, to make each copy writable: the models' folder may be
  // read-only, and Windows deletes no read-only file, so the temporary
  // folder would stay behind.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    // The path below `from` is kept below `to`. The iterator gives a folder before its contents,
    // so a subfolder exists by the time its files are copied; `to` itself should exist beforehand.
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  }
}

bool namesAreCaseSensitive(const fs::path& dir) {
  const fs::path probe = dir / "case-probe";
  writeFile(dir, "case-probe", "");
  // The probe is written in small letters and looked up in capitals: finding it means the file
  // system ignores case. A file named case-probe already in `dir` would be overwritten and
  // removed.
  const bool sensitive = !fs::exists(dir / "CASE-PROBE");
  fs::remove(probe);
  return sensitive;
}

fs::path utf8Path(const std::string& text) {
  // The char8_t string makes the path read the bytes as UTF-8; from a plain string, Windows would
  // read them in its active code page.
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Name(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

std::string utf8Directory(const fs::path& dir) {
  // canonical makes the path absolute and resolves symbolic links, and throws if `dir` does not
  // exist.
  const std::u8string text = fs::canonical(dir).u8string();
  return {text.begin(), text.end()};
}

void writeFile(const fs::path& dir, const std::string& name, const std::string& content) {
  // Binary mode keeps each line end as given; in text mode Windows would write CR LF for "\n".
  std::ofstream out(dir / utf8Path(name), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write test file " + name);
}

// A file that cannot be opened gives an empty string, just as an empty file does, so callers that
// must tell the two apart have to check for the file themselves.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void editFile(const fs::path& dir, const std::string& name, const std::string& from,
              const std::string& to) {
  std::string text = readFile(dir / name);
  const std::size_t at = text.find(from);
  // A failed ASSERT returns from this function alone: the file stays unchanged and the test is
  // marked failed, but the caller's next lines still run. Where `from` occurs more than once, the
  // first place is edited.
  ASSERT_NE(at, std::string::npos) << from << " in " << name;
  text.replace(at, from.size(), to);
  writeFile(dir, name, text);
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Subfolders are not entered. Each is entered in the map with a fixed text, so a comparison
    // notices a folder that comes or goes but not a change inside it.
    files[utf8Name(entry.path())] =
        entry.is_regular_file() ? readFile(entry.path()) : std::string("<not a regular file>");
  }
  return files;
}

std::string paramFile(const std::string& key) { return "input-cropzones-" + key + ".dat"; }

std::string seasonFile(const std::string& tag) {
  return "input-cropzones-irr_season-" + tag + ".dat";
}

std::string tableFile(const std::string& dataset, const std::string& tag) {
  return "input-cropzones-" + dataset + "-" + tag + ".csv";
}

// The eight tables share the times 0 and 31, so they agree on the periods, and only "diversion"
// changes between its rows, from 10.0 to 5.0. A test can replace single entries of the returned
// map before writing or converting it.
ScenarioFiles workedExample(const std::string& tag) {
  return {
      {paramFile("leakage_props"), "0.5\n0.2\n"},
      {paramFile("runoff_factors"), "1.0\n0.3\n"},
      {paramFile("infil_props-irr"), "1.0\n0.5\n"},
      {paramFile("infil_props-semi"), "1.0\n0.25\n"},
      {paramFile("infil_max_factors-irr"), "1.0\n1.25\n"},
      {paramFile("infil_max_factors-semi"), "1.0\n1.0\n"},
      {paramFile("et_factor"), "1.0\n1.0\n"},
      {paramFile("ss_factors"), "0.5\n0.5\n1.0\n"},
      {paramFile("leakage_distribution"), "0.25\n"},
      {seasonFile(tag), "1\n1\n"},
      {tableFile("diversion", tag), "0,10.0\n31,5.0\n"},
      {tableFile("et-irr", tag), "0,4.0\n31,4.0\n"},
      {tableFile("et-semi", tag), "0,2.0\n31,2.0\n"},
      {tableFile("ppt-irr", tag), "0,0.5\n31,0.5\n"},
      {tableFile("ppt-semi", tag), "0,0.5\n31,0.5\n"},
      {tableFile("soil-irr", tag), "0,0.5\n31,0.5\n"},
      {tableFile("soil-semi", tag), "0,0.25\n31,0.25\n"},
      {tableFile("muni_supply-semi", tag), "0,1.0\n31,1.0\n"},
  };
}

void writeScenario(const fs::path& dir, const ScenarioFiles& files) {
  for (const auto& [name, content] : files) writeFile(dir, name, content);
}

// writeEarlierOutputs and readOutputs both go through this list, so a change to the programs'
// output names has to be made here too.
std::vector<std::string> outputNames(const std::string& tag) {
  return {"mf6-" + tag + "-pumping_rates-irr.ts",
          "mf6-" + tag + "-pumping_rates-semi.ts",
          "mf6-" + tag + "-canal_leakage_rates-a-canal_dist.ts",
          "mf6-" + tag + "-canal_leakage_rates-b-area_dist.ts",
          "mf6-" + tag + "-infiltration_rates-irr.ts",
          "mf6-" + tag + "-infiltration_rates-semi.ts",
          "dummy-" + tag + "-infiltration_rates-ex_runoff_irr.txt",
          "dummy-" + tag + "-infiltration_rates-ex_runoff_semi.txt"};
}

// The text holds the file's own name, so the earlier files differ from one another and a mixed-up
// one shows in a comparison.
std::string earlierContent(const std::string& name) { return "earlier run's " + name + "\n"; }

void writeEarlierOutputs(const fs::path& dir, const std::string& tag) {
  for (const std::string& name : outputNames(tag)) writeFile(dir, name, earlierContent(name));
}

std::map<std::string, std::string> readOutputs(const fs::path& dir, const std::string& tag) {
  std::map<std::string, std::string> outputs;
  // An output that is missing appears as an empty string, not as an absent entry, because readFile
  // does not fail.
  for (const std::string& name : outputNames(tag)) outputs[name] = readFile(dir / name);
  return outputs;
}

namespace {

// Where a run in `dir` leaves its standard output and error: beside `dir`,
// under names of this run alone, so that runs may go on at the same time.
std::pair<fs::path, fs::path> outputFilesOfRun(const fs::path& dir) {
  static std::atomic<unsigned> runs{0};
  // For a folder "t7" the first run of the process gives "t7.0.stdout" and "t7.0.stderr", the next
  // run takes number 1. Lying outside `dir`, they do not show up in a snapshot of it.
  const std::string stem = dir.filename().string() + "." + std::to_string(runs++);
  return {dir.parent_path() / (stem + ".stdout"), dir.parent_path() / (stem + ".stderr")};
}

}  // namespace

#ifdef _WIN32
namespace {

// One argument as the C runtime's command-line parser reads it back: in
// quotes, with the backslashes before a quote doubled.
void appendQuotedArgument(std::wstring& line, const std::wstring& argument) {
  // The quotes are put around every argument, so that an empty one or one with spaces still
  // arrives as a single argument.
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      // Backslashes are counted and held back, because how many to write depends on the character
      // that follows them.
      ++backslashes;
      continue;
    }
    // Doubled for the backslashes themselves, plus one to escape the quote: one backslash and a
    // quote become three backslashes and a quote, which the parser reads back as the original two
    // characters.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows, so trailing backslashes are doubled too; otherwise an argument
  // ending in one would escape that quote and run into the next argument.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring wideFromUtf8(const std::string& text) {
  // MultiByteToWideChar treats a length of zero as an error, so the empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only counts the wide characters, the second fills the string. As the length is
  // passed, no terminating null is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

// A file the started program inherits as its standard output or error.
HANDLE inheritableFile(const fs::path& file, DWORD access, DWORD disposition) {
  // The TRUE marks the handle as inheritable; without it the started program could not use it as a
  // standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle = CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
  return handle;
}

// Standard output and error as text: the C runtime ends a line with CR LF
// on Windows.
std::string withLineFeeds(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR right before LF is dropped: "a\r\nb\rc" becomes "a\nb\rc". A lone carriage return
    // stays visible to the tests that look for one.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Runs the program at `path` as runProgram describes.
RunResult runBuilt(const char* path, const fs::path& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix) {
  if (!prefix.empty()) throw std::runtime_error("no command can run the program on Windows");
  const auto [outFile, errFile] = outputFilesOfRun(dir);
  const std::wstring program = fs::path(path).make_preferred().wstring();
  std::wstring line;
  appendQuotedArgument(line, program);
  for (const std::string& a : args) {
    line += L' ';
    appendQuotedArgument(line, wideFromUtf8(a));
  }
  // A started program inherits every inheritable handle there is at that
  // moment: runs started from two threads at once take turns here, so that
  // neither inherits (and holds open) the other's output files.
  static std::mutex starting;
  std::unique_lock<std::mutex> turn(starting);
  const HANDLE in = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = inheritableFile(outFile, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = inheritableFile(errFile, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. The TRUE
  // lets the handles be inherited, and `dir` becomes the program's working directory.
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, dir.c_str(), &startup, &process);
  // The started program has its own handles by now. These are closed before the turn is given up,
  // so the next run cannot inherit them, and before the check below, so a failed start leaks none.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  turn.unlock();
  if (!started) throw std::runtime_error("cannot start " + fs::path(program).string());
  // Until the process has ended, its exit code would read as still active and its output files
  // could be incomplete.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  RunResult result;
  result.exitStatus = static_cast<int>(status);
  result.out = withLineFeeds(readFile(outFile));
  result.err = withLineFeeds(readFile(errFile));
  fs::remove(outFile);
  fs::remove(errFile);
  return result;
}

}  // namespace
#else
namespace {

std::string drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

// Runs the program at `program` as runProgram describes.
RunResult runBuilt(const char* program, const fs::path& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix) {
  const auto [outFile, errFile] = outputFilesOfRun(dir);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child changes folder before it opens the output files, so `dir` should be absolute: a
    // relative path would mean one place here and another in the parent.
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    // With a prefix, its first word is the command that execvp starts, and the program's path and
    // arguments follow as that command's arguments. The pointers stay valid because the strings
    // live until the exec replaces the process.
    for (const std::string& word : prefix) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp fails; 127 is the shell's status for a command not found. _exit skips
    // the exit handlers and stream buffers copied from the test process, which would otherwise run
    // or be written twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  // A program ended by a signal has no exit status and is given as -1, which cannot be confused
  // with a real status of 0 to 255.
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
}  // namespace
#endif

RunResult runProgram(const fs::path& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix) {
  return runBuilt(CROPZONE_TS_PATH, dir, args, prefix);
}

RunResult runReport(const fs::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& prefix) {
  return runBuilt(CROPZONE_REPORT_PATH, dir, args, prefix);
}

RunResult runModelProgram(const fs::path& dir, const std::vector<std::string>& args,
                          const std::vector<std::string>& prefix) {
  return runBuilt(CROPZONE_MF6_PATH, dir, args, prefix);
}

RunResult runPestProgram(const fs::path& dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& prefix) {
  return runBuilt(CROPZONE_PEST_PATH, dir, args, prefix);
}

RunResult runExternal(const std::string& program, const fs::path& dir,
                      const std::vector<std::string>& args) {
  // On POSIX a bare program name is looked up in PATH. On Windows the name is passed as the
  // application name, for which no search is made, so it has to be a path.
  return runBuilt(program.c_str(), dir, args, {});
}

void copyExampleModel(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(fs::path(CROPZONE_SOURCE_DIR) / "examples")) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 tests for the prefix. copy_file without options throws if the target
    // exists, so `dir` must not hold these files yet.
    if (name == "mfsim.nam" || name.rfind("demo.", 0) == 0) fs::copy_file(entry.path(), dir / name);
  }
}

void copyExample(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(fs::path(CROPZONE_SOURCE_DIR) / "examples")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("input-cropzones-", 0) == 0) fs::copy_file(entry.path(), dir / name);
  }
}

void scaleExampleTimes(const fs::path& dir, double factor) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The ending keeps the change to the scenario's own tables; input-cropzones-cells.csv, for
    // one, is left as it is.
    if (name.rfind("input-cropzones-", 0) != 0 || !name.ends_with("-demo.csv")) continue;
    const std::string text = readFile(entry.path());
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      // A last line without a line end runs to the end of the text; the rewritten file closes it
      // with one.
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::size_t comma = text.find(',', at);
      char time[32];
      // Seventeen significant digits carry a double over exactly. With a factor of 86400 the row
      // "31,5.0" becomes "2678400,5.0": only the text before the comma changes.
      std::snprintf(time, sizeof time, "%.17g", std::stod(text.substr(at, comma - at)) * factor);
      out += time + text.substr(comma, end - comma) + "\n";
      at = end + 1;
    }
    writeFile(dir, name, out);
  }
}

void writeWiredExample(const fs::path& dir) {
  copyExampleModel(dir);
  // NPER 13 counts the period written here and the twelve lengths of the loop below, so a change
  // to that list needs a change here.
  std::string tdis = "BEGIN OPTIONS\n  TIME_UNITS days\nEND OPTIONS\n\nBEGIN DIMENSIONS\n  NPER 13\n"
                     "END DIMENSIONS\n\nBEGIN PERIODDATA\n  31.0  1  1.0\n";
  for (const char* length : {"28.0", "31.0", "30.0", "31.0", "30.0", "31.0", "31.0", "30.0", "31.0",
                             "30.0", "31.0", "31.0"}) {
    tdis += "  " + std::string(length) + "  3  1.0\n";
  }
  writeFile(dir, "mf6-demo.tdis", tdis + "END PERIODDATA\n");
  writeFile(dir, "demo.obs",
            "BEGIN CONTINUOUS FILEOUT demo.head.csv\n  h_r2c3  HEAD  1 2 3\n  h_r4c5  HEAD  1 4 5\n"
            "END CONTINUOUS\n");
  std::string names = readFile(dir / "demo.nam");
  // A length of 0 makes this an insertion before the CHD6 line. If that line is not found, replace
  // throws out_of_range instead of writing a wrong name file.
  names.replace(names.find("  CHD6"), 0, "  OBS6  demo.obs\n");
  writeFile(dir, "demo.nam", names);
  const fs::path scenario = dir / "cropzone";
  fs::create_directory(scenario);
  copyExample(scenario);
  // A well for land unit 1 too, which pumps nowhere in the example: a
  // parameter set may make it pump.
  std::string cells = readFile(scenario / "input-cropzones-cells.csv");
  // 18 is the length of the text searched for. Old and new text both have five commas after the
  // name, so the row keeps its number of columns. The edit comes before the wiring run, which
  // reads this table.
  cells.replace(cells.find("1,pumping-irr,,,,,"), 18, "1,pumping-irr,1,4,2,,");
  writeFile(scenario, "input-cropzones-cells.csv", cells);
  const RunResult ts = runProgram(scenario, {"demo"});
  ASSERT_EQ(ts.exitStatus, 0) << ts.err;
  // The scenario lies in a subfolder of the model's folder, hence "..".
  const RunResult wired = runModelProgram(scenario, {"--model", "..", "--wire", "demo"});
  ASSERT_EQ(wired.exitStatus, 0) << wired.err;
}

int systemErrorNumber(std::errc error) {
#ifdef _WIN32
  switch (error) {
    case std::errc::no_such_file_or_directory: return ERROR_FILE_NOT_FOUND;
    // The number comes from the platform code itself, so the expected text follows whatever the
    // programs report for a folder.
    case std::errc::is_a_directory: return platform::directoryError("", "").errorNumber;
    case std::errc::permission_denied: return ERROR_ACCESS_DENIED;
    case std::errc::not_enough_memory: return ERROR_NOT_ENOUGH_MEMORY;
    // An error without a case here throws, so a test cannot compare against a made-up number.
    default: throw std::logic_error("no Windows error code given for this error");
  }
#else
  // On POSIX the values of std::errc are the errno numbers themselves.
  return static_cast<int>(error);
#endif
}

std::string systemErrorText(std::errc error) {
  const int number = systemErrorNumber(error);
#ifdef _WIN32
  const std::string words = platform::systemError("", "", number).systemText;
#else
  const std::string words = std::strerror(number);
#endif
  // On Linux a missing file gives "No such file or directory (", the label, then " 2)".
  return words + " (" + std::string(platform::kErrorNumberLabel) + " " + std::to_string(number) +
         ")";
}

// `before` must be a snapshot of `dir` taken after the test's last change and before the run. The
// error stream is compared whole, so an extra line or note fails the check as well as a wrong
// message.
void expectFailedAndUntouched(const RunResult& result, const std::string& message,
                              const std::map<std::string, std::string>& before,
                              const fs::path& dir, const std::string& program) {
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, program + ": error: " + message + "\n");
  EXPECT_EQ(snapshot(dir), before);
}

}  // namespace cropzone::testing
