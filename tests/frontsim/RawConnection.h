#pragma once
// A bare TCP peer of the simulated front for what a trading client never
// does: staying silent, sending malformed messages, reading frames as they
// are. Reads give up after a bound so that a fault cannot hang the test.

#include "transport/NetPackageHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

namespace frontsim_test {

struct Frame {
  Veko::Base::Rpc::NetPackageHeader header;
  std::vector<char> body;
};

class RawConnection {
 public:
  explicit RawConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval bound{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      throw std::runtime_error("connect failed");
    }
  }
  ~RawConnection() { ::close(m_fd); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // One uncompressed data frame holding `message`.
  void sendMessage(const std::vector<char>& message) {
    Veko::Base::Rpc::NetPackageHeader header;
    header.length = static_cast<uint32_t>(Veko::Base::Rpc::kHeaderSize + message.size());
    std::vector<char> frame(Veko::Base::Rpc::kHeaderSize);
    Veko::Base::Rpc::writeHeader(header, frame.data());
    frame.insert(frame.end(), message.begin(), message.end());
    if (::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
      throw std::runtime_error("send failed");
    }
  }

  // The next frame, or nothing when the peer closed or stayed silent too long.
  std::optional<Frame> readFrame() {
    std::vector<char> head(Veko::Base::Rpc::kHeaderSize);
    if (!readExactly(head.data(), head.size())) return std::nullopt;
    Frame frame;
    Veko::Base::Rpc::parseHeader(head.data(), 0, frame.header);
    if (frame.header.length < Veko::Base::Rpc::kHeaderSize ||
        frame.header.length > Veko::Base::Rpc::kMaxFrameLength) {
      return std::nullopt;
    }
    frame.body.resize(frame.header.length - Veko::Base::Rpc::kHeaderSize);
    if (!readExactly(frame.body.data(), frame.body.size())) return std::nullopt;
    return frame;
  }

  // True once the peer has closed the connection; false when data came
  // instead or it stayed open too long.
  bool waitForClose() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
      if (!readFrame()) return m_closed;
    }
    return false;
  }

  // The next data frame, skipping heartbeats.
  std::optional<Frame> readDataFrame() {
    for (;;) {
      auto frame = readFrame();
      if (!frame || frame->header.type != Veko::Base::Rpc::kHeartbeatType) return frame;
    }
  }

 private:
  bool readExactly(char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::recv(m_fd, out + done, size - done, 0);
      if (n == 0) m_closed = true;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int m_fd;
  bool m_closed = false;
};

}  // namespace frontsim_test
