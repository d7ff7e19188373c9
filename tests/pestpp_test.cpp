// The case of cropzone-pest run by PEST++ itself, on the bundled example's
// model (the scenario in a folder of its own, wired in): a master and two
// agents on 127.0.0.1, each agent in a copy of the folder that holds the
// model and the scenario, as a user spreads the runs over machines.
//   - a sweep (pestpp-swp) of six parameter sets: every run succeeds, the
//     parameter files PEST++ wrote hold its values to the last bit, and
//     each run's outputs are those of a serial run of the chain with the
//     same values, byte for byte;
//   - a calibration with a known answer (pestpp-ies, 20 realizations):
//     measured values made by the chain at known factors, the prior centred
//     away from them; the objective function falls by 90 % and more, and
//     every calibrated factor moves toward its known value;
//   - a failing member: a parameter set whose balance cropzone-ts refuses is
//     a failed run in PEST++'s records, and the other runs are those of a
//     sweep without it.
// Without PEST++ alone, the forward run's own test: it removes the last
// run's outputs, so that a failed run leaves none to be read.
//
// PEST++ is found through PESTPP (the folder of pestpp-ies and pestpp-swp,
// or the path of one of them), else CMake's PESTPP, else PATH; MODFLOW 6 as
// in mf6_test. Without them the tests skip and say why. Every process a
// test starts is bounded in time and ended by its id, with the processes it
// started, however the test ends; the master's port is one the system
// found free.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "numbers/numbers.h"
#include "pest/pest.h"
#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The first folder of PATH that holds `name`.
[[maybe_unused]] std::optional<fs::path> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::error_code error;
    if (!dir.empty() && fs::is_regular_file(fs::path(dir) / name, error)) return fs::path(dir) / name;
  }
  return std::nullopt;
}

// The folder of pestpp-ies and pestpp-swp.
[[maybe_unused]] std::optional<fs::path> findPestpp() {
  for (const char* given : {static_cast<const char*>(std::getenv("PESTPP")), CROPZONE_PESTPP}) {
    if (given == nullptr || *given == '\0') continue;
    fs::path folder = given;
    if (!fs::is_directory(folder)) folder = folder.parent_path();
    if (fs::exists(folder / "pestpp-ies") && fs::exists(folder / "pestpp-swp")) return fs::absolute(folder);
  }
  const std::optional<fs::path> ies = onPath("pestpp-ies");
  if (ies && fs::exists(ies->parent_path() / "pestpp-swp")) return ies->parent_path();
  return std::nullopt;
}

[[maybe_unused]] std::optional<fs::path> findMf6() {
  if (const char* env = std::getenv("MF6"); env != nullptr && *env != '\0') return fs::absolute(env);
  if (const std::string built = CROPZONE_MF6_PROGRAM; !built.empty()) return fs::absolute(built);
  return onPath("mf6");
}

#ifdef __linux__

// The processes a test starts: each bounded in time, and ended by its id,
// with every process it started, when the test ends, however it ends.
class Processes {
 public:
  Processes(std::vector<std::string> environment) : environment_(std::move(environment)) {}
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;
  ~Processes() {
    for (const pid_t pid : started_) end(pid);
  }

  // Starts `args` in `dir`, its output into `log`.
  pid_t start(const fs::path& dir, const std::vector<std::string>& args, const fs::path& log) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      // Killed with the test, should the test itself be killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      for (const std::string& entry : environment_) putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    started_.push_back(pid);
    return pid;
  }

  // Its exit status once it ends within `seconds`; none when it does not
  // (it is then still running) or was killed.
  std::optional<int> wait(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        forget(pid);
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
      }
      if (done < 0 || std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Ends `pid` and what it started (a model run PEST++ began in a process
  // group of its own): each by its id, asked first, then killed.
  void end(pid_t pid) {
    if (std::find(started_.begin(), started_.end(), pid) == started_.end()) return;
    std::vector<pid_t> all = {pid};
    for (std::size_t k = 0; k < all.size(); ++k) {
      for (const pid_t child : childrenOf(all[k])) all.push_back(child);
    }
    for (const pid_t p : all) kill(p, SIGTERM);
    if (!wait(pid, 5)) {
      for (const pid_t p : all) kill(p, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (std::size_t k = 1; k < all.size(); ++k) kill(all[k], SIGKILL);
    forget(pid);
  }

 private:
  void forget(pid_t pid) { started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end()); }

  // The processes whose parent is `pid`, from /proc.
  static std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (comm) state ppid ...: the name may hold spaces and parentheses.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      long parent = 0;
      rest >> state >> parent;
      if (parent == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
  }

  std::vector<std::string> environment_;
  std::vector<pid_t> started_;
};

// A port of 127.0.0.1 that no process holds now: the system's choice.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

#endif

// A CSV's rows by its first cell, each a list of its cells.
std::map<std::string, std::vector<std::string>> csvRows(const fs::path& file) {
  std::map<std::string, std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    std::string cell;
    while (std::getline(split, cell, ',')) cells.push_back(cell);
    if (header) {
      rows["#header"] = cells;
      header = false;
    } else if (!cells.empty()) {
      rows[cells[0]] = cells;
    }
  }
  return rows;
}

// A column of a CSV read by csvRows, by its header's name (in any case).
std::size_t column(const std::map<std::string, std::vector<std::string>>& rows, std::string name) {
  std::vector<std::string> header = rows.at("#header");
  for (std::string& cell : header) {
    std::transform(cell.begin(), cell.end(), cell.begin(), ::tolower);
  }
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  const auto at = std::find(header.begin(), header.end(), name);
  if (at == header.end()) throw std::runtime_error("no column " + name);
  return static_cast<std::size_t>(at - header.begin());
}

// A parameter file written from its template with `values` (PEST++'s
// names), each in the program's own number form, as a user would write it.
void fillTemplate(const fs::path& scenario, const std::string& key,
                  const std::map<std::string, double>& values) {
  const std::string tpl = readFile(scenario / ("pest-demo-" + key + ".tpl"));
  const char marker = tpl[4];
  std::string out;
  for (std::size_t k = tpl.find('\n') + 1; k < tpl.size();) {
    const std::size_t open = tpl.find(marker, k);
    if (open == std::string::npos) {
      out += tpl.substr(k);
      break;
    }
    const std::size_t close = tpl.find(marker, open + 1);
    std::string name = tpl.substr(open + 1, close - open - 1);
    name.erase(name.find_last_not_of(' ') + 1);
    out += tpl.substr(k, open - k) + numberToText(values.at(name));
    k = close + 1;
  }
  writeFile(scenario, "input-cropzones-" + key + ".dat", out);
}

class PestppCase : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
#ifndef __linux__
    GTEST_SKIP() << "PEST++ runs in the tests of the Linux builds";
#else
    const std::optional<fs::path> mf6 = findMf6();
    if (!mf6) {
      GTEST_SKIP() << "MODFLOW 6 not found: set MF6 to its program or put mf6 in PATH "
                      "(tools/setup-and-test builds it)";
    }
    if (needsPestpp_) {
      const std::optional<fs::path> pestpp = findPestpp();
      if (!pestpp) {
        GTEST_SKIP() << "PEST++ not found: set PESTPP to the folder of pestpp-ies and pestpp-swp "
                        "or put them in PATH (tools/setup-and-test builds them)";
      }
      pestpp_ = *pestpp;
    }
    // The forward run finds our programs on PATH and MODFLOW 6 as $MF6.
    const char* path = std::getenv("PATH");
    environment_ = {"PATH=" + fs::path(CROPZONE_TS_PATH).parent_path().string() + ":" +
                        (path == nullptr ? "" : path),
                    "MF6=" + mf6->string()};
    writeWiredExample(dir_.path);
    if (HasFatalFailure()) return;
    scenario_ = dir_.path / "cropzone";
#endif
  }

  void writeCase(const std::string& measured, std::vector<std::string> options) {
    writeFile(scenario_, "measured.csv", measured);
    std::vector<std::string> args = {"--model", "..", "--measured", "measured.csv"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("demo");
    const RunResult result = runPestProgram(scenario_, args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }

  // The forward run in `scenario` (as PEST++ starts it), its status.
  int forwardRun(const fs::path& scenario) {
    const RunResult result = runExternal("env", scenario,
                                         {environment_[0], environment_[1], "sh", "pest-demo-forward.sh"});
    last_ = result.out + result.err;
    return result.exitStatus;
  }

#ifdef __linux__
  // Runs `program` on the case: the master in the scenario's folder, two
  // agents in copies of the folder that holds the model and the scenario.
  // The master's status; the test fails if a process outlives `seconds`.
  int onAgents(const std::string& program, double seconds, const std::string& agentOptions = "") {
    std::vector<fs::path> agents;
    for (const char* name : {"agent-1", "agent-2"}) {
      const fs::path copy = dir_.path.parent_path() / (dir_.path.filename().string() + "-" + name);
      fs::remove_all(copy);
      fs::create_directory(copy);
      copyTree(dir_.path, copy);
      if (!agentOptions.empty()) {
        const fs::path pst = copy / "cropzone" / "demo.pst";
        writeFile(pst.parent_path(), "demo.pst", readFile(pst) + agentOptions);
      }
      agents.push_back(copy / "cropzone");
      copies_.push_back(copy);
    }
    const std::string exe = (pestpp_ / program).string();
    Processes processes(environment_);
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::string port = std::to_string(freePort());
      const pid_t master = processes.start(scenario_, {exe, "demo.pst", "/h", ":" + port},
                                           dir_.path / (program + "-master.log"));
      // The master listens, or ends at once when another process took the
      // port meanwhile: then another port.
      bool listening = false;
      for (int k = 0; k < 300 && !listening; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listening = readFile(dir_.path / (program + "-master.log")).find("master listening") != std::string::npos;
        if (!listening && processes.wait(master, 0)) break;
      }
      if (!listening) {
        processes.end(master);
        continue;
      }
      std::vector<pid_t> started;
      for (std::size_t a = 0; a < agents.size(); ++a) {
        started.push_back(processes.start(agents[a], {exe, "demo.pst", "/h", "127.0.0.1:" + port},
                                          dir_.path / (program + "-agent-" + std::to_string(a + 1) + ".log")));
      }
      const std::optional<int> status = processes.wait(master, seconds);
      EXPECT_TRUE(status) << program << " did not end within " << seconds << " s";
      for (const pid_t agent : started) {
        EXPECT_TRUE(processes.wait(agent, 60)) << "an agent did not end with its master";
      }
      return status.value_or(-1);
    }
    ADD_FAILURE() << "the master could not listen on a free port";
    return -1;
  }
#endif

  void TearDown() override {
    for (const fs::path& copy : copies_) {
      std::error_code error;
      fs::remove_all(copy, error);
    }
    InTempDir::TearDown();
  }

  // The lines of the agents' logs that say why a run failed.
  std::string agentComplaints(const std::string& program) {
    std::string out;
    for (const char* agent : {"-agent-1.log", "-agent-2.log"}) {
      std::stringstream log(readFile(dir_.path / (program + agent)));
      for (std::string line; std::getline(log, line);) {
        if (line.find("error") != std::string::npos || line.find("finding") != std::string::npos) {
          out += line + "\n";
        }
      }
    }
    return out;
  }

  bool needsPestpp_ = true;
  fs::path pestpp_;
  fs::path scenario_;
  std::vector<std::string> environment_;
  std::vector<fs::path> copies_;
  std::string last_;
};

// A table of parameter sets: each set's values by PEST++'s names.
using SweepTable = std::map<std::string, std::map<std::string, double>>;

// `rows` parameter sets of the leakage and the irrigated infiltration
// factors of the four land units: doubles of all 17 digits, within bounds.
SweepTable sweepTable(int rows, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> leakage(0.1, 0.3), infiltration(0.05, 0.2);
  SweepTable table;
  for (int r = 0; r < rows; ++r) {
    auto& set = table["set" + std::to_string(r + 1)];
    for (int land = 1; land <= 4; ++land) {
      set["lkp_" + std::to_string(land)] = leakage(random);
      set["ipi_" + std::to_string(land)] = infiltration(random);
    }
  }
  return table;
}

void writeSweep(const fs::path& scenario, const SweepTable& table) {
  std::string text = "real_name";
  for (const auto& [name, value] : table.begin()->second) text += "," + name;
  text += "\n";
  for (const auto& [row, values] : table) {
    text += row;
    for (const auto& [name, value] : values) text += "," + numberToText(value);
    text += "\n";
  }
  writeFile(scenario, "pest-demo-sweep.csv", text);
}

const std::string kSweepMeasured =
    "name,time,value\nh_r2c3,59,50.4\nh_r4c5,365,50.2\nlu0002_pump_irr,181,-6000\n"
    "lu0003_leak_canal,120,100\npump_irr:3,181,-4000\n";

TEST_F(PestppCase, SweepOnTwoAgentsEqualsSerialRunsByteForByte) {
  writeCase(kSweepMeasured, {"--parameters", "leakage_props,infil_props-irr"});
  const auto table = sweepTable(6, 7);
  writeSweep(scenario_, table);
  // Each agent sends back, after each run, the parameter files PEST++ wrote
  // and what the chain wrote from them.
  std::vector<std::string> compared = outputNames("demo");
  for (const char* name : {"mf6-demo-pumping.obs.csv", "mf6-demo-canal.obs.csv", "mf6-demo-land.obs.csv",
                           "balance-demo-periods.csv", "../demo.head.csv"}) {
    compared.push_back(name);
  }
  const std::vector<std::string> parameterFiles = {"input-cropzones-leakage_props.dat",
                                                   "input-cropzones-infil_props-irr.dat"};
  std::string transfer = "++panther_transfer_on_finish(";
  for (const std::string& name : compared) transfer += name + ",";
  for (const std::string& name : parameterFiles) transfer += name + ",";
  transfer.back() = ')';
#ifdef __linux__
  ASSERT_EQ(onAgents("pestpp-swp", 600, transfer + "\n"), 0);
#endif
  const auto out = csvRows(scenario_ / "pest-demo-sweep-out.csv");
  ASSERT_EQ(out.size(), 7u);  // the header and six runs
  std::map<std::string, std::string> setOfRun;  // PEST++'s run id -> the set
  for (const auto& [first, cells] : out) {
    if (first == "#header") continue;
    EXPECT_EQ(cells[column(out, "failed_flag")], "0")
        << "run " << first << " failed:\n" << agentComplaints("pestpp-swp");
    setOfRun[first] = cells[column(out, "input_run_id")];
  }
  // The files sent back, by run: the run manager's record names each. The
  // master may end before the last runs' files are all sent: the last run
  // of each agent is then read in the agent's own folder, where it is left.
  std::map<std::string, std::map<std::string, fs::path>> sent;
  std::map<std::string, fs::path> lastRunOf;  // the agent's folder, by its last run
  {
    std::map<std::string, std::string> lastOfAgent;
    // The text of `line` after `key` up to the first of `ends`.
    const auto after = [](const std::string& line, const std::string& key, const char* ends) {
      const std::size_t at = line.find(key);
      if (at == std::string::npos) return std::string();
      const std::size_t from = at + key.size();
      return line.substr(from, line.find_first_of(ends, from) - from);
    };
    std::ifstream rmr(scenario_ / "demo.rmr");
    for (std::string line; std::getline(rmr, line);) {
      // "... runid=3.groupid=2. ... agent_filename=NAME new master_file:ftx_0.NAME"
      const std::string master = after(line, " new master_file:", " ");
      if (!master.empty()) sent[after(line, "runid=", ".")][after(line, "agent_filename=", " ")] = scenario_ / master;
      // "... run_id:3 received from:localhost$/the/agent/folder  run_time:..."
      const std::string received = after(line, "run_id:", " ");
      if (!received.empty() && line.find(" received from:") != std::string::npos) {
        lastOfAgent[after(line, "received from:", " ").substr(after(line, "received from:", " ").find('$') + 1)] = received;
      }
    }
    for (const auto& [agent, run] : lastOfAgent) lastRunOf[run] = agent;
  }
  for (const auto& [run, set] : setOfRun) {
    const auto agent = lastRunOf.find(run);
    for (const std::vector<std::string>* names : {&std::as_const(compared), &parameterFiles}) {
      for (const std::string& name : *names) {
        if (sent[run].count(name) == 1) continue;
        ASSERT_NE(agent, lastRunOf.end()) << "run " << run << " did not send " << name << " back:\n"
                                          << readFile(scenario_ / "demo.rmr");
        sent[run][name] = agent->second / name;
      }
    }
  }
  // The serial runs: the chain in a copy of its own, the parameter files
  // written with the same values as the program writes numbers.
  const fs::path serial = dir_.path.parent_path() / (dir_.path.filename().string() + "-serial");
  fs::create_directory(serial);
  copies_.push_back(serial);
  copyTree(dir_.path, serial);
  for (const auto& [run, set] : setOfRun) {
    const std::map<std::string, double>& values = table.at(set);
    const std::map<std::string, fs::path>& files = sent.at(run);
    // PEST++'s values, to the last bit.
    for (const std::string& name : parameterFiles) {
      const std::string text = readFile(files.at(name));
      std::vector<std::string> lines;
      std::stringstream split(text);
      for (std::string line; std::getline(split, line);) lines.push_back(line);
      const std::string prefix = name.find("leakage") != std::string::npos ? "lkp_" : "ipi_";
      for (int land = 1; land <= 4; ++land) {
        EXPECT_EQ(textToDouble(lines.at(static_cast<std::size_t>(land))), values.at(prefix + std::to_string(land)))
            << set << " " << name << ":" << land + 1 << " holds " << lines.at(static_cast<std::size_t>(land));
      }
    }
    fillTemplate(serial / "cropzone", "leakage_props", values);
    fillTemplate(serial / "cropzone", "infil_props-irr", values);
    ASSERT_EQ(forwardRun(serial / "cropzone"), 0) << last_;
    for (const std::string& name : compared) {
      EXPECT_EQ(readFile(files.at(name)), readFile(serial / "cropzone" / name))
          << name << " of " << set << " (run " << run << ")";
    }
  }
}

TEST_F(PestppCase, CalibrationOnTwoAgentsFindsTheKnownFactors) {
  // The known factors, and the measured values the chain makes of them:
  // the heads of two cells and each land unit's canal leakage, through the
  // season.
  const std::map<std::string, double> known = {{"lkp_1", 0.10}, {"lkp_2", 0.15}, {"lkp_3", 0.35}, {"lkp_4", 0.25}};
  writeCase(kSweepMeasured, {"--parameters", "leakage_props"});
  fillTemplate(scenario_, "leakage_props", known);
  ASSERT_EQ(forwardRun(scenario_), 0) << last_;
  const auto heads = csvRows(dir_.path / "demo.head.csv");
  const auto canal = csvRows(scenario_ / "mf6-demo-canal.obs.csv");
  std::string measured = "name,time,value,weight\n";
  for (const char* time : {"90.00000000000", "181.0000000000", "273.0000000000"}) {
    for (const char* cell : {"H_R2C3", "H_R4C5"}) {
      measured += std::string(cell) + "," + time + "," + heads.at(time).at(column(heads, cell)) + ",100\n";
    }
    for (int land = 1; land <= 4; ++land) {
      const std::string name = "LU000" + std::to_string(land) + "_LEAK_CANAL";
      measured += name + "," + time + "," + canal.at(time).at(column(canal, name)) + ",0.1\n";
    }
  }
  // The prior: every land unit's factor 0.25, away from the known ones.
  writeFile(scenario_, "input-cropzones-leakage_props.dat", "1.0\n0.25\n0.25\n0.25\n0.25\n");
  writeCase(measured, {"--parameters", "leakage_props", "--realizations", "20", "--iterations", "2"});
#ifdef __linux__
  ASSERT_EQ(onAgents("pestpp-ies", 900), 0);
#endif
  const auto phi = csvRows(scenario_ / "demo.phi.actual.csv");
  ASSERT_GE(phi.size(), 3u);
  int iterations = 0;
  for (const auto& [iteration, cells] : phi) {
    if (iteration != "#header") iterations = std::max(iterations, std::stoi(iteration));
  }
  const std::string last = std::to_string(iterations);
  const double before = std::stod(phi.at("0").at(column(phi, "mean")));
  const double after = std::stod(phi.at(last).at(column(phi, "mean")));
  EXPECT_LE(after, 0.1 * before) << "the mean objective function went from " << before << " to " << after;
  const auto prior = csvRows(scenario_ / "demo.0.par.csv");
  const auto posterior = csvRows(scenario_ / ("demo." + last + ".par.csv"));
  ASSERT_GE(prior.size(), 21u);
  for (const auto& [name, value] : known) {
    const auto mean = [&](const std::map<std::string, std::vector<std::string>>& ensemble) {
      double sum = 0;
      std::size_t count = 0;
      for (const auto& [real, cells] : ensemble) {
        if (real == "#header") continue;
        sum += std::stod(cells.at(column(ensemble, name)));
        ++count;
      }
      return sum / static_cast<double>(count);
    };
    EXPECT_LT(std::abs(mean(posterior) - value), std::abs(mean(prior) - value))
        << name << ": known " << value << ", prior mean " << mean(prior) << ", posterior mean "
        << mean(posterior);
  }
}

TEST_F(PestppCase, AFailingMemberIsAFailedRunAndTheOthersAreUnaffected) {
  writeCase(kSweepMeasured, {"--parameters", "leakage_props,et_factor"});
  // Three sets of leakage factors, the ET factors those of the scenario,
  // and one more whose ET factor makes the balance overflow: a value that
  // is no number, which cropzone-ts refuses to write for MODFLOW 6.
  SweepTable table;
  for (const auto& [set, values] : sweepTable(3, 11)) {
    for (int land = 1; land <= 4; ++land) {
      const std::string lkp = "lkp_" + std::to_string(land);
      table[set][lkp] = values.at(lkp);
    }
    table[set]["etf_1"] = 1.05;
    table[set]["etf_2"] = 1.0;
    table[set]["etf_3"] = 0.95;
    table[set]["etf_4"] = 0.9;
  }
  table["set2-bad"] = table.at("set2");
  table["set2-bad"]["etf_3"] = 1e308;
  writeSweep(scenario_, table);
#ifdef __linux__
  ASSERT_EQ(onAgents("pestpp-swp", 600), 0);
#endif
  const auto out = csvRows(scenario_ / "pest-demo-sweep-out.csv");
  ASSERT_EQ(out.size(), 5u);
  std::map<std::string, std::vector<std::string>> bySet;
  for (const auto& [run, cells] : out) {
    if (run != "#header") bySet[cells[column(out, "input_run_id")]] = cells;
  }
  EXPECT_EQ(bySet.at("set2-bad")[column(out, "failed_flag")], "1");
  EXPECT_THAT(readFile(scenario_ / "demo.rmr"), HasSubstr("failed"));
  // The others, as a sweep of them alone in the master's folder gives them.
  table.erase("set2-bad");
  writeSweep(scenario_, table);
  fs::rename(scenario_ / "pest-demo-sweep-out.csv", scenario_ / "with-the-failing-one.csv");
  const RunResult alone = runExternal("env", scenario_,
                                      {environment_[0], environment_[1], (pestpp_ / "pestpp-swp").string(), "demo.pst"});
  ASSERT_EQ(alone.exitStatus, 0) << alone.out;
  const auto serial = csvRows(scenario_ / "pest-demo-sweep-out.csv");
  for (const auto& [run, cells] : serial) {
    if (run == "#header") continue;
    const std::string set = cells[column(serial, "input_run_id")];
    std::vector<std::string> a = cells, b = bySet.at(set);
    a.erase(a.begin());  // the run ids differ
    b.erase(b.begin());
    EXPECT_EQ(a, b) << set;
  }
}

class ForwardRun : public PestppCase {
 protected:
  void SetUp() override {
    needsPestpp_ = false;
    PestppCase::SetUp();
  }
};

TEST_F(ForwardRun, ALaterFailureLeavesNoneOfTheLastRunsOutputs) {
  writeCase(kSweepMeasured, {});
  ASSERT_EQ(forwardRun(scenario_), 0) << last_;
  for (const std::string& name : outputNames("demo")) EXPECT_TRUE(fs::exists(scenario_ / name)) << name;
  EXPECT_TRUE(fs::exists(dir_.path / "demo.head.csv"));
  // An ET factor that makes the balance overflow: cropzone-ts refuses it,
  // and nothing of the run before is left for PEST++ or the report to read.
  writeFile(scenario_, "input-cropzones-et_factor.dat", "1.0\n1.05\n1.0\n1e308\n0.9\n");
  EXPECT_EQ(forwardRun(scenario_), 1);
  EXPECT_THAT(last_, HasSubstr("cropzone-ts: error: "));
  for (const std::string& name : outputNames("demo")) EXPECT_FALSE(fs::exists(scenario_ / name)) << name;
  for (const char* name : {"mf6-demo-pumping.obs.csv", "mf6-demo-canal.obs.csv", "mf6-demo-land.obs.csv"}) {
    EXPECT_FALSE(fs::exists(scenario_ / name)) << name;
  }
  for (const char* name : {"demo.head.csv", "mfsim.lst", "demo.lst"}) {
    EXPECT_FALSE(fs::exists(dir_.path / name)) << name;
  }
}

}  // namespace
}  // namespace cropzone::testing
