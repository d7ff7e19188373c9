#include "mf6/arrays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "inputs/files.h"
#include "mf6/text.h"
#include "numbers/numbers.h"
#include "platform/platform.h"

namespace cropzone::mf6 {
namespace {

// The bytes of a binary array file before its values.
constexpr std::size_t kBinaryHeader = 52;

// What tells reals and integers apart: how a word is read, and the words
// for reports.
template <class T>
struct Kind;

template <>
struct Kind<double> {
  static constexpr std::string_view what = "a real";
  static std::optional<double> read(std::string_view word) { return readReal(word); }
};

template <>
struct Kind<std::int32_t> {
  static constexpr std::string_view what = "an integer";
  static std::optional<std::int32_t> read(std::string_view word) {
    const std::optional<std::int64_t> value = readInteger(word);
    if (!value || *value > kMaxInteger || *value < -kMaxInteger - 1) return std::nullopt;
    return static_cast<std::int32_t>(*value);
  }
};

bool isValueSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }

// A value of array `name` that MODFLOW 6 reads but we refuse, or one it does
// not read at all.
// A word of `file`, or of a control record (nullptr), as a report shows it.
std::string shown(std::string_view word, const InputText* file) {
  return file == nullptr ? quoted(word) : shownWord(word, *file);
}

template <class T>
[[noreturn]] void badValue(std::string_view word, std::string_view name, const Where& where,
                           const InputText* file) {
  if constexpr (std::is_same_v<T, double>) {
    if (const std::optional<double> value = readReal(word)) {
      throw RuleError(std::string(name) + " holds " + shown(word, file) +
                          ", which is not a finite number: give every value of " +
                          std::string(name) + " as a number",
                      where);
    }
  } else {
    if (readInteger(word)) {
      throw RuleError(std::string(name) + " holds " + shown(word, file) +
                          ", past the integers MODFLOW 6 reads (-2147483648 to 2147483647)",
                      where);
    }
  }
  throw RuleError(std::string(name) + " holds " + shown(word, file) + ", which is no number: MODFLOW 6 "
                      "reads " + std::string(Kind<T>::what) + " there",
                  where);
}

template <class T>
T valueOf(std::string_view word, std::string_view name, const Where& where,
          const InputText* file = nullptr) {
  const std::optional<T> value = Kind<T>::read(word);
  if (!value || (std::is_same_v<T, double> && !std::isfinite(static_cast<double>(*value)))) {
    badValue<T>(word, name, where, file);
  }
  return *value;
}

// The value of the program's own number form that starts at `pos` of
// `line` and ends at a separator or the line's end, as a finite number of
// the kind: stored in `value`, and where it ends returned. 0 when there is
// none such (then the full reading says why, or reads another form).
std::size_t plainValue(std::string_view line, std::size_t pos, double& value) {
  const char* const first = line.data() + pos;
  const char* const last = line.data() + line.size();
  double parsed = 0;
  const char* const end = parseDecimalPrefix(first, last, parsed);
  if (end == nullptr || (end != last && !isValueSeparator(*end)) || !std::isfinite(parsed)) return 0;
  value = parsed;
  return static_cast<std::size_t>(end - line.data());
}

std::size_t plainValue(std::string_view line, std::size_t pos, std::int32_t& value) {
  std::size_t at = pos;
  const bool negative = at < line.size() && line[at] == '-';
  if (negative) ++at;
  std::int64_t parsed = 0;
  const std::size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits < 10) {
    parsed = parsed * 10 + (line[at++] - '0');
  }
  // Past 9 digits, and anything else, the full way.
  if (at == digits || at - digits > 9 || (at < line.size() && !isValueSeparator(line[at]))) return 0;
  value = static_cast<std::int32_t>(negative ? -parsed : parsed);
  return at;
}

// A run of a few thousand values: what a streamed read holds at a time.
constexpr std::size_t kRun = 4096;

// The values of one part as they are read, FACTOR applied, handed to the
// sink a run at a time.
template <class T>
struct Run {
  const ArraySink<T>* sink = nullptr;
  std::size_t next = 0;  // the array's place of values[0]
  T factor{};            // none when 0
  std::size_t count = 0; // values of the part so far
  // The part's first value (from 0) that its FACTOR takes past a finite
  // number or 32 bits, and what it became (integers).
  std::optional<std::size_t> pastFactor;
  std::int64_t product = 0;
  std::array<T, kRun> values;
  std::size_t size = 0;

  void push(T value) {
    values[size++] = value;
    if (size == kRun) flush();
  }

  // FACTOR applied to the run, which is handed over.
  void flush() {
    if (factor != T{}) {
      for (std::size_t k = 0; k < size; ++k) {
        if constexpr (std::is_same_v<T, double>) {
          values[k] = values[k] * factor;
          if (!std::isfinite(values[k]) && !pastFactor) pastFactor = count + k;
        } else {
          // Two 32-bit integers multiply exactly in 64 bits.
          const std::int64_t p = std::int64_t{values[k]} * std::int64_t{factor};
          if ((p > kMaxInteger || p < -kMaxInteger - 1) && !pastFactor) {
            pastFactor = count + k;
            product = p;
          }
          values[k] = static_cast<T>(p);
        }
      }
    }
    if (size != 0 && sink->values) sink->values(next, std::span<const T>(values.data(), size));
    next += size;
    count += size;
    size = 0;
  }
};

// Fortran's list-directed reading of text lines [line, end) of `text`, and
// after them those of `stream`, a piece at a time: each read of a record
// group starts at a new line and leaves the rest of its last line unread.
struct ListInput {
  const InputText* text;
  std::size_t line;
  std::size_t end;
  ModelFileLines* stream = nullptr;
  // Values past the records are refused (an array of our own), rather than
  // left unread as MODFLOW 6 leaves them.
  bool exact = false;
};

// Whether there is a line at input.line, reading the next piece of the
// stream when the lines at hand are read.
bool hasLine(ListInput& input) {
  while (input.line >= input.end) {
    if (input.stream == nullptr || !nextLines(*input.stream)) return false;
    input.line = 0;
    input.end = input.stream->text.lines.size();
  }
  return true;
}

// The number in its file (from 1) of line input.line.
std::size_t lineNumber(const ListInput& input) {
  return (input.stream != nullptr ? input.stream->firstLine : 0) + input.line + 1;
}

// The value too many of an exact array: `word` on the line at `where`.
[[noreturn]] void tooMany(std::string_view name, std::string_view word, const InputText& file,
                          std::size_t records, std::size_t perRecord, const Where& where) {
  throw RuleError(std::string(name) + " has a value too many here, " + shownWord(word, file) + ": " +
                      (records > 1 ? std::to_string(records) + " rows of " + std::to_string(perRecord)
                                   : "one row of " + std::to_string(perRecord)) +
                      " values make it, each row from a new line: give one value per cell",
                  where);
}

// The first word of `line` from `pos` that is no separator; empty when none.
std::string_view wordFrom(std::string_view line, std::size_t pos) {
  while (pos < line.size() && isValueSeparator(line[pos])) ++pos;
  std::size_t end = pos;
  while (end < line.size() && !isValueSeparator(line[end])) ++end;
  return line.substr(pos, end - pos);
}

// Reads `records` records of `perRecord` values each into `run`.
template <class T>
void readRecords(ListInput& input, std::size_t records, std::size_t perRecord, Run<T>& run,
                 std::string_view name) {
  const std::size_t wanted = records * perRecord;
  std::size_t got = 0;
  for (std::size_t r = 0; r < records; ++r) {
    std::size_t inRecord = 0;
    while (inRecord < perRecord) {
      if (!hasLine(input)) {
        const std::size_t last = input.stream != nullptr
                                     ? input.stream->firstLine
                                     : std::min(input.line + 1, input.text->lines.size());
        throw RuleError(std::string(name) + " has " + std::to_string(got) + " of its " +
                            std::to_string(wanted) + " values here: MODFLOW 6 reads " +
                            std::to_string(wanted) + " (" +
                            (records > 1 ? std::to_string(records) + " rows of " +
                                               std::to_string(perRecord)
                                         : std::string("one row")) +
                            ", each row from a new line)",
                        Where{input.text->path, last});
      }
      const std::string_view line = input.text->lines[input.line];
      const Where where{input.text->path, lineNumber(input)};
      std::size_t pos = 0;
      while (inRecord < perRecord) {
        while (pos < line.size() && isValueSeparator(line[pos])) ++pos;
        if (pos >= line.size()) break;
        // The common case first: a number of the program's own form, read
        // where it stands (a grid holds hundreds of thousands of them).
        T plain{};
        if (const std::size_t end = plainValue(line, pos, plain); end != 0) {
          run.push(plain);
          ++got;
          ++inRecord;
          pos = end;
          continue;
        }
        const std::size_t start = pos;
        bool special = false;  // a "/" or a "*" in the word
        for (; pos < line.size() && !isValueSeparator(line[pos]); ++pos) {
          special = special || line[pos] == '/' || line[pos] == '*';
        }
        std::string_view word = line.substr(start, pos - start);
        if (special && word.find('/') != std::string_view::npos) {
          throw RuleError(std::string(name) + ": a \"/\" ends the values of an array early, which "
                                              "cropzone-mf6 does not read: give every value",
                          where);
        }
        std::size_t repeat = 1;
        if (const std::size_t star = special ? word.find('*') : std::string_view::npos;
            star != std::string_view::npos) {
          const std::optional<std::int64_t> count = readInteger(word.substr(0, star));
          if (!count || *count < 1 || star + 1 == word.size()) {
            throw RuleError(std::string(name) + " holds " + shownWord(word, *input.text) +
                                ": a repeated value is written COUNT*VALUE, COUNT from 1",
                            where);
          }
          repeat = static_cast<std::size_t>(*count);
          word = word.substr(star + 1);
        }
        const T value = valueOf<T>(word, name, where, input.text);
        for (; repeat > 0 && inRecord < perRecord; --repeat) {
          run.push(value);
          ++got;
          ++inRecord;
        }
        if (input.exact && repeat > 0) {
          tooMany(name, line.substr(start, pos - start), *input.text, records, perRecord, where);
        }
      }
      if (input.exact && inRecord == perRecord) {
        if (const std::string_view more = wordFrom(line, pos); !more.empty()) {
          tooMany(name, more, *input.text, records, perRecord, where);
        }
      }
      ++input.line;
    }
  }
  for (ListInput rest = input; input.exact && hasLine(rest); ++rest.line) {
    if (const std::string_view more = wordFrom(rest.text->lines[rest.line], 0); !more.empty()) {
      tooMany(name, more, *rest.text, records, perRecord, Where{rest.text->path, lineNumber(rest)});
    }
  }
}

template <class T>
constexpr std::size_t kBinaryBytes = sizeof(T);

// The values of a binary file, read a run at a time: its size is checked
// first.
template <class T>
void readBinary(const std::string& path, std::size_t count, Run<T>& run, std::string_view name) {
  platform::FileHandle file = platform::openForReading(path);
  const std::uint64_t expected = kBinaryHeader + std::uint64_t{count} * kBinaryBytes<T>;
  const auto wrongSize = [&](std::uint64_t size) {
    return RuleError("is " + std::to_string(size) + " bytes long, but " + std::string(name) +
                         " read from it as binary takes " + std::to_string(expected) +
                         " (a header of 52 bytes and " + std::to_string(count) + " values of " +
                         std::to_string(kBinaryBytes<T>) + " bytes), as MODFLOW 6 requires",
                     Where{path});
  };
  const std::uint64_t size = platform::fileSize(file, path).value_or(0);
  if (size != expected) throw wrongSize(size);
  // Whole values of the run's size, read a piece at a time; the header
  // first, into the same bytes.
  std::vector<char> bytes(kRun * kBinaryBytes<T>);
  std::uint64_t read = 0;
  const auto readBytes = [&](std::size_t wanted) {
    std::size_t got = 0;
    while (got < wanted) {
      const std::size_t n = platform::readSome(file, bytes.data() + got, wanted - got, path);
      if (n == 0) throw wrongSize(read + got);
      got += n;
    }
    read += got;
  };
  readBytes(kBinaryHeader);
  for (std::size_t k = 0; k < count;) {
    const std::size_t values = std::min(kRun, count - k);
    readBytes(values * kBinaryBytes<T>);
    for (std::size_t v = 0; v < values; ++v, ++k) {
      T value;
      std::memcpy(&value, bytes.data() + v * kBinaryBytes<T>, sizeof value);
      if constexpr (std::is_same_v<T, double>) {
        if (!std::isfinite(value)) {
          throw RuleError(std::string(name) + " holds " + numberToText(value) + " at value " +
                              std::to_string(k + 1) +
                              ", which is not a finite number: give every value as a number",
                          Where{path});
        }
      }
      run.push(value);
    }
  }
  char more;
  if (platform::readSome(file, &more, 1, path) != 0) throw pastItsSize(path, size);
}

// A control record and what it says.
template <class T>
struct Control {
  enum class Form { kConstant, kInternal, kOpenClose } form = Form::kConstant;
  T constant{};
  std::string_view file;
  bool binary = false;
  T factor{};
  Where where;
};

template <class T>
Control<T> parseControl(std::string_view line, const Where& where, std::string_view name) {
  Control<T> control;
  control.where = where;
  std::size_t pos = 0;
  const std::string_view form = nextWord(line, pos);
  const auto factorOf = [&](std::string_view word) {
    if (word.empty()) throw RuleError(std::string(name) + ": FACTOR needs a value", where);
    return valueOf<T>(word, std::string(name) + "'s FACTOR", where);
  };
  if (isKeyword(form, "CONSTANT")) {
    const std::string_view word = nextWord(line, pos);
    if (word.empty()) throw RuleError(std::string(name) + ": CONSTANT needs a value", where);
    control.constant = valueOf<T>(word, name, where);
    return control;
  }
  if (isKeyword(form, "INTERNAL")) {
    control.form = Control<T>::Form::kInternal;
  } else if (isKeyword(form, "OPEN/CLOSE")) {
    control.form = Control<T>::Form::kOpenClose;
    control.file = nextWord(line, pos);
    if (control.file.empty()) {
      throw RuleError(std::string(name) + ": OPEN/CLOSE names no file", where);
    }
  } else if (isKeyword(form, "NETCDF")) {
    throw RuleError(std::string(name) + " is read from a NetCDF file, which cropzone-mf6 does not "
                                        "read: give it as CONSTANT, INTERNAL or OPEN/CLOSE",
                    where);
  } else {
    throw RuleError(std::string(name) + ": " + quoted(form) +
                        " is no control record: MODFLOW 6 reads CONSTANT, INTERNAL or OPEN/CLOSE "
                        "here",
                    where);
  }
  for (std::string_view word = nextWord(line, pos); !word.empty(); word = nextWord(line, pos)) {
    if (isKeyword(word, "FACTOR")) {
      control.factor = factorOf(nextWord(line, pos));
    } else if (isKeyword(word, "IPRN")) {
      const std::string_view iprn = nextWord(line, pos);
      if (!readInteger(iprn)) {
        throw RuleError(std::string(name) + ": IPRN takes an integer, not " + quoted(iprn), where);
      }
    } else if (isKeyword(word, "(BINARY)")) {
      control.binary = true;
    }
    // MODFLOW 6 reads no other word of a control record.
  }
  return control;
}

// Reads a part of an array from `control`, `records` records of
// `perRecord`, into `run`, and hands it to the run's sink. An INTERNAL
// array's values follow on the raw lines of `internal`, which is moved past
// them.
template <class T>
ArrayPart fill(const Control<T>& control, ListInput* internal, std::size_t records,
               std::size_t perRecord, Run<T>& run, std::string_view name, ModelFiles& files,
               bool exact = false) {
  const std::size_t count = records * perRecord;
  ArrayPart where{control.where, control.where.path};
  run.factor = control.factor;
  run.count = 0;
  run.pastFactor.reset();
  switch (control.form) {
    case Control<T>::Form::kConstant:
      if (run.sink->begin) run.sink->begin(run.next, count, where, &control.constant);
      run.next += count;
      return where;
    case Control<T>::Form::kInternal:
      if (internal == nullptr) {
        throw RuleError(std::string(name) + ": INTERNAL values need a file to follow in; name "
                                            "a file (OPEN/CLOSE) or a CONSTANT",
                        control.where);
      }
      if (run.sink->begin) run.sink->begin(run.next, count, where, nullptr);
      readRecords(*internal, records, perRecord, run, name);
      break;
    case Control<T>::Form::kOpenClose: {
      const std::string path = pathIn(files, control.file);
      where.valuesFile = path;
      if (run.sink->begin) run.sink->begin(run.next, count, where, nullptr);
      if (control.binary) {
        readBinary(path, count, run, name);
      } else {
        ModelFileLines stream = openModelFileLines(
            files, control.file,
            control.where.path.empty()
                ? "(named by " + std::string(name) + ")"
                : "(opened by " + std::string(name) + " at " + placeText(control.where) + ")");
        ListInput input{&stream.text, 0, 0, &stream, exact};
        readRecords(input, records, perRecord, run, name);
      }
      break;
    }
  }
  run.flush();
  if (run.pastFactor) {
    const std::string value = std::to_string(*run.pastFactor + 1);
    if constexpr (std::is_same_v<T, double>) {
      throw RuleError(std::string(name) + " times its FACTOR is not finite at value " + value,
                      control.where);
    } else {
      throw RuleError(std::string(name) + " times its FACTOR " + std::to_string(control.factor) +
                          " is " + std::to_string(run.product) + " at value " + value +
                          ", past the integers MODFLOW 6 reads (-2147483648 to 2147483647)",
                      control.where);
    }
  }
  return where;
}

// The next raw line of `block` from `at` that is not a comment, or the
// block's end.
std::size_t nextContent(const Block& block, std::size_t at) {
  while (at < block.end && isCommentLine(block.file->lines[at])) ++at;
  return at;
}

template <class T>
std::vector<ArrayPart> streamArray(const Block& block, std::size_t& at, const ArrayShape& shape,
                                   std::string_view name, ModelFiles& files,
                                   const ArraySink<T>& sink) {
  const InputText& text = *block.file;
  std::size_t pos = 0;
  const std::string_view nameLine = text.lines[at];
  nextWord(nameLine, pos);  // the array's name
  const bool layered = isKeyword(nextWord(nameLine, pos), "LAYERED") && shape.layers != 0;
  const std::size_t parts = layered ? shape.layers : 1;
  const std::size_t records = layered ? shape.layerRecords : shape.records;
  const std::size_t perRecord = layered ? shape.layerPerRecord : shape.perRecord;
  ListInput internal{&text, at + 1, block.end};
  Run<T> run;
  run.sink = &sink;
  std::vector<ArrayPart> done;
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t line = nextContent(block, internal.line);
    if (line >= block.end) {
      throw RuleError(std::string(name) + " has no control record" +
                          (layered ? " for layer " + std::to_string(p + 1) : std::string()) +
                          " before END GRIDDATA: give CONSTANT, INTERNAL or OPEN/CLOSE",
                      Where{text.path, line + 1});
    }
    const Control<T> control = parseControl<T>(text.lines[line], Where{text.path, line + 1}, name);
    internal.line = line + 1;
    done.push_back(fill(control, &internal, records, perRecord, run, name, files));
  }
  at = internal.line;
  return done;
}

// A sink that keeps every value in `array`.
template <class T>
ArraySink<T> keeping(ArrayValues<T>& array) {
  return {[&array](std::size_t first, std::size_t count, const ArrayPart&, const T* constant) {
            if (constant != nullptr) array.values.resize(first + count, *constant);
          },
          [&array](std::size_t first, std::span<const T> values) {
            array.values.resize(first);
            array.values.insert(array.values.end(), values.begin(), values.end());
          }};
}

template <class T>
ArrayValues<T> readArray(const Block& block, std::size_t& at, const ArrayShape& shape,
                         std::string_view name, ModelFiles& files) {
  ArrayValues<T> array;
  try {
    array.values.reserve(shape.size());
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(block.file->path);
  }
  const ArraySink<T> sink = keeping(array);
  array.parts = streamArray(block, at, shape, name, files, sink);
  return array;
}

template <class T>
std::string binaryArrayText(const std::vector<T>& values, std::size_t ncol, std::size_t nrow) {
  std::string out(kBinaryHeader + values.size() * sizeof(T), '\0');
  char* at = out.data();
  const std::int32_t kstp = 1, kper = 1, ilay = 1;
  const double time = 0;
  const std::int32_t m1 = static_cast<std::int32_t>(ncol), m2 = static_cast<std::int32_t>(nrow);
  const char text[16] = {'A', 'R', 'R', 'A', 'Y', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const auto put = [&](const void* data, std::size_t bytes) {
    std::memcpy(at, data, bytes);
    at += bytes;
  };
  put(&kstp, 4);
  put(&kper, 4);
  put(&time, 8);
  put(&time, 8);
  put(text, 16);
  put(&m1, 4);
  put(&m2, 4);
  put(&ilay, 4);
  put(values.data(), values.size() * sizeof(T));
  return out;
}

}  // namespace

std::vector<ArrayPart> streamRealArray(const Block& block, std::size_t& at, const ArrayShape& shape,
                                       std::string_view name, ModelFiles& files,
                                       const ArraySink<double>& sink) {
  return streamArray(block, at, shape, name, files, sink);
}

std::vector<ArrayPart> streamIntegerArray(const Block& block, std::size_t& at,
                                          const ArrayShape& shape, std::string_view name,
                                          ModelFiles& files, const ArraySink<std::int32_t>& sink) {
  return streamArray(block, at, shape, name, files, sink);
}

ArrayValues<double> readRealArray(const Block& block, std::size_t& at, const ArrayShape& shape,
                                  std::string_view name, ModelFiles& files) {
  return readArray<double>(block, at, shape, name, files);
}

ArrayValues<std::int32_t> readIntegerArray(const Block& block, std::size_t& at,
                                           const ArrayShape& shape, std::string_view name,
                                           ModelFiles& files) {
  return readArray<std::int32_t>(block, at, shape, name, files);
}

ArrayValues<std::int32_t> readIntegerArrayFrom(std::string_view control, const Where& where,
                                               const ArrayShape& shape, std::string_view name,
                                               ModelFiles& files) {
  std::size_t pos = 0;
  const std::string_view first = nextWord(control, pos);
  const std::string record = isKeyword(first, "CONSTANT") || isKeyword(first, "OPEN/CLOSE") ||
                                     isKeyword(first, "INTERNAL")
                                 ? std::string(control)
                                 : "OPEN/CLOSE " + fileWord(control);
  const Control<std::int32_t> parsed = parseControl<std::int32_t>(record, where, name);
  ArrayValues<std::int32_t> array;
  array.values.reserve(shape.size());
  const ArraySink<std::int32_t> sink = keeping(array);
  Run<std::int32_t> run;
  run.sink = &sink;
  array.parts.push_back(fill(parsed, nullptr, shape.records, shape.perRecord, run, name, files, true));
  return array;
}

std::string binaryArray(const std::vector<double>& values, std::size_t ncol, std::size_t nrow) {
  return binaryArrayText(values, ncol, nrow);
}

std::string binaryArray(const std::vector<std::int32_t>& values, std::size_t ncol,
                        std::size_t nrow) {
  return binaryArrayText(values, ncol, nrow);
}

}  // namespace cropzone::mf6
