#pragma once
// Where a run writes its output CSV: standard output, or a file that appears only when the
// run succeeds. The file is written as a temporary next to the target and renamed over it
// at the end, keeping the mode of a file it replaces; through a symbolic link, the target is
// the file the link finally names, and the link stays. A run that fails removes the
// temporary and leaves the target untouched, and so does a run ended by any signal a handler
// can see (SIGINT, SIGTERM, SIGPIPE of a closed standard error, SIGXFSZ, ...). Output to a
// pipe, a FIFO, a socket or a terminal is interactive: a run delivers it whenever it would
// wait for its input, so that another program can drive a block step by step.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace sfb::blockhost {

class OutputSink {
 public:
  // "-" is standard output. Throws a bad-input Failure when the file cannot be created.
  explicit OutputSink(const std::string& path);
  ~OutputSink();  // removes the temporary unless committed
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void write(const char* text, std::size_t length) {
    buffer_.insert(buffer_.end(), text, text + length);
    if (buffer_.size() >= kFlushAt) flush();
  }
  // Writes what is buffered; throws a Failure when the output cannot take it.
  void flush();
  // flush(), and the stream's own buffer too: a reader at the other end of a pipe or a
  // terminal gets every row written so far. Throws a Failure as flush() does.
  void deliver();
  // Completes the output: the file now stands under its name.
  void commit();
  // Whether the output goes to a pipe, FIFO, socket or terminal.
  bool interactive() const { return interactive_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::string path_;       // as given, for diagnostics
  std::string target_;     // the file the output replaces: the path, or the file its links name
  std::string temporary_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  bool committed_ = false;
  bool interactive_ = false;
};

}  // namespace sfb::blockhost
