// The front-sim program as an operator runs it: options, readiness line,
// clean stop on the stop signals.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// A child process running front-sim with its standard output and error on pipes.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(FRONT_SIM_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(FRONT_SIM_PATH, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~Program() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_out);
    ::close(m_err);
  }

  // Reads standard error until it holds `text`; false when the program ends or
  // stays silent for long.
  bool waitForError(const std::string& text) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_errText.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > giveUp || !readSome(m_err, m_errText)) return false;
    }
    return true;
  }

  void signal(int number) { ::kill(m_pid, number); }

  // The exit code, or -1 when it ended otherwise.
  int wait() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    while (readSome(m_out, m_outText)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return m_outText; }

 private:
  static bool readSome(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_out = -1;
  int m_err = -1;
  std::string m_outText;
  std::string m_errText;
};

TEST(FrontSimExecutableTest, StopsWithExitCodeZeroOnEitherStopSignal) {
  for (const int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    // Market activity's timer does not hold the stop up.
    Program program({"--listen", "tcp://127.0.0.1:0", "--price", "US:TSLA=250", "--activity", "1000"});
    ASSERT_TRUE(program.waitForError("listening on tcp://127.0.0.1:"));
    program.signal(number);
    EXPECT_EQ(program.wait(), 0);
  }
}

TEST(FrontSimExecutableTest, AnswersHelpAndRefusesBadOptions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* output;
  };
  const Case cases[] = {
      {{"--help"}, 0, "--listen"},   {{"--help"}, 0, "--activity RATE"},
      {{"--activity", "-5"}, 2, ""}, {{"--method", "9"}, 2, ""},
      {{"--what"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Program program(c.args);
    EXPECT_EQ(program.wait(), c.exitCode);
    EXPECT_NE(program.output().find(c.output), std::string::npos);
  }
}

}  // namespace
