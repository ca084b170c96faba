#include "output_sink.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "diagnostics.h"

namespace sfb::blockhost {
using namespace sfb::runtime;
namespace {

// The temporary output file, for the signal handler: a stopped run must not leave it
// behind. Only async-signal-safe operations touch it there (unlink, sigaction, raise).
char pendingTemporary[4096];
volatile std::sig_atomic_t havePendingTemporary = 0;

// Every signal whose default action ends the process, save SIGKILL, which no handler sees;
// the real-time signals, numbered at run time, join them in endingSignals().
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The action each signal had before (the default, or a sanitizer's report of a fault).
struct sigaction previousAction[NSIG];

bool isFault(int signal) { return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE; }

extern "C" void removeTemporaryAndStop(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (havePendingTemporary != 0) ::unlink(pendingTemporary);
  // The signal gets its earlier action back; the process then ends as it would have without
  // this handler (a shell sees 128 + signal). A fault the processor raised comes again when
  // its instruction runs again on return; a sent signal is raised again, and arrives once
  // this handler has returned.
  ::sigaction(signal, &previousAction[signal], nullptr);
  if (!(isFault(signal) && info != nullptr && info->si_code > 0)) ::raise(signal);
  errno = savedErrno;
}

// The ending signals, real-time ones included.
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  return set;
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = removeTemporaryAndStop;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  const sigset_t set = endingSignals();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&set, signal) != 1) continue;
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &previousAction[signal]) != 0 || previousAction[signal].sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

// Creates the temporary from `pattern` (mkstemp) and hands its name to the signal handler,
// with the ending signals held meanwhile: a signal arriving then finds the name ready.
int createWatchedTemporary(std::string& pattern) {
  installHandlers();
  const sigset_t set = endingSignals();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &set, &before);
  const int fd = ::mkstemp(pattern.data());
  const int error = errno;
  if (fd >= 0 && pattern.size() < sizeof pendingTemporary) {
    std::memcpy(pendingTemporary, pattern.c_str(), pattern.size() + 1);
    havePendingTemporary = 1;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return fd;
}

void forgetTemporary() { havePendingTemporary = 0; }

// The file a path finally names, through any chain of symbolic links (a link's relative
// target counts from the link's folder); the path itself when it is no link.
std::string finalTarget(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path at(path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at.string();
    std::error_code error;
    const fs::path target = fs::read_symlink(at, error);
    if (error) throw badInput(path, "cannot open the output: " + error.message());
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  throw badInput(path, std::string("cannot open the output: ") + std::strerror(ELOOP));
}

bool rowsGoOutOneByOne(std::FILE* file) {
  struct stat info {};
  const int fd = ::fileno(file);
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::isatty(fd) != 0;
}

}  // namespace

OutputSink::OutputSink(const std::string& path) : path_(path) {
  buffer_.reserve(kFlushAt + 4096);
  if (path == "-") {
    file_ = stdout;
    interactive_ = rowsGoOutOneByOne(file_);
    return;
  }
  // A device or a pipe (/dev/null, a FIFO) is written in place: it cannot be replaced by a
  // renamed file, and nothing of it stays behind.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw badInput(path, std::string("cannot open the output: ") + std::strerror(errno));
    interactive_ = rowsGoOutOneByOne(file_);
    return;
  }
  // Through a symbolic link, the file it names is replaced and the link stays.
  target_ = finalTarget(path);
  const std::filesystem::path target(target_);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string hiddenName = ".";
  hiddenName += target.filename().string();
  hiddenName += ".blockhost-XXXXXX";
  std::string pattern = (folder / hiddenName).string();
  const int fd = createWatchedTemporary(pattern);
  if (fd < 0) throw badInput(path, std::string("cannot create the output: ") + std::strerror(errno));
  temporary_ = pattern;
  // mkstemp makes the file private; the output keeps the mode of the file it replaces, or
  // gets the mode a new file would get.
  struct stat replaced {};
  if (::stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    ::fchmod(fd, replaced.st_mode & static_cast<mode_t>(07777));
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, static_cast<mode_t>(0666) & ~mask);
  }
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    forgetTemporary();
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
  if (!committed_ && !temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forgetTemporary();
  }
}

void OutputSink::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    throw badInput(path_ == "-" ? "<stdout>" : path_, std::string("cannot write the output: ") + std::strerror(errno));
  }
  buffer_.clear();
}

void OutputSink::deliver() {
  flush();
  if (std::fflush(file_) != 0) {
    throw badInput(path_ == "-" ? "<stdout>" : path_, std::string("cannot write the output: ") + std::strerror(errno));
  }
}

void OutputSink::commit() {
  const std::string where = path_ == "-" ? "<stdout>" : path_;
  deliver();
  if (file_ == stdout) {
    committed_ = true;
    return;
  }
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) throw badInput(where, std::string("cannot write the output: ") + std::strerror(errno));
  if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw badInput(where, std::string("cannot put the output in place: ") + std::strerror(errno));
  }
  forgetTemporary();
  committed_ = true;
}

}  // namespace sfb::blockhost
