#pragma once
// A plain TCP client for the HTTP server tests: it writes request bytes as
// given and reads the response bytes as they come, so that tests see exactly
// what the server puts on the wire (headers, their order, the close).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace Veko::Gateway::Test {

class RawHttpClient {
 public:
  // A guard against a test hanging on a server that never answers; tests
  // never assert on it, they assert that the server closed the connection.
  static constexpr int kReceiveGuardSeconds = 10;

  // receiveBufferBytes > 0 shrinks the kernel's receive buffer, so that a
  // large answer waits on this client's reading instead of landing in the
  // kernel at once.
  explicit RawHttpClient(std::uint16_t port, int receiveBufferBytes = 0) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval guard{kReceiveGuardSeconds, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
    if (receiveBufferBytes > 0) {
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawHttpClient() { ::close(m_fd); }
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  bool connected() const { return m_connected; }

  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // One response: its header, then as many bytes as its Content-Length says,
  // or everything up to the close when it has none. "" when the connection
  // ended before a whole header.
  std::string readResponse() {
    std::size_t headerEnd;
    while ((headerEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return "";
    }
    headerEnd += 4;
    const std::string header = m_pending.substr(0, headerEnd);
    const std::size_t lengthAt = header.find("Content-Length: ");
    if (lengthAt == std::string::npos) return readToClose();
    const std::size_t length = std::strtoul(header.c_str() + lengthAt + 16, nullptr, 10);
    while (m_pending.size() < headerEnd + length) {
      if (!fill()) break;
    }
    const std::string response = m_pending.substr(0, headerEnd + length);
    m_pending.erase(0, response.size());
    return response;
  }

  // Everything up to the end of the connection.
  std::string readToClose() {
    while (fill()) {
    }
    std::string all;
    all.swap(m_pending);
    return all;
  }

  // Moves what has arrived, at most `limit` bytes, to the end of `into`,
  // waiting for something when nothing has; false once the connection ended.
  bool receiveSome(std::string& into, std::size_t limit) {
    if (m_pending.empty() && !fill(limit)) return false;
    const std::size_t n = std::min(limit, m_pending.size());
    into.append(m_pending, 0, n);
    m_pending.erase(0, n);
    return true;
  }

  // Without waiting: whether the server has ended the connection. Bytes it
  // sent before are kept for the reads.
  bool peerClosedNow() {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
      if (n > 0) {
        m_pending.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      m_closedByPeer = n == 0 || errno == ECONNRESET;
      return m_closedByPeer;
    }
  }

  // True once the server ended the connection (orderly or by reset), false
  // while it is open or when the receive guard ran out.
  bool closedByPeer() const { return m_closedByPeer; }

 private:
  bool fill(std::size_t limit = 65536) {
    char chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, std::min(limit, sizeof(chunk)), 0);
    if (n > 0) {
      m_pending.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    m_closedByPeer = n == 0 || errno == ECONNRESET;
    return false;
  }

  int m_fd = -1;
  bool m_connected = false;
  bool m_closedByPeer = false;
  std::string m_pending;
};

}  // namespace Veko::Gateway::Test
