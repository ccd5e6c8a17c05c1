#pragma once
// Loopback helpers for the network tests: a plain blocking peer socket with
// bounded waits, an I/O thread, and a manager that records what it is told.
// The bounds only keep a broken build from hanging; nothing asserts on time.

#include "transport/NetConnection.h"
#include "transport/NetManager.h"
#include "transport/NetPackageHeader.h"
#include "transport/NormalSocket.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Veko::Base::Rpc::Testing {

inline constexpr int kWaitMs = 10000;

// A blocking IPv4 socket whose reads give up after a bound.
class RawSocket {
 public:
  RawSocket() = default;
  explicit RawSocket(int fd) : m_fd(fd) {}
  RawSocket(RawSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  RawSocket& operator=(RawSocket&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~RawSocket() { close(); }

  static RawSocket listenOn(const char* host = "127.0.0.1") {
    RawSocket s(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr = address(host, 0);
    if (::bind(s.m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.m_fd, 16) != 0) {
      throw std::runtime_error("listen failed");
    }
    return s;
  }

  // A port on `host` with nothing listening (bound once, then released).
  static int freePort(const char* host) { return listenOn(host).port(); }

  static RawSocket connectTo(int port, const char* host = "127.0.0.1") {
    RawSocket s(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr = address(host, port);
    if (::connect(s.m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("connect failed");
    }
    return s;
  }

  RawSocket accept(int timeoutMs = kWaitMs) const {
    if (!readable(timeoutMs)) throw std::runtime_error("nothing to accept");
    return RawSocket(::accept(m_fd, nullptr, nullptr));
  }

  int port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }

  int peerPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }

  bool writeAll(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // False on end of stream, error or when nothing came within the bound.
  bool readExactly(char* out, std::size_t size, int timeoutMs = kWaitMs) const {
    std::size_t done = 0;
    while (done < size) {
      if (!readable(timeoutMs)) return false;
      const ssize_t n = ::recv(m_fd, out + done, size - done, 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool readFrame(NetPackageHeader& header, std::string& body, int timeoutMs = kWaitMs) const {
    char head[kHeaderSize];
    if (!readExactly(head, sizeof head, timeoutMs)) return false;
    parseHeader(head, 0, header);
    if (header.length < kHeaderSize) return false;
    body.assign(header.length - kHeaderSize, '\0');
    return body.empty() || readExactly(&body[0], body.size(), timeoutMs);
  }

  // True when the other side closed (end of stream or reset) within the bound;
  // anything still arriving before that is skipped.
  bool waitClosed(int timeoutMs = kWaitMs) const {
    char scratch[4096];
    while (readable(timeoutMs)) {
      if (::recv(m_fd, scratch, sizeof scratch, 0) <= 0) return true;
    }
    return false;
  }

  // Closes with a reset instead of an orderly end of stream.
  void reset() {
    linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
  }

  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  static sockaddr_in address(const char* host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &addr.sin_addr);
    return addr;
  }

  bool readable(int timeoutMs) const {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  }

  int m_fd = -1;
};

inline std::string frameBytes(NetPackageHeader header, const std::string& body) {
  header.length = static_cast<uint32_t>(kHeaderSize + body.size());
  char head[kHeaderSize];
  writeHeader(header, head);
  return std::string(head, sizeof head) + body;
}

inline std::string dataFrame(const std::string& body, uint8_t flags = 0) {
  NetPackageHeader header;
  header.flags = flags;
  return frameBytes(header, body);
}

inline std::string heartbeatFrame() {
  NetPackageHeader header;
  header.type = kHeartbeatType;
  return frameBytes(header, "");
}

// An I/O service run by one background thread until destruction.
class IoThread {
 public:
  IoThread() : m_work(boost::asio::make_work_guard(m_io)), m_thread([this] { m_io.run(); }) {}
  ~IoThread() {
    m_work.reset();
    m_io.stop();
    m_thread.join();
  }
  boost::asio::io_context& io() { return m_io; }

 private:
  boost::asio::io_context m_io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  std::thread m_thread;
};

// Records the notifications it receives. It keeps no connection alive.
class RecordingManager : public NetManager {
 public:
  void onConnected(const std::shared_ptr<NetConnection>&) override {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    ++m_connected;
    m_changed.notify_all();
  }

  void onDisconnected(const boost::system::error_code& error,
                      const std::shared_ptr<NetConnection>&) override {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    m_disconnects.push_back(error);
    m_changed.notify_all();
  }

  void onPackage(const char* message, int length, const std::shared_ptr<NetConnection>&) override {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    m_packages.emplace_back(message, static_cast<std::size_t>(length));
    m_changed.notify_all();
  }

  // Waits (bounded) until `done` holds; returns whether it does.
  bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    std::unique_lock<std::mutex> lock(m_eventsMutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  }

  int connected() {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    return m_connected;
  }
  std::vector<boost::system::error_code> disconnects() {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    return m_disconnects;
  }
  std::vector<std::string> packages() {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    return m_packages;
  }

  // For waitUntil predicates, which run with the lock held.
  int connectedLocked() const { return m_connected; }
  std::size_t disconnectCountLocked() const { return m_disconnects.size(); }
  std::size_t packageCountLocked() const { return m_packages.size(); }

 private:
  std::mutex m_eventsMutex;
  std::condition_variable m_changed;
  int m_connected = 0;
  std::vector<boost::system::error_code> m_disconnects;
  std::vector<std::string> m_packages;
};

// A NetConnection over a connected loopback socket pair; `peer` is the
// test's end. The connection is not started.
struct LoopbackPair {
  std::shared_ptr<NetConnection> connection;
  RawSocket peer;
};

inline LoopbackPair makeLoopbackPair(boost::asio::io_context& io) {
  RawSocket listener = RawSocket::listenOn();
  auto socket = std::make_shared<NormalSocket>(io);
  boost::system::error_code error;
  socket->connect("127.0.0.1", listener.port(), error);
  if (error) throw std::runtime_error("loopback connect failed: " + error.message());
  LoopbackPair pair;
  pair.peer = listener.accept();
  pair.connection = std::make_shared<NetConnection>(std::make_shared<NetConnection::Strand>(io), socket);
  return pair;
}

}  // namespace Veko::Base::Rpc::Testing
