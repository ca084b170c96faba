// Runs streamed row by row: another program drives a block through pipes, one step at a
// time, and a run stopped by a signal leaves no output and no temporary behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

// Generous: only a program that never answers runs into it.
constexpr int kPatienceMs = 20000;

// The signals whose default action ends a process and that a handler can see.
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
                              SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

// blockhost with its standard input and output on pipes held by the test; its standard
// error goes to `errPath`, or to a third pipe when that is empty.
class PipedBlockhost {
 public:
  explicit PipedBlockhost(const std::vector<std::string>& args, const std::string& errPath) {
    int in[2];
    int out[2];
    int err[2] = {-1, -1};
    if (::pipe(in) != 0 || ::pipe(out) != 0 || (errPath.empty() && ::pipe(err) != 0)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errPath.empty()) {
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
    }
    // Every signal the tests send ends the program as it would from a terminal: none is
    // ignored or blocked by what ran the test.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : endingSignals()) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argText = {kProgram};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    errFromChild_ = err[0];
  }
  ~PipedBlockhost() {
    closeInput();
    closeErrorPipe();
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PipedBlockhost(const PipedBlockhost&) = delete;
  PipedBlockhost& operator=(const PipedBlockhost&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  bool write(const std::string& text) {
    return toChild_ >= 0 && ::write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void closeInput() {
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
  }
  // Closes the reading end of the standard error pipe: the program's next write there meets
  // a pipe without a reader.
  void closeErrorPipe() {
    if (errFromChild_ >= 0) ::close(errFromChild_);
    errFromChild_ = -1;
  }
  // The next line the program writes, or nothing when it does not come.
  std::optional<std::string> readLine() {
    std::string line;
    for (;;) {
      pollfd p{fromChild_, POLLIN, 0};
      if (::poll(&p, 1, kPatienceMs) != 1) return std::nullopt;
      char c;
      if (::read(fromChild_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }
  // The wait status once the program has ended.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int errFromChild_ = -1;
  bool waited_ = false;
};

TEST(Streaming, EachRowAnsweredBeforeTheNextIsWritten) {
  ScratchDir dir;
  PipedBlockhost host({"run", "sfb_conv_flts"}, dir.file("err"));
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.write("in1\n"));
  const char* rows[][2] = {{"16384", "0.5"}, {"-32768", "-1"}, {"1", "3.0517578e-05"}, {"0", "0"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_TRUE(host.write(std::string(rows[i][0]) + "\n"));
    if (i == 0) {
      EXPECT_EQ(host.readLine(), "out1");
    }
    EXPECT_EQ(host.readLine(), rows[i][1]) << "row " << i + 1 << " answered while the input stays open";
  }
  host.closeInput();
  const int status = host.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir.file("err"));
}

TEST(Streaming, AnOutsideProgramClosesAControlLoopThroughTheBlock) {
  // The PI controller in real units against a first-order plant the test simulates: each
  // error the test sends depends on the controller's previous answer.
  ScratchDir dir;
  PipedBlockhost host({"run", "sfb_pi_aw_flt", "-p", "initValue=0", "-p", "propGain=0.5", "-p", "integGain=0.25",
                       "-p", "upperLimit=1", "-p", "lowerLimit=-1", "--columns", "error=e,stopIntegFlag=stop"},
                      dir.file("err"));
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.write("t,e,stop\n"));
  double plant = 0.0;
  const double reference = 0.5;
  for (int step = 1; step <= 200; ++step) {
    ASSERT_TRUE(host.write(std::to_string(step) + "," + std::to_string(reference - plant) + ",0\n"));
    if (step == 1) {
      ASSERT_EQ(host.readLine(), "out1,out2");
    }
    const std::optional<std::string> row = host.readLine();
    ASSERT_TRUE(row.has_value()) << "no answer at step " << step << ": " << readFile(dir.file("err"));
    const double u = std::strtod(row->c_str(), nullptr);
    plant += 0.1 * (u - plant);
  }
  host.closeInput();
  EXPECT_NEAR(plant, reference, 1e-3) << "the loop settles on its reference";
  const int status = host.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir.file("err"));
}

bool hasTemporary(const ScratchDir& dir) {
  for (const std::string& name : dir.entries()) {
    if (name.find(".blockhost-") != std::string::npos) return true;
  }
  return false;
}

// Core dumps of the signals that make them stay off while a test sends those signals.
class NoCoreDumps {
 public:
  NoCoreDumps() {
    ::getrlimit(RLIMIT_CORE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreDumps() { ::setrlimit(RLIMIT_CORE, &saved_); }
  NoCoreDumps(const NoCoreDumps&) = delete;
  NoCoreDumps& operator=(const NoCoreDumps&) = delete;

 private:
  rlimit saved_{};
};

// In the sanitizer build, the sanitizer reports a segmentation fault, bus error or
// floating-point exception itself and exits with its own status instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerReportsFaults = true;
#else
constexpr bool kSanitizerReportsFaults = false;
#endif

// Whether a wait status says the program ended by `signal`.
bool endedBy(int status, int signal) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == signal) return true;
  const bool reported = kSanitizerReportsFaults && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE);
  return reported && WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// Waits until the run's temporary output exists: the rows so far are in it, and the run
// waits for its next input row.
bool awaitTemporary(const ScratchDir& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!hasTemporary(dir) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return hasTemporary(dir);
}

TEST(Streaming, StoppedRunLeavesNoFileAndAnExistingOutputSurvives) {
  // Every signal that ends a process by default, sent while the run waits on its input;
  // and a warning written to a standard error whose reader has gone (SIGPIPE).
  struct Stop {
    std::string name;
    int signal;
    bool closedErrorPipe;  // stop by a warning to a closed standard error instead of kill
  };
  std::vector<Stop> stops = {{"a warning written to a closed standard error pipe", SIGPIPE, true}};
  for (int signal : endingSignals()) stops.push_back({std::string("signal ") + ::strsignal(signal), signal, false});
  const NoCoreDumps noCores;
  for (const Stop& stop : stops) {
    for (bool existing : {false, true}) {
      const std::string name = stop.name + (existing ? ", over an existing output" : "");
      ScratchDir dir;
      const std::string out = dir.file("y.csv");
      if (existing) dir.write("y.csv", "earlier result\n");
      // --real: 0.1 is no Q1.15 value, and its row draws a warning on standard error.
      PipedBlockhost host({"run", "sfb_conv_flts", "--real", "--out", out}, "");
      ASSERT_TRUE(host.started()) << name;
      ASSERT_TRUE(host.write("in1\n0.5\n0.25\n")) << name;
      ASSERT_TRUE(awaitTemporary(dir)) << name;
      if (stop.closedErrorPipe) {
        host.closeErrorPipe();
        ASSERT_TRUE(host.write("0.1\n")) << name;
      } else {
        ::kill(host.pid(), stop.signal);
      }
      const int status = host.wait();
      EXPECT_TRUE(endedBy(status, stop.signal)) << name << ": status " << status;
      EXPECT_FALSE(hasTemporary(dir)) << name;
      EXPECT_EQ(exists(out), existing) << name;
      if (existing) {
        EXPECT_EQ(readFile(out), "earlier result\n") << name;
      }
    }
  }
}

TEST(Streaming, ClosedStandardStreamsNeverReceiveTheOutput) {
  // Started with standard error closed, the program keeps its warnings out of the output
  // file that would otherwise take standard error's place.
  ScratchDir dir;
  const std::string in = dir.write("x.csv", "in1\n0.1\n");
  const std::string out = dir.file("y.csv");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addclose(&actions, 2);
  std::vector<std::string> argText = {kProgram, "run", "sfb_conv_flts", "--real", "--out", out};
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(readFile(out), "out1\n0.1000061\n");
  EXPECT_FALSE(hasTemporary(dir));
}

}  // namespace
}  // namespace sfb::blockhost::testing
