// The arrays of a GRIDDATA block (a grid's cell sizes, tops and bottoms,
// IDOMAIN, hydraulic conductivity) and of a zone array, read in every form
// MODFLOW 6 reads them:
//
//   NAME [LAYERED]              LAYERED: one control record per layer
//     CONSTANT value
//     INTERNAL [FACTOR f] [IPRN n]             the values follow
//     OPEN/CLOSE file [FACTOR f] [IPRN n] [(BINARY)]
//
// Text values are read as Fortran's list-directed input: separated by spaces,
// commas or line ends, "r*v" for r times v; a two-dimensional array (a layer
// of rows and columns, or layers of cells) is read a row at a time, each row
// from a new line, the rest of its last line unread. A binary file is a
// header of 52 bytes (two 4-byte integers, two 8-byte reals, 16 characters,
// three 4-byte integers) and then the values, 8-byte reals or 4-byte
// integers, nothing more. FACTOR multiplies every value unless it is 0.
// Every value must be finite; an integer must fit MODFLOW 6's 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "mf6/blocks.h"

namespace cropzone::mf6 {

// How an array is laid out in the input: read whole, `records` records of
// `perRecord` values; with LAYERED (where `layers` is not 0), `layers` parts,
// each with its own control record and `layerRecords` records of
// `layerPerRecord` values.
struct ArrayShape {
  std::size_t records = 1;
  std::size_t perRecord = 0;
  std::size_t layers = 0;
  std::size_t layerRecords = 1;
  std::size_t layerPerRecord = 0;

  std::size_t size() const { return records * perRecord; }
};

// Where each part of an array came from: its control record, and the file
// that held its values (the control record's own for CONSTANT and INTERNAL).
struct ArrayPart {
  Where control;
  std::string valuesFile;
};

template <class T>
struct ArrayValues {
  std::vector<T> values;
  std::vector<ArrayPart> parts;  // one, or one per layer

  // The part holding value `index`.
  const ArrayPart& partOf(std::size_t index, std::size_t perPart) const {
    return parts.size() == 1 ? parts[0] : parts[index / perPart];
  }
};

// What a streamed read hands over as it reads: each part as it begins, then
// its values (none for a part given as CONSTANT), a run of a few thousand
// at a time, in the array's order.
template <class T>
struct ArraySink {
  // A part begins, of the array's values from place `first` (from 0,
  // counted over every part), `count` of them, read as `where` says;
  // `constant` is its value when it is given as CONSTANT, else null.
  std::function<void(std::size_t first, std::size_t count, const ArrayPart& where,
                     const T* constant)>
      begin;
  // The values from place `first` of the array (from 0, counted over every
  // part), FACTOR applied.
  std::function<void(std::size_t first, std::span<const T> values)> values;
};

// Reads the array named on raw line `at` of `block` (a GRIDDATA block, whose
// lines are read as they stand: INTERNAL values are not skipped as
// comments), handing it to `sink` as it is read, and moves `at` past its
// last line: it holds a run of values at a time, whatever the array's size
// (an OPEN/CLOSE file's lines are read a piece at a time too). `name` is
// the array's name for reports. Returns its parts. Throws RuleError at the
// file and line of anything MODFLOW 6 would not read (a control record of
// another kind, a value that is no number of the kind, too few values
// before the block's end or the file's, a binary file of another size), of
// a value that is not finite or an integer past 32 bits, and FileError for
// a file that cannot be read; the values handed over before then are
// those read. A value past 32 bits or not finite once its FACTOR is
// applied is refused at the end of its part, so that a value its part does
// not read comes first, as when the part is read whole.
std::vector<ArrayPart> streamRealArray(const Block& block, std::size_t& at, const ArrayShape& shape,
                                       std::string_view name, ModelFiles& files,
                                       const ArraySink<double>& sink);
std::vector<ArrayPart> streamIntegerArray(const Block& block, std::size_t& at,
                                          const ArrayShape& shape, std::string_view name,
                                          ModelFiles& files, const ArraySink<std::int32_t>& sink);

// The same, the array's values kept: for arrays the size of a row or a
// column, and the tests.
ArrayValues<double> readRealArray(const Block& block, std::size_t& at, const ArrayShape& shape,
                                  std::string_view name, ModelFiles& files);
ArrayValues<std::int32_t> readIntegerArray(const Block& block, std::size_t& at,
                                           const ArrayShape& shape, std::string_view name,
                                           ModelFiles& files);

// Reads an integer array from a control record given on its own (CONSTANT or
// OPEN/CLOSE; a bare file name is read as OPEN/CLOSE of it): a zone array.
// `where` names where the record was given (an option). The array is ours,
// read exactly: a value past the records of `shape` (a column or a row too
// many, which MODFLOW 6 would leave unread) is a RuleError at its line.
ArrayValues<std::int32_t> readIntegerArrayFrom(std::string_view control, const Where& where,
                                               const ArrayShape& shape, std::string_view name,
                                               ModelFiles& files);

// The 52-byte header of a binary array file and its values, for the tests:
// what MODFLOW 6 reads back with (BINARY).
std::string binaryArray(const std::vector<double>& values, std::size_t ncol, std::size_t nrow);
std::string binaryArray(const std::vector<std::int32_t>& values, std::size_t ncol,
                        std::size_t nrow);

}  // namespace cropzone::mf6
