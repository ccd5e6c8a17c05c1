#pragma once
// Executables run by tests as an operator runs them: a working directory of
// their own, arguments, standard output and error captured through pipes or
// written to a file. The process is killed and reaped when the object goes,
// so that a failing test leaves none behind.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Veko::Test {

// A loopback port nobody listened on a moment ago.
inline std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Where a child's standard output or error goes.
struct ChildStream {
  enum class To { kDiscard, kPipe, kFile };
  static ChildStream discard() { return {To::kDiscard, ""}; }
  // Read with ChildProcess::output() / errors().
  static ChildStream pipe() { return {To::kPipe, ""}; }
  // Appended to the file.
  static ChildStream file(std::string path) { return {To::kFile, std::move(path)}; }

  To to;
  std::string path;
};

class ChildProcess {
 public:
  // args[0] is looked up in PATH unless it holds a '/'.
  // `environment`: NAME=value entries added to the child's environment.
  ChildProcess(const std::vector<std::string>& args, const std::string& dir,
               ChildStream out = ChildStream::discard(), ChildStream err = ChildStream::discard(),
               const std::vector<std::string>& environment = {}) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (out.to == ChildStream::To::kPipe && ::pipe(outPipe) != 0) return;
    if (err.to == ChildStream::To::kPipe && ::pipe(errPipe) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      redirect(out, outPipe, STDOUT_FILENO);
      redirect(err, errPipe, STDERR_FILENO);
      // Nothing of the test process (its listeners, its clients) goes along.
      ::close_range(3, ~0U, 0);
      if (::chdir(dir.c_str()) != 0) ::_exit(100);
      for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
      ::execvp(argv[0], argv.data());
      ::_exit(101);
    }
    m_out = keepReadEnd(outPipe);
    m_err = keepReadEnd(errPipe);
  }
  ~ChildProcess() {
    kill();
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return m_pid; }

  bool running() {
    if (m_reaped || m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == 0) return true;
    m_reaped = true;
    m_status = status;
    return false;
  }

  void signal(int number) {
    if (!m_reaped && m_pid > 0) ::kill(m_pid, number);
  }

  // Waits for the end: the exit code, or -1000 when it did not exit (a
  // signal ended it).
  int wait() {
    if (!m_reaped && m_pid > 0) {
      ::waitpid(m_pid, &m_status, 0);
      m_reaped = true;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1000;
  }

  // SIGKILL, then reaped: its descriptors and ports are free on return.
  void kill() {
    if (m_reaped || m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &m_status, 0);
    m_reaped = true;
  }

  // Everything the child writes to a piped stream until it closes it (its
  // end, normally); call after wait() or once it is known to end.
  const std::string& output() {
    drain(m_out, m_outText);
    return m_outText;
  }
  const std::string& errors() {
    drain(m_err, m_errText);
    return m_errText;
  }
  // Reads the piped standard error until it holds `text`; false when the
  // child ends or stays silent for `limit`.
  bool waitForError(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (m_errText.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > giveUp || !readSome(m_err, m_errText, limit)) return false;
    }
    return true;
  }

 private:
  static void redirect(const ChildStream& stream, int (&pipeEnds)[2], int target) {
    int fd = -1;
    switch (stream.to) {
      case ChildStream::To::kDiscard: fd = ::open("/dev/null", O_WRONLY); break;
      case ChildStream::To::kFile: fd = ::open(stream.path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644); break;
      case ChildStream::To::kPipe:
        ::close(pipeEnds[0]);
        fd = pipeEnds[1];
        break;
    }
    if (fd >= 0) ::dup2(fd, target);
  }
  static int keepReadEnd(int (&pipeEnds)[2]) {
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    return pipeEnds[0];
  }
  static bool readSome(int fd, std::string& into, std::chrono::milliseconds limit) {
    if (fd < 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  static void drain(int fd, std::string& into) {
    while (readSome(fd, into, std::chrono::seconds(10))) {
    }
  }

  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_status = 0;
  int m_out = -1;
  int m_err = -1;
  std::string m_outText;
  std::string m_errText;
};

}  // namespace Veko::Test
