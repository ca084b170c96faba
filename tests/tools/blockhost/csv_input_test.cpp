// The input CSV reader: what it accepts, and the one line it gives for what it refuses.
#include "tools/blockhost/csv_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "simstruct.h"
#include "runtime/diagnostics.h"

namespace sfb::blockhost {
namespace {

// The ids map to sample types in port order; an id with no sample type would add a null entry.
std::vector<const SampleType*> types(std::initializer_list<int> ids) {
  std::vector<const SampleType*> t;
  for (int id : ids) t.push_back(sampleType(id));
  return t;
}

// The first sizeof(T) bytes of the row's entry for the port are copied out as T, the port's own
// type.
template <typename T>
T sample(const InputTable& table, std::size_t row, std::size_t port) {
  T value;
  std::memcpy(&value, &table.row(row)[port], sizeof value);
  return value;
}

// Columns in1..in3 go to ports in order and each field is parsed by its port's type, so "0x1p-2"
// on the single port is 0.25 and "-inf" is accepted there while the int16 port takes both of its
// extremes.
TEST(InputCsv, ReadsOneRowPerStepInPortOrder) {
  const InputTable t = readInputTable("x.csv", "in1,in2,in3\n-32768,1,0x1p-2\n32767,0,-inf\n", types({SS_INT16, SS_BOOLEAN, SS_SINGLE}));
  ASSERT_EQ(t.rows, 2u);
  ASSERT_EQ(t.ports, 3u);
  EXPECT_EQ(sample<std::int16_t>(t, 0, 0), -32768);
  EXPECT_EQ(sample<std::uint8_t>(t, 0, 1), 1);
  EXPECT_EQ(sample<float>(t, 0, 2), 0.25f);
  EXPECT_EQ(sample<std::int16_t>(t, 1, 0), 32767);
  EXPECT_EQ(sample<std::uint8_t>(t, 1, 1), 0);
  EXPECT_EQ(sample<float>(t, 1, 2), -std::numeric_limits<float>::infinity());
}

// A Failure thrown for any shape is turned into a failure naming the case, so the loop goes on;
// blank lines do not count as steps, and a header alone gives zero rows.
TEST(InputCsv, AcceptsCommonFileShapes) {
  struct Case {
    const char* name;
    const char* content;
    std::size_t rows;
  };
  const Case cases[] = {
      {"no final line break", "in1,in2\n1,2", 1},
      {"CRLF line breaks", "in1,in2\r\n1,2\r\n3,4\r\n", 2},
      {"byte-order mark", "\xEF\xBB\xBFin1,in2\n1,2\n", 1},
      {"blank lines between rows", "in1,in2\n1,2\n\n3,4\n", 2},
      {"quoted fields", "\"in1\",in2\n\"1\",2\n", 1},
      {"header only: no steps", "in1,in2\n", 0},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(readInputTable("x.csv", c.content, types({SS_INT32, SS_INT32})).rows, c.rows) << c.name;
    } catch (const Failure& f) {
      ADD_FAILURE() << c.name << ": " << f.what();
    }
  }
}

// A field of several megabytes: `digits` ones.
std::string longNumber(std::size_t digits) { return std::string(digits, '1'); }
// A long field appears in diagnostics as its first 60 characters plus "...", inside quotes.
const std::string kLongNumberShown = "\"" + std::string(60, '1') + "...\"";

TEST(InputCsv, FieldsOfSeveralMegabytesAreReadWhole) {
  // Read in time linear in their length: each case finishes at once.
  const std::size_t megabytes6 = std::size_t{6} << 20;
  struct Case {
    const char* name;
    std::string content;
    std::int32_t in1;  // row 1, port 1 (int32)
    float in2;         // row 1, port 2 (single)
  };
  // The header names in1 and in2, so column "t" is ignored whatever it holds; in the last case the
  // field holds 6 MiB of line breaks inside its quotes, yet the record is still one row.
  const Case cases[] = {
      {"an integer with millions of leading zeros", "in1,in2\n" + std::string(megabytes6, '0') + "7,0.5\n", 7, 0.5f},
      {"a real with millions of trailing zeros", "in1,in2\n7,0.5" + std::string(megabytes6, '0') + "\n", 7, 0.5f},
      {"a quoted field of millions of characters in an ignored column",
       "t,in1,in2\n\"" + std::string(megabytes6, 'x') + "\",7,0.5\n", 7, 0.5f},
      {"a quoted field of millions of lines in an ignored column",
       "t,in1,in2\n\"" + std::string(megabytes6, '\n') + "\",7,0.5\n", 7, 0.5f},
  };
  for (const Case& c : cases) {
    try {
      const InputTable t = readInputTable("x.csv", c.content, types({SS_INT32, SS_SINGLE}));
      ASSERT_EQ(t.rows, 1u) << c.name;
      EXPECT_EQ(sample<std::int32_t>(t, 0, 0), c.in1) << c.name;
      EXPECT_EQ(sample<float>(t, 0, 1), c.in2) << c.name;
    } catch (const Failure& f) {
      ADD_FAILURE() << c.name << ": " << f.what();
    }
  }
}

// Each refusal throws a Failure with status kExitBadInput and one line "file:line:column: ...",
// where line is the record's first line and column the 1-based field; when that field starts on a
// later line, its line is added in parentheses.
TEST(InputCsv, RefusesBadInputWithFileLineAndColumn) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<int> ports;
    std::string line;
  };
  const Case cases[] = {
      {"integer out of its port's range", "in1,in2\n1,2\n3,40000\n", {SS_INT32, SS_INT16},
       "x.csv:3:2: expected an int16 integer in [-32768, 32767], got \"40000\""},
      {"int32 out of range", "in1\n2147483648\n", {SS_INT32},
       "x.csv:2:1: expected an int32 integer in [-2147483648, 2147483647], got \"2147483648\""},
      {"an int8", "in1,in2\n128,0\n", {SS_INT8, SS_UINT8}, "x.csv:2:1: expected an int8 integer in [-128, 127], got \"128\""},
      {"a uint8", "in1,in2\n0,-1\n", {SS_INT8, SS_UINT8}, "x.csv:2:2: expected a uint8 integer in [0, 255], got \"-1\""},
      {"a uint16", "in1\n65536\n", {SS_UINT16}, "x.csv:2:1: expected a uint16 integer in [0, 65535], got \"65536\""},
      {"a uint32", "in1\n-1\n", {SS_UINT32}, "x.csv:2:1: expected a uint32 integer in [0, 4294967295], got \"-1\""},
      {"not a number", "in1,in2\n1,abc\n", {SS_INT32, SS_SINGLE},
       "x.csv:2:2: expected a single value: a number (decimal, hex float such as 0x1.8p-1, nan, inf or -inf), got \"abc\""},
      {"real number on an integer port", "in1\n1.5\n", {SS_INT16},
       "x.csv:2:1: expected an int16 integer in [-32768, 32767], got \"1.5\""},
      {"boolean other than 0 or 1", "in1,in2\n1,2\n", {SS_INT16, SS_BOOLEAN}, "x.csv:2:2: expected a boolean 0 or 1, got \"2\""},
      {"empty value", "in1,in2\n1,\n", {SS_INT16, SS_INT16}, "x.csv:2:2: expected an int16 integer in [-32768, 32767], got \"\""},
      {"missing column in a row", "in1,in2,in3\n1,2,3\n4,5\n", {SS_INT16, SS_INT16, SS_INT16},
       "x.csv:3:3: expected 3 values (in1,in2,in3), got 2"},
      {"extra column in a row", "in1\n1\n2,3\n", {SS_INT16}, "x.csv:3:2: expected 1 value (in1), got an extra value \"3\""},
      {"wrong header name", "in1,input2\n1,2\n", {SS_INT16, SS_INT16}, "x.csv:1:2: expected the column name \"in2\", got \"input2\""},
      {"header with a missing column", "in1\n1\n", {SS_INT16, SS_INT16}, "x.csv:1:2: expected the header \"in1,in2\", got 1 column"},
      {"header with an extra column", "in1,in2\n1,2\n", {SS_INT16}, "x.csv:1:2: expected the header \"in1\", got an extra column \"in2\""},
      {"no header at all", "", {SS_INT16}, "x.csv:1:1: expected the header \"in1\", got an empty input"},
      {"data where the header belongs", "1,2\n", {SS_INT16, SS_INT16}, "x.csv:1:1: expected the column name \"in1\", got \"1\""},
      {"unterminated quote", "in1,in2\n1,\"2\n", {SS_INT16, SS_INT16},
       "x.csv:2:2: malformed CSV: error parsing data while strict checking enabled"},
      {"line numbers count blank lines", "in1\n\n\n1\nx\n", {SS_INT16}, "x.csv:5:1: expected an int16 integer in [-32768, 32767], got \"x\""},
      {"line break inside a value stays on one line", "in1\n\"1\n2\"\n", {SS_INT16},
       "x.csv:2:1: expected an int16 integer in [-32768, 32767], got \"1\\x0a2\""},
      {"a record over several lines is named by its first line, a later field by its own", "t,in1\n\"a\nb\",x\n", {SS_INT16},
       "x.csv:2:2 (field 2 starts on line 3): expected an int16 integer in [-32768, 32767], got \"x\""},
      {"lines go on counting after a record over several lines", "t,in1\n\"a\nb\n\",1\nc,x\n", {SS_INT16},
       "x.csv:5:2: expected an int16 integer in [-32768, 32767], got \"x\""},
      {"an unterminated quote is named where its field starts", "in1,in2\n1,\"2\n3\n4\n", {SS_INT16, SS_INT16},
       "x.csv:2:2: malformed CSV: error parsing data while strict checking enabled"},
      {"an unterminated quote in a later line of its record", "t,in1\n\"a\nb\",\"2\n3\n", {SS_INT16},
       "x.csv:2:2 (field 2 starts on line 3): malformed CSV: error parsing data while strict checking enabled"},
      {"a short record after a multi-line field", "t,in1,in2\n\"a\n\",1\n", {SS_INT16, SS_INT16},
       "x.csv:2:3: expected 3 values (t,in1,in2), got 2"},
      {"records ended by bare carriage returns share their line", "in1\r1\rx\r", {SS_INT16},
       "x.csv:1:1: expected an int16 integer in [-32768, 32767], got \"x\""},
      {"a field of several megabytes", "in1\n" + longNumber(std::size_t{6} << 20) + "\n", {SS_INT16},
       "x.csv:2:1: expected an int16 integer in [-32768, 32767], got " + kLongNumberShown},
      {"a quoted field of several megabytes over many lines", "t,in1\n\"" + std::string(std::size_t{6} << 20, '\n') + "\",x\n",
       {SS_INT16}, "x.csv:2:2 (field 2 starts on line 6291458): expected an int16 integer in [-32768, 32767], got \"x\""},
  };
  for (const Case& c : cases) {
    std::vector<const SampleType*> portTypes;
    for (int id : c.ports) portTypes.push_back(sampleType(id));
    try {
      readInputTable("x.csv", c.content, portTypes);
      // Reaching this line means the content was accepted.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.status(), kExitBadInput) << c.name;
      EXPECT_EQ(std::string(f.what()), c.line) << c.name;
    }
  }
}

TEST(InputCsv, FirstProblemWins) {
  try {
    readInputTable("x.csv", "in1,in2\n1,x\ny,2,3\n", types({SS_INT16, SS_INT16}));
    FAIL() << "accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()).rfind("x.csv:2:2: ", 0), 0u) << f.what();
  }
}

// The header of `text` matched to ports named `names`, with `--columns` choices.
InputLayout layoutOf(const std::string& text, const std::vector<std::string>& names, const std::string& columns = "") {
  // The reader reads the header record from the in-memory text; every port is int16 with the given
  // names, and an empty columns string means no --columns choices.
  CsvRecordReader reader("x.csv", text);
  std::vector<std::string> header;
  EXPECT_TRUE(reader.next(header));
  InputPorts ports;
  for (std::size_t k = 0; k < names.size(); ++k) ports.types.push_back(sampleType(SS_INT16));
  ports.names = names;
  return matchHeader(reader, header, ports, columns.empty() ? std::vector<ColumnChoice>{} : parseColumnChoices(columns));
}

// Ports are named in1 and in2 by number, or "error" and "stop" by name; columnOfPort holds each
// port's 0-based column, so in "time,error,speed,stop,torque" error is 1 and stop is 3, while
// --columns takes a header name or a 1-based number ("in1=3" gives 2), overrides the header, and
// picks one of two columns that share a name by number.
TEST(InputCsv, HeaderNamesPortsByNumberOrNameInAnyOrder) {
  struct Case {
    const char* name;
    const char* header;
    const char* columns;
    std::vector<std::size_t> columnOfPort;
  };
  const Case cases[] = {
      {"numbers in order", "in1,in2", "", {0, 1}},
      {"numbers in any order", "in2,in1", "", {1, 0}},
      {"names", "stop,error", "", {1, 0}},
      {"numbers and names mixed", "error,in2", "", {0, 1}},
      {"other columns ignored once every port is named", "time,error,speed,stop,torque", "", {1, 3}},
      {"--columns by header name", "t,e,s", "error=e,stop=s", {1, 2}},
      {"--columns by number", "t,e,s", "in1=3,in2=2", {2, 1}},
      {"--columns for one port, the header for the other", "t,e,in2", "in1=e", {1, 2}},
      {"--columns wins over the header", "in1,in2,x", "in1=x", {2, 1}},
      {"a header name that looks like a number", "1,2", "in1=2,in2=1", {1, 0}},
      {"a name two columns share, chosen by number", "a,a,b", "in1=2,in2=b", {1, 2}},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(layoutOf(std::string(c.header) + "\n", {"error", "stop"}, c.columns).columnOfPort, c.columnOfPort) << c.name;
    } catch (const Failure& f) {
      ADD_FAILURE() << c.name << ": " << f.what();
    }
  }
}

TEST(InputCsv, RowsFollowTheHeadersColumns) {
  // In the header "time,in2,in1", in1 is column 2 and in2 column 1, so port 1 gets -3 and port 2
  // gets 7, and time is ignored.
  const InputTable t = readInputTable("x.csv", "time,in2,in1\n0.5,7,-3\n", types({SS_INT16, SS_INT16}));
  ASSERT_EQ(t.rows, 1u);
  EXPECT_EQ(sample<std::int16_t>(t, 0, 0), -3);
  EXPECT_EQ(sample<std::int16_t>(t, 0, 1), 7);
}

TEST(InputCsv, HeaderMistakesNameTheColumn) {
  struct Case {
    const char* name;
    const char* header;
    const char* columns;
    const char* line;
  };
  const Case cases[] = {
      {"a port twice", "in1,error,in2", "", "x.csv:1:2: port in1 (error) has two columns, 1 and 2"},
      {"a port missing among other columns", "t,error", "", "x.csv:1:1: expected the column name \"in2\", got \"t\""},
      {"--columns with a port twice", "a,b", "in1=a,error=b", "--columns: port in1 (error) is given a column twice"},
      {"--columns with column 0", "a,b", "in1=0,in2=1", "--columns: expected a column of x.csv (a header name, or a number from 1 to 2), got \"0\""},
      {"--columns with a name two columns share", "a,b,a", "in1=a,in2=b",
       "--columns: expected a header name of one column, got \"a\", the name of columns 1 and 3 of x.csv (choose one by its number)"},
  };
  for (const Case& c : cases) {
    try {
      layoutOf(std::string(c.header) + "\n", {"error", "stop"}, c.columns);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.line) << c.name;
    }
  }
}

TEST(InputCsv, StreamReaderHandsOutRecordsAsTheirLinesArrive) {
  // A pipe stands for a program that writes one line at a time: each record is available as
  // soon as its line is, without waiting for more input.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The reader takes the pipe's read end as a FILE* stream rather than a whole text.
  std::FILE* in = ::fdopen(fds[0], "r");
  CsvRecordReader reader("<pipe>", in);
  std::vector<std::string> fields;
  // next is called right after each line is written and before any more input exists, so a reader
  // that waited for more would block here; the quoted "2,5" stays one field and the CRLF ending is
  // dropped.
  for (const char* line : {"in1,in2\n", "1,\"2,5\"\n", "3,4\r\n"}) {
    ASSERT_EQ(::write(fds[1], line, std::strlen(line)), static_cast<ssize_t>(std::strlen(line)));
    ASSERT_TRUE(reader.next(fields));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"3", "4"}));
  // line() gives the line of the last record read, 3 after the third.
  EXPECT_EQ(reader.line(), 3u);
  ::close(fds[1]);
  // Once the write end is closed, next reports end of input by returning false.
  EXPECT_FALSE(reader.next(fields));
  std::fclose(in);
}

// expectedHeader(n) is the header in1 through in n that header diagnostics quote.
TEST(InputCsv, ExpectedHeaderNamesPortsInOrder) {
  EXPECT_EQ(expectedHeader(1), "in1");
  EXPECT_EQ(expectedHeader(3), "in1,in2,in3");
}

}  // namespace
}  // namespace sfb::blockhost
