#include "csv_input.h"

#include <csv.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <cstring>

#include "diagnostics.h"

namespace sfb::blockhost {
using namespace sfb::runtime;
namespace {

std::string plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// "in<K>" read as K, or 0 when the text is no port number.
std::size_t portNumber(std::string_view text) {
  if (text.size() < 3 || text.substr(0, 2) != "in" || text[2] == '0') return 0;
  std::size_t k = 0;
  for (char c : text.substr(2)) {
    if (c < '0' || c > '9' || k > 100000) return 0;
    k = k * 10 + static_cast<std::size_t>(c - '0');
  }
  return k;
}

// A column number from 1, or 0.
std::size_t columnNumber(std::string_view text) {
  std::size_t n = 0;
  if (text.empty() || text.size() > 9 || text[0] == '0') return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

std::string joined(const std::vector<std::string>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) text += (i > 0 ? "," : "") + fields[i];
  return oneLine(text);
}

std::string portLabel(const InputPorts& ports, std::size_t k) {
  std::string label = "in" + std::to_string(k + 1);
  if (k < ports.names.size() && !ports.names[k].empty()) label += " (" + ports.names[k] + ")";
  return label;
}

std::string portList(const InputPorts& ports) {
  std::string list;
  for (std::size_t k = 0; k < ports.types.size(); ++k) list += (k > 0 ? ", " : "") + portLabel(ports, k);
  return list;
}

// The port a text names: "in<K>" or a port name.
std::optional<std::size_t> findPort(const InputPorts& ports, std::string_view text) {
  const std::size_t k = portNumber(text);
  if (k >= 1 && k <= ports.types.size()) return k - 1;
  for (std::size_t i = 0; i < ports.names.size(); ++i) {
    if (!ports.names[i].empty() && ports.names[i] == text) return i;
  }
  return std::nullopt;
}

}  // namespace

// --- records --------------------------------------------------------------------------------

struct CsvRecordReader::State {
  // libcsv's parser state between records (its ROW_NOT_BEGUN): no character of a record read.
  static constexpr int kBetweenRecords = 0;
  // The parser takes a line in pieces of at most this many bytes (see feed()).
  static constexpr std::size_t kPiece = std::size_t{1} << 16;

  std::string source;
  int fd = -1;                  // the stream's descriptor, read directly (never through stdio)
  std::string_view content;     // the rest of an input held in memory
  bool fromMemory = false;
  csv_parser parser{};
  bool parserReady = false;
  bool finished = false;
  std::size_t line = 0;  // physical lines read so far
  // Bytes read from the stream and not yet handed out as lines: [begin, end) of `buffer`; the
  // first `scanned` of them are known to hold no line break.
  std::vector<char> buffer = std::vector<char>(std::size_t{1} << 16);
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t scanned = 0;
  bool endOfStream = false;
  std::function<void()> beforeWaiting;
  // Where the record being read and its next field start. The parser reports a field when it
  // ends, at the delimiter or line break after it, so the next field starts on the line being
  // read then; a record starts on the first line fed while no record is open.
  std::size_t recordLine = 0;
  std::size_t fieldLine = 0;
  // Fields of the record being read (with the line each starts on), and records completed but
  // not yet handed out. Vectors change places with the caller's instead of being copied, so
  // that steady reading allocates nothing.
  struct Record {
    std::vector<std::string> fields;
    std::vector<std::size_t> fieldLines;
    std::size_t line = 0;
  };
  std::vector<std::string> pending;
  std::vector<std::size_t> pendingLines;
  std::size_t pendingCount = 0;
  std::vector<Record> completed;
  std::size_t completedCount = 0;
  std::size_t head = 0;
  // The record handed out last: the line it starts on and the line each field starts on.
  std::size_t currentLine = 0;
  std::vector<std::size_t> currentFieldLines;

  void onField(const char* text, std::size_t length) {
    if (pendingCount == pending.size()) pending.emplace_back();
    if (pendingCount >= pendingLines.size()) pendingLines.resize(pendingCount + 1);
    pending[pendingCount].assign(text != nullptr ? text : "", text != nullptr ? length : 0);
    pendingLines[pendingCount] = fieldLine;
    ++pendingCount;
    fieldLine = line;
  }
  void onRecord() {
    pending.resize(pendingCount);
    pendingLines.resize(pendingCount);
    if (completedCount == completed.size()) completed.emplace_back();
    Record& record = completed[completedCount++];
    record.fields.swap(pending);
    record.fieldLines.swap(pendingLines);
    record.line = recordLine;
    pendingCount = 0;
    // A record that follows on the same line (a line that ends records with bare CRs) starts here.
    recordLine = line;
    fieldLine = line;
  }

  [[noreturn]] void malformed() {
    throw Failure(kExitBadInput, oneLine(location(source, std::max<std::size_t>(recordLine, 1), pendingCount + 1, fieldLine) +
                                         ": malformed CSV: " + csv_strerror(csv_error(&parser))));
  }

  // Feeds one line to the parser. libcsv grows its field buffer by a fixed block at a time,
  // which copies a long field over and over (time growing with the square of its length);
  // with the block as large as the buffer before each piece, the buffer doubles instead, at
  // most once a piece, and a field of any length is read in linear time.
  bool feed(std::string_view text) {
    if (parser.pstate == kBetweenRecords && pendingCount == 0) {
      recordLine = line;
      fieldLine = line;
    }
    while (!text.empty()) {
      const std::size_t n = std::min(text.size(), kPiece);
      csv_set_blk_size(&parser, std::max(kPiece, csv_get_buffer_size(&parser)));
      if (csv_parse(&parser, text.data(), n, fieldCallback, recordCallback, this) != n) return false;
      text.remove_prefix(n);
    }
    return true;
  }

  // The next line of the stream, read as far as it has come: a line is handed out as soon as
  // its line break has arrived, without waiting for more.
  bool nextStreamLine(std::string_view& text) {
    for (;;) {
      const char* start = buffer.data() + begin;
      if (const void* newline = std::memchr(start + scanned, '\n', end - begin - scanned)) {
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
        text = std::string_view(start, length);
        begin += length;
        scanned = 0;
        return true;
      }
      scanned = end - begin;
      if (endOfStream) {
        if (begin == end) return false;
        text = std::string_view(start, end - begin);  // a last line without a line break
        begin = end;
        scanned = 0;
        return true;
      }
      // Keep the partial line, make room after it, and read more.
      if (begin > 0) {
        std::memmove(buffer.data(), start, end - begin);
        end -= begin;
        begin = 0;
      }
      if (end == buffer.size()) buffer.resize(buffer.size() * 2);
      if (beforeWaiting && !readyToRead()) beforeWaiting();
      ssize_t got = 0;
      do {
        got = ::read(fd, buffer.data() + end, buffer.size() - end);
      } while (got < 0 && errno == EINTR);
      if (got < 0) throw badInput(source, std::string("cannot read the input: ") + std::strerror(errno));
      if (got == 0) endOfStream = true;
      end += static_cast<std::size_t>(got);
    }
  }

  // Whether a read would return at once (data or the end of the input are there).
  bool readyToRead() const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

  // The next physical line with its line break, or false at the end of the input.
  bool nextLine(std::string_view& text) {
    if (fromMemory) {
      if (content.empty()) return false;
      const std::size_t newline = content.find('\n');
      const std::size_t length = newline == std::string_view::npos ? content.size() : newline + 1;
      text = content.substr(0, length);
      content.remove_prefix(length);
    } else if (!nextStreamLine(text)) {
      return false;
    }
    // A byte-order mark is no part of the first column name.
    if (line == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    ++line;
    return true;
  }

  // "SOURCE:LINE:COLUMN" for the record that starts on `recordLine`, and the line its field
  // starts on when that is a later one (a quoted value holding line breaks).
  static std::string location(const std::string& source, std::size_t recordLine, std::size_t column, std::size_t fieldLine) {
    std::string text = source + ":" + std::to_string(recordLine) + ":" + std::to_string(column);
    if (fieldLine > recordLine) text += " (field " + std::to_string(column) + " starts on line " + std::to_string(fieldLine) + ")";
    return text;
  }

  static void fieldCallback(void* text, std::size_t length, void* data) {
    static_cast<State*>(data)->onField(static_cast<const char*>(text), length);
  }
  static void recordCallback(int, void* data) { static_cast<State*>(data)->onRecord(); }
};

CsvRecordReader::CsvRecordReader(std::string source, std::FILE* file) : state_(std::make_unique<State>()) {
  state_->source = std::move(source);
  state_->fd = file != nullptr ? ::fileno(file) : -1;
  if (csv_init(&state_->parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
    throw Failure(kExitBlockError, state_->source + ": cannot start the CSV parser");
  }
  state_->parserReady = true;
}

CsvRecordReader::CsvRecordReader(std::string source, std::string_view content) : CsvRecordReader(std::move(source), nullptr) {
  state_->fromMemory = true;
  state_->content = content;
}

CsvRecordReader::~CsvRecordReader() {
  if (state_->parserReady) csv_free(&state_->parser);
}

void CsvRecordReader::beforeWaiting(std::function<void()> hook) { state_->beforeWaiting = std::move(hook); }

bool CsvRecordReader::next(std::vector<std::string>& fields) {
  State& s = *state_;
  while (s.head == s.completedCount) {
    s.head = 0;
    s.completedCount = 0;
    if (s.finished) return false;
    std::string_view text;
    if (s.nextLine(text)) {
      if (!s.feed(text)) s.malformed();
    } else {
      s.finished = true;
      if (csv_fini(&s.parser, State::fieldCallback, State::recordCallback, &s) != 0) s.malformed();
    }
  }
  State::Record& record = s.completed[s.head++];
  fields.swap(record.fields);
  s.currentFieldLines.swap(record.fieldLines);
  s.currentLine = record.line;
  return true;
}

std::size_t CsvRecordReader::line() const { return state_->currentLine; }
const std::string& CsvRecordReader::source() const { return state_->source; }

std::string CsvRecordReader::where(std::size_t column) const {
  const State& s = *state_;
  const std::size_t recordLine = std::max<std::size_t>(s.currentLine, 1);
  const std::size_t fieldLine = column >= 1 && column <= s.currentFieldLines.size() ? s.currentFieldLines[column - 1] : 0;
  return State::location(s.source, recordLine, column, fieldLine);
}

// --- columns --------------------------------------------------------------------------------

std::vector<ColumnChoice> parseColumnChoices(const std::string& text) {
  std::vector<ColumnChoice> choices;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == item.size()) {
      throw badInput("--columns", "expected PORT=COLUMN entries separated by commas (in1=error,in2=3), got " + inQuotes(item));
    }
    choices.push_back({item.substr(0, equals), item.substr(equals + 1)});
    start = comma + 1;
  }
  return choices;
}

InputLayout matchHeader(const CsvRecordReader& reader, const std::vector<std::string>& header, const InputPorts& ports,
                        const std::vector<ColumnChoice>& choices) {
  const std::size_t n = ports.types.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  InputLayout layout;
  layout.columnOfPort.assign(n, kNone);
  layout.width = header.size();
  layout.header = joined(header);
  const auto fail = [&](std::size_t column, const std::string& what) -> Failure {
    return Failure(kExitBadInput, oneLine(reader.where(column) + ": " + what));
  };

  std::vector<bool> chosen(n, false);
  for (const ColumnChoice& choice : choices) {
    const auto k = findPort(ports, choice.port);
    if (!k) throw badInput("--columns", "expected an input port (" + portList(ports) + "), got " + inQuotes(choice.port));
    if (chosen[*k]) throw badInput("--columns", "port " + portLabel(ports, *k) + " is given a column twice");
    std::size_t column = kNone;
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (header[c] != choice.column) continue;
      // Two columns of that name: taking either would be a guess.
      if (column != kNone) {
        throw badInput("--columns", "expected a header name of one column, got " + inQuotes(choice.column) + ", the name of columns " +
                                        std::to_string(column + 1) + " and " + std::to_string(c + 1) + " of " + reader.source() +
                                        " (choose one by its number)");
      }
      column = c;
    }
    if (column == kNone) {
      const std::size_t number = columnNumber(choice.column);
      if (number < 1 || number > header.size()) {
        throw badInput("--columns", "expected a column of " + reader.source() + " (a header name, or a number from 1 to " +
                                        std::to_string(header.size()) + "), got " + inQuotes(choice.column));
      }
      column = number - 1;
    }
    chosen[*k] = true;
    layout.columnOfPort[*k] = column;
  }

  std::size_t firstUnknown = kNone;
  std::size_t firstBeyond = kNone;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const auto k = findPort(ports, header[c]);
    if (!k) {
      const bool beyond = portNumber(header[c]) > n;
      std::size_t& first = beyond ? firstBeyond : firstUnknown;
      if (first == kNone) first = c;
      continue;
    }
    if (chosen[*k]) continue;  // --columns decides for this port
    if (layout.columnOfPort[*k] != kNone) {
      throw fail(c + 1, "port " + portLabel(ports, *k) + " has two columns, " + std::to_string(layout.columnOfPort[*k] + 1) +
                            " and " + std::to_string(c + 1));
    }
    layout.columnOfPort[*k] = c;
  }

  const auto missing = std::find(layout.columnOfPort.begin(), layout.columnOfPort.end(), kNone);
  if (missing != layout.columnOfPort.end()) {
    const std::size_t k = static_cast<std::size_t>(missing - layout.columnOfPort.begin());
    const std::size_t offending = std::min(firstUnknown, firstBeyond);
    if (offending != kNone) {
      throw fail(offending + 1, "expected the column name " + inQuotes("in" + std::to_string(k + 1)) + ", got " +
                                    inQuotes(header[offending]));
    }
    throw fail(header.size() + 1, "expected the header " + inQuotes(expectedHeader(n)) + ", got " +
                                      plural(header.size(), "column"));
  }
  // A column named for a port the block does not have is a mistake, unless --columns chose.
  if (firstBeyond != kNone && choices.empty()) {
    throw fail(firstBeyond + 1, "expected the header " + inQuotes(expectedHeader(n)) + ", got an extra column " +
                                    inQuotes(header[firstBeyond]));
  }
  return layout;
}

// --- whole inputs ---------------------------------------------------------------------------

InputTable readInputTable(const std::string& source, std::string_view content,
                          const std::vector<const SampleType*>& portTypes) {
  CsvRecordReader reader(source, content);
  InputPorts ports{portTypes, {}};
  std::vector<std::string> fields;
  if (!reader.next(fields)) {
    throw Failure(kExitBadInput, reader.where(1) + ": expected the header " + inQuotes(expectedHeader(portTypes.size())) +
                                     ", got an empty input");
  }
  const InputLayout layout = matchHeader(reader, fields, ports, {});
  InputTable table;
  table.ports = portTypes.size();
  std::vector<std::uint64_t> row(portTypes.size(), 0);
  while (reader.next(fields)) {
    checkRowWidth(reader, fields, layout);
    for (std::size_t k = 0; k < portTypes.size(); ++k) {
      const std::size_t c = layout.columnOfPort[k];
      if (!parseSample(*portTypes[k], fields[c], &row[k])) {
        throw Failure(kExitBadInput, oneLine(reader.where(c + 1) + ": expected " + expectation(*portTypes[k]) + ", got " +
                                             inQuotes(fields[c])));
      }
    }
    table.slots.insert(table.slots.end(), row.begin(), row.end());
    ++table.rows;
  }
  return table;
}

void checkRowWidth(const CsvRecordReader& reader, const std::vector<std::string>& fields, const InputLayout& layout) {
  if (fields.size() == layout.width) return;
  const std::string expected = "expected " + plural(layout.width, "value") + " (" + layout.header + "), got ";
  if (fields.size() < layout.width) {
    throw Failure(kExitBadInput, oneLine(reader.where(fields.size() + 1) + ": " + expected + std::to_string(fields.size())));
  }
  throw Failure(kExitBadInput,
                oneLine(reader.where(layout.width + 1) + ": " + expected + "an extra value " + inQuotes(fields[layout.width])));
}

std::string expectedHeader(std::size_t ports) {
  std::string header;
  for (std::size_t k = 1; k <= ports; ++k) header += (k > 1 ? ",in" : "in") + std::to_string(k);
  return header;
}

std::string displayName(const std::string& path, bool output) {
  if (path == "-") return output ? "<stdout>" : "<stdin>";
  return path;
}

}  // namespace sfb::blockhost
