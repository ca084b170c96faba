#include "output_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "diagnostics.h"

namespace sfb::blockhost {

OutputSink::OutputSink(const std::string& path) : path_(path) {
  buffer_.reserve(kFlushAt + 4096);
  if (path == "-") {
    file_ = stdout;
    return;
  }
  // A device or a pipe (/dev/null, a FIFO) is written in place: it cannot be replaced by a
  // renamed file, and nothing of it stays behind.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw badInput(path, std::string("cannot open the output: ") + std::strerror(errno));
    return;
  }
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string hiddenName = ".";
  hiddenName += target.filename().string();
  hiddenName += ".blockhost-XXXXXX";
  std::string pattern = (folder / hiddenName).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw badInput(path, std::string("cannot create the output: ") + std::strerror(errno));
  temporary_ = pattern;
  // mkstemp makes the file private; the output gets the mode a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(0666) & ~mask);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    throw badInput(path, std::string("cannot create the output: ") + std::strerror(error));
  }
}

OutputSink::~OutputSink() {
  if (file_ == stdout) {
    // Rows of completed steps go out even when the run stops; standard output cannot be
    // taken back.
    if (!committed_ && !buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    std::fflush(stdout);
    return;
  }
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputSink::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    throw badInput(path_ == "-" ? "<stdout>" : path_, std::string("cannot write the output: ") + std::strerror(errno));
  }
  buffer_.clear();
}

void OutputSink::commit() {
  flush();
  const std::string where = path_ == "-" ? "<stdout>" : path_;
  if (std::fflush(file_) != 0) throw badInput(where, std::string("cannot write the output: ") + std::strerror(errno));
  if (file_ == stdout) {
    committed_ = true;
    return;
  }
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) throw badInput(where, std::string("cannot write the output: ") + std::strerror(errno));
  if (!temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw badInput(where, std::string("cannot put the output in place: ") + std::strerror(errno));
  }
  committed_ = true;
}

}  // namespace sfb::blockhost
