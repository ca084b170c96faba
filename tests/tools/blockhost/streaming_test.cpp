// Runs streamed row by row: another program drives a block through pipes, one step at a
// time, and a run stopped by a signal leaves no output and no temporary behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

// Generous: only a program that never answers runs into it.
constexpr int kPatienceMs = 20000;

// blockhost with its standard input and output on pipes held by the test.
class PipedBlockhost {
 public:
  explicit PipedBlockhost(const std::vector<std::string>& args, const std::string& errPath) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    // The signals the tests send end the program as they would from a terminal.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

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
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~PipedBlockhost() {
    closeInput();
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

TEST(Streaming, StoppedRunLeavesNoFileAndAnExistingOutputSurvives) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool existing : {false, true}) {
      ScratchDir dir;
      const std::string out = dir.file("y.csv");
      if (existing) dir.write("y.csv", "earlier result\n");
      PipedBlockhost host({"run", "sfb_conv_flts", "--out", out}, dir.file("err"));
      ASSERT_TRUE(host.started());
      ASSERT_TRUE(host.write("in1\n1\n2\n3\n"));
      // The rows are in the temporary output once it exists; the input stays open.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
      while (!hasTemporary(dir) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(hasTemporary(dir)) << "signal " << signal;
      ::kill(host.pid(), signal);
      const int status = host.wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ": status " << status;
      EXPECT_FALSE(hasTemporary(dir)) << "signal " << signal;
      EXPECT_EQ(exists(out), existing) << "signal " << signal;
      if (existing) {
        EXPECT_EQ(readFile(out), "earlier result\n");
      }
    }
  }
}

}  // namespace
}  // namespace sfb::blockhost::testing
