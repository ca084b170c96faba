#include "csv_input.h"

#include <csv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "diagnostics.h"

namespace sfb::blockhost {
namespace {

std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// What the field and row callbacks of the CSV parser share. The parser is a C library:
// nothing may unwind through it, so the first problem is kept here and ends the reading.
struct Reader {
  const std::string& source;
  const std::vector<const SampleType*>& types;
  InputTable table;
  std::size_t line = 0;     // physical line being fed, from 1
  std::size_t field = 0;    // fields seen in the current record
  bool headerSeen = false;
  std::vector<std::uint64_t> row;
  std::string problem;      // the diagnostic line, once something is wrong

  void fail(std::size_t column, const std::string& what) {
    if (problem.empty()) problem = source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
  }

  void onField(std::string_view text) {
    if (!problem.empty()) return;
    const std::size_t k = field++;
    const std::size_t column = k + 1;
    if (k >= types.size()) {
      fail(column, headerSeen ? "expected " + plural(types.size(), "value") + " (" + expectedHeader(types.size()) +
                                    "), got an extra value " + inQuotes(text)
                              : "expected the header " + inQuotes(expectedHeader(types.size())) +
                                    ", got an extra column " + inQuotes(text));
      return;
    }
    if (!headerSeen) {
      const std::string name = "in" + std::to_string(column);
      if (text != name) fail(column, "expected the column name " + inQuotes(name) + ", got " + inQuotes(text));
      return;
    }
    if (!parseSample(*types[k], text, &row[k])) fail(column, "expected " + expectation(*types[k]) + ", got " + inQuotes(text));
  }

  void onRecordEnd() {
    if (!problem.empty()) return;
    if (field < types.size()) {
      fail(field + 1, headerSeen ? "expected " + plural(types.size(), "value") + " (" + expectedHeader(types.size()) +
                                       "), got " + std::to_string(field)
                                 : "expected the header " + inQuotes(expectedHeader(types.size())) + ", got " +
                                       plural(field, "column"));
    } else if (headerSeen) {
      table.slots.insert(table.slots.end(), row.begin(), row.end());
      ++table.rows;
      row.assign(types.size(), 0);
    }
    headerSeen = true;
    field = 0;
  }
};

void fieldCallback(void* text, std::size_t length, void* data) {
  const char* chars = static_cast<const char*>(text);
  static_cast<Reader*>(data)->onField(chars != nullptr ? std::string_view(chars, length) : std::string_view());
}

void recordCallback(int, void* data) { static_cast<Reader*>(data)->onRecordEnd(); }

struct ParserDeleter {
  void operator()(csv_parser* p) const {
    csv_free(p);
    delete p;
  }
};

}  // namespace

std::string expectedHeader(std::size_t ports) {
  std::string header;
  for (std::size_t k = 1; k <= ports; ++k) header += (k > 1 ? ",in" : "in") + std::to_string(k);
  return header;
}

InputTable readInputTable(const std::string& source, std::string_view content,
                          const std::vector<const SampleType*>& portTypes) {
  Reader reader{source, portTypes, {}, 0, 0, false, std::vector<std::uint64_t>(portTypes.size(), 0), {}};
  reader.table.ports = portTypes.size();

  std::unique_ptr<csv_parser, ParserDeleter> parser(new csv_parser);
  if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
    throw Failure(kExitBlockError, source + ": cannot start the CSV parser");
  }
  // A byte-order mark is no part of the first column name.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);

  // Fed one physical line at a time, so that every diagnostic knows its line.
  const auto parseFailed = [&]() {
    reader.fail(reader.field + 1, std::string("malformed CSV: ") + csv_strerror(csv_error(parser.get())));
  };
  while (!content.empty() && reader.problem.empty()) {
    const std::size_t newline = content.find('\n');
    const std::size_t length = newline == std::string_view::npos ? content.size() : newline + 1;
    ++reader.line;
    if (csv_parse(parser.get(), content.data(), length, fieldCallback, recordCallback, &reader) != length) {
      parseFailed();
    }
    content.remove_prefix(length);
  }
  if (reader.problem.empty() && csv_fini(parser.get(), fieldCallback, recordCallback, &reader) != 0) parseFailed();
  if (reader.problem.empty() && !reader.headerSeen) {
    reader.line = std::max<std::size_t>(reader.line, 1);
    reader.fail(1, "expected the header " + inQuotes(expectedHeader(portTypes.size())) + ", got an empty input");
  }
  if (!reader.problem.empty()) throw Failure(kExitBadInput, oneLine(reader.problem));
  return std::move(reader.table);
}

std::string displayName(const std::string& path, bool output) {
  if (path == "-") return output ? "<stdout>" : "<stdin>";
  return path;
}

std::string readAll(const std::string& path) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw badInput(path, std::string("cannot open the input: ") + std::strerror(errno));
  std::string content;
  char chunk[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (file != stdin) std::fclose(file);
  if (failed) throw badInput(displayName(path, false), std::string("cannot read the input: ") + std::strerror(error));
  return content;
}

}  // namespace sfb::blockhost
