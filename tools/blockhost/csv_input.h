#pragma once
// The input CSV of a run: a header, then one row per step.
//
// The header says which column feeds which input port: a column named by the port's number
// (in1, in2, ...) or by its name (error, stopIntegFlag, ...), in any order. When the header
// names every port, its other columns (a time column, a logger's other signals) are ignored;
// a column named in<K> for a port the block does not have is refused. `--columns` maps ports
// to columns explicitly (by header name or column number), and then the header needs to name
// only the remaining ports.
//
// Rows are read one at a time from a stream (a file, a pipe, a terminal), so that a run's
// memory stays the same for any length of input, and a row is stepped before the next one
// is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values.h"

namespace sfb::blockhost {
using namespace sfb::runtime;

// CSV records one at a time, from a stream or from text in memory. Blank lines are skipped;
// quoted fields may hold commas and line breaks; CRLF line ends and a byte-order mark are
// accepted.
class CsvRecordReader {
 public:
  // Reads from `file` (not owned; standard input, a file or a pipe), named `source` in
  // diagnostics. The reader reads the file's descriptor directly: nothing else may read the
  // file through stdio meanwhile.
  CsvRecordReader(std::string source, std::FILE* file);
  // Reads from text in memory.
  CsvRecordReader(std::string source, std::string_view content);
  ~CsvRecordReader();
  CsvRecordReader(const CsvRecordReader&) = delete;
  CsvRecordReader& operator=(const CsvRecordReader&) = delete;

  // The next record's fields; false at the end of the input. Throws a bad-input Failure for
  // malformed CSV or an input that cannot be read.
  bool next(std::vector<std::string>& fields);
  // The physical line (from 1) on which the last record starts.
  std::size_t line() const;
  const std::string& source() const;
  // "SOURCE:LINE:COLUMN" for the last record: the line it starts on, COLUMN counting fields
  // from 1; when that field starts on a later line (a quoted value before it holds line
  // breaks), " (field COLUMN starts on line L)" follows.
  std::string where(std::size_t column) const;
  // Called whenever the reader is about to wait for more input (a pipe or terminal whose
  // writer has not written the next line yet): the moment to deliver everything that answers
  // the lines read so far.
  void beforeWaiting(std::function<void()> hook);

  struct State;  // the parser and its buffers

 private:
  std::unique_ptr<State> state_;
};

// How one run reads its input columns.
struct InputPorts {
  std::vector<const SampleType*> types;  // per port
  std::vector<std::string> names;        // per port; empty where a port has no name
};

// A `--columns` entry: PORT=COLUMN, the port by number (in2) or name, the column by header
// name or number from 1.
struct ColumnChoice {
  std::string port;
  std::string column;
};
// Parses one `--columns` argument: "in1=error,in2=3". Throws a bad-input Failure.
std::vector<ColumnChoice> parseColumnChoices(const std::string& text);

// The columns of a header that feed the ports.
struct InputLayout {
  std::vector<std::size_t> columnOfPort;  // 0-based field index, per port
  std::size_t width = 0;                  // fields in every row
  std::string header;                     // the header as read, for diagnostics
};

// Matches a header to the ports. Throws a bad-input Failure ("SOURCE:1:COLUMN: ..." for the
// header, "--columns: ..." for a choice that names no port or column).
InputLayout matchHeader(const CsvRecordReader& reader, const std::vector<std::string>& header, const InputPorts& ports,
                        const std::vector<ColumnChoice>& choices);

// Refuses a row whose field count differs from the header's ("SOURCE:LINE:COLUMN: expected 2
// values (in1,in2), got 1").
void checkRowWidth(const CsvRecordReader& reader, const std::vector<std::string>& fields, const InputLayout& layout);

// The checked samples, row by row: row r, port k is slot r * ports + k; each slot holds
// the sample's bytes at its start.
struct InputTable {
  std::size_t ports = 0;
  std::size_t rows = 0;
  std::vector<std::uint64_t> slots;
  const std::uint64_t* row(std::size_t r) const { return slots.data() + r * ports; }
};

// Reads a whole input held in memory (named `source` in diagnostics) for ports of the given
// sample types, raw values only, the header matched as described above. Throws a bad-input
// Failure whose line reads "SOURCE:LINE:COLUMN: expected ..., got ...".
InputTable readInputTable(const std::string& source, std::string_view content,
                          const std::vector<const SampleType*>& portTypes);

// The header a block with these ports expects: "in1,in2,...".
std::string expectedHeader(std::size_t ports);

// The name diagnostics use for a path: "<stdin>" / "<stdout>" for "-".
std::string displayName(const std::string& path, bool output);

}  // namespace sfb::blockhost
