#include "output/output_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <optional>

#include "errors.h"
#include "inputs/stress.h"
#include "numbers/numbers.h"

namespace cropzone {
namespace {

// MODFLOW 6 reads the SFAC word as at most this many characters and cuts a
// longer one without a word.
constexpr std::size_t kModflowWordLength = 40;

// Temporary files of this run, removed unless the run commits them.
struct TemporaryFiles {
  std::vector<std::string> paths;
  bool committed = false;
  ~TemporaryFiles() {
    if (committed) return;
    for (const std::string& path : paths) unlink(path.c_str());
  }
};

// Creates a new, empty file beside `finalName` that no one else uses, and
// returns its name, which also goes into `temporaries` so that it is removed
// on failure. A failure names `finalName`: the temporary name means nothing
// to the user and is gone by the time the error is reported.
std::string createTemporary(const std::string& finalName, TemporaryFiles& temporaries) {
  const std::string stem = finalName + ".tmp-" + std::to_string(getpid());
  for (int attempt = 0;; ++attempt) {
    std::string path = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      temporaries.paths.push_back(path);
      return path;
    }
    if (errno != EEXIST || attempt == 99) throwSystemError("Cannot write file", finalName);
  }
}

// Frees the cells of the series table at `series`, one of `tables`.
void releaseTable(SeriesTables& tables, const SeriesTable* series) {
  for (SeriesTable* t : {&tables.leakageRates, &tables.infiltrationIrr, &tables.infiltrationSemi,
                         &tables.pumpingIrr, &tables.pumpingSemi}) {
    if (t == series) t->table = Table{};
  }
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// How a written file was put under its final name, so that it can be undone.
enum class Placed {
  kSwapped,   // exchanged with the file that was there, which the temporary name now holds
  kNew,       // the name was free
  kReplaced,  // the file there is gone: the file system cannot exchange names
};

// Puts the written `temporary` under `finalName`, swapping it in one step
// with a file already there, or taking the name only while it is free.
Placed placeFile(const std::string& temporary, const std::string& finalName) {
  const char* const from = temporary.c_str();
  const char* const to = finalName.c_str();
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) return Placed::kSwapped;
  if (errno == ENOENT && renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return Placed::kNew;
  }
  if ((errno == EINVAL || errno == ENOSYS) && rename(from, to) == 0) return Placed::kReplaced;
  throwSystemError("Cannot write file", finalName);
}

}  // namespace

void closeSeries(SeriesTable& series, const std::string& diversionPath) {
  Table& table = series.table;
  const std::size_t rows = rowCount(table);
  if (rows == 0) {
    throw IndexError("has no rows: there is no stress period to write", Where{diversionPath});
  }
  const std::size_t first = table.rowStart[rows - 1];
  const std::size_t last = table.cells.size();
  table.cells.push_back(static_cast<double>(kEndMarker));
  for (std::size_t k = first + 1; k < last; ++k) table.cells.push_back(table.cells[k]);
  endRow(table);
  series.closed = true;
}

std::string leakageScaleText(std::string_view line, double fraction) {
  std::string_view word = line;
  while (!word.empty() && isSpaceOrTab(word.front())) word.remove_prefix(1);
  while (!word.empty() && isSpaceOrTab(word.back())) word.remove_suffix(1);
  double value;
  const bool readsAsWritten = !word.empty() && word.size() <= kModflowWordLength &&
                              trimWhiteSpace(word).size() == word.size() && parseDouble(word, value);
  return readsAsWritten ? std::string(line) : numberToText(fraction);
}

std::vector<OutputFile> outputFiles(const SeriesTables& tables, std::string_view tag,
                                    const LineList& leakageDistribution) {
  if (leakageDistribution.lines.empty()) {
    throw IndexError("has no lines; line 1 (the leakage fraction) is missing",
                     Where{leakageDistribution.path});
  }
  const std::string_view line = leakageDistribution.lines[0];
  const double fraction = textToDouble(line, Where{leakageDistribution.path, 1});
  const std::string t(tag);
  return {
      {"mf6-" + t + "-pumping_rates-irr.ts", &tables.pumpingIrr, "pump_irr", std::int64_t{1}},
      {"mf6-" + t + "-pumping_rates-semi.ts", &tables.pumpingSemi, "pump_sem", std::int64_t{1}},
      {"mf6-" + t + "-canal_leakage_rates-a-canal_dist.ts", &tables.leakageRates, "leaka",
       leakageScaleText(line, fraction)},
      {"mf6-" + t + "-canal_leakage_rates-b-area_dist.ts", &tables.leakageRates, "leakb",
       1.0 - fraction},
      {"mf6-" + t + "-infiltration_rates-irr.ts", &tables.infiltrationIrr, "infl_irr",
       std::int64_t{1}},
      {"mf6-" + t + "-infiltration_rates-semi.ts", &tables.infiltrationSemi, "infl_sem",
       std::int64_t{1}},
      {"dummy-" + t + "-infiltration_rates-ex_runoff_irr.txt", &tables.infiltrationIrr,
       "ex_runoff_irr", std::int64_t{1}},
      {"dummy-" + t + "-infiltration_rates-ex_runoff_semi.txt", &tables.infiltrationSemi,
       "ex_runoff_semi", std::int64_t{1}},
  };
}

void writeOutputSet(SeriesTables& tables, std::string_view tag,
                    const LineList& leakageDistribution) {
  const std::string diversionPath = stressFileName("diversion", tag);
  for (SeriesTable* t : {&tables.leakageRates, &tables.infiltrationIrr, &tables.infiltrationSemi,
                         &tables.pumpingIrr, &tables.pumpingSemi}) {
    closeSeries(*t, diversionPath);
  }
  const std::vector<OutputFile> files = outputFiles(tables, tag, leakageDistribution);

  // Earlier outputs are replaced as if overwritten in place: a final name
  // taken by a directory, or a file this user may not write, is refused
  // before anything is written (the rename would fail late, or pass over the
  // protection), and a replaced file's permissions pass to its successor.
  std::vector<std::optional<mode_t>> keepMode(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    struct stat info {};
    if (lstat(files[f].name.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) throw FileError("Cannot write file", files[f].name, EISDIR);
    if (!S_ISREG(info.st_mode)) continue;
    if (access(files[f].name.c_str(), W_OK) != 0) {
      throwSystemError("Cannot write file", files[f].name);
    }
    keepMode[f] = info.st_mode & 07777;
  }

  // Declared before the writes so that it outlives them: a pending write is
  // waited for before its temporary file is removed.
  TemporaryFiles temporaries;
  std::vector<std::string> temporaryOf(files.size());
  {
    // Each table's data lines are composed once, for every file that writes
    // them, while the files of the table before are written in the background.
    // Two text buffers take turns: one being written, one being composed.
    std::future<TimeseriesText> pending;  // gives its buffers back once its files are written
    TimeseriesText spare;
    std::vector<bool> done(files.size(), false);
    for (std::size_t f = 0; f < files.size(); ++f) {
      if (done[f]) continue;
      const SeriesTable* series = files[f].series;
      TimeseriesText body = composeTimeseriesText(*series, std::move(spare));
      const std::size_t columns = row(series->table, 0).size() - 1;
      // Every file of this table is composed from `body` now: the table's
      // memory can go before the next table's text is made.
      releaseTable(tables, series);
      struct Job {
        std::string path;
        const std::string* name;  // the final name, which a failure reports
        std::string head;
      };
      std::vector<Job> jobs;
      for (std::size_t g = f; g < files.size(); ++g) {
        if (done[g] || files[g].series != series) continue;
        done[g] = true;
        temporaryOf[g] = createTemporary(files[g].name, temporaries);
        jobs.push_back({temporaryOf[g], &files[g].name,
                        composeAttributes(columns, files[g].seriesName, files[g].sfac)});
      }
      if (pending.valid()) spare = pending.get();
      pending = std::async(std::launch::async,
                           [jobs = std::move(jobs), body = std::move(body)]() mutable {
                             for (const Job& job : jobs) {
                               writeWholeFile(job.path,
                                              {job.head, body.earlier.view(), body.later.view()},
                                              *job.name);
                             }
                             return std::move(body);
                           });
    }
    if (pending.valid()) pending.get();
  }

  // Every file is written and closed: each takes the permissions of the file
  // it replaces (set now, since a read-only one could not have been written).
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (keepMode[f] && chmod(temporaryOf[f].c_str(), *keepMode[f]) != 0) {
      throwSystemError("Cannot write file", files[f].name);
    }
  }

  // Then put them in place. A name the user may not replace (another user's
  // file in a sticky directory, an immutable file) fails only here; the files
  // placed before it are then put back, so that the run still changes nothing.
  std::vector<Placed> placed;
  try {
    for (std::size_t f = 0; f < files.size(); ++f) {
      placed.push_back(placeFile(temporaryOf[f], files[f].name));
    }
  } catch (const FileError&) {
    for (std::size_t f = placed.size(); f-- > 0;) {
      if (placed[f] == Placed::kSwapped) {
        renameat2(AT_FDCWD, temporaryOf[f].c_str(), AT_FDCWD, files[f].name.c_str(),
                  RENAME_EXCHANGE);
      } else if (placed[f] == Placed::kNew) {
        unlink(files[f].name.c_str());
      }
    }
    throw;
  }
  // The earlier files now stand under the temporary names: remove them.
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (placed[f] == Placed::kSwapped) unlink(temporaryOf[f].c_str());
  }
  temporaries.committed = true;
}

}  // namespace cropzone
