/*
 * Stands up a `TcpServer` on loopback, driven by its own `io_context` thread. The connect and
 * package hooks run on that thread: they append each new connection, or a copy of each received
 * body, to shared lists under one mutex and notify waiters. The test thread blocks in
 * `waitForMessages` or `waitForConnection` until enough entries exist. Listening on port 0 lets
 * the OS pick a free port, which `port()` reports. A work guard keeps `run()` from returning while
 * idle, and the destructor tears things down in reverse.
 */
#pragma once
// A trading front scripted by the test: a real TcpServer on loopback that
// records every message it receives and sends whatever the test builds with
// the Encoder.

#include "TradeApi/protocol/Message.h"
#include "transport/NetConnection.h"
#include "transport/TcpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

class ScriptedFront {
 public:
  // `m_io` is declared before `m_work` and `m_server`, so it exists when both are built from it.
  ScriptedFront() : m_work(m_io.get_executor()), m_server(std::make_shared<Veko::Base::Rpc::TcpServer>(m_io)) {
    m_server->setConnectedHook([this](const auto& connection) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_connections.push_back(connection);
      m_changed.notify_all();
    });
    // Copies the `length` bytes into a new vector, so each stored message keeps its own bytes.
    m_server->setPackageHook([this](const char* data, int length, const auto&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_received.emplace_back(data, data + length);
      m_changed.notify_all();
    });
    boost::system::error_code error;
    m_server->listen("127.0.0.1", 0, error);
    // The thread starts only after the hooks and the listener are in place, so nothing is accepted
    // before the hooks can record it.
    m_thread = std::thread([this] { m_io.run(); });
  }

  // Stops the server, then drops the work guard so `run()` may return, stops the context and
  // joins. Joining before the members are destroyed keeps the hooks from touching freed state.
  ~ScriptedFront() {
    m_server->stop();
    m_work.reset();
    m_io.stop();
    m_thread.join();
  }

  int port() const { return m_server->port(); }

  // Waits until `count` messages have arrived; returns them all.
  std::vector<std::vector<char>> waitForMessages(std::size_t count,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns everything received so far even when the limit passes first, so callers check the
    // size themselves.
    m_changed.wait_for(lock, limit, [&] { return m_received.size() >= count; });
    return std::vector<std::vector<char>>(m_received.begin(), m_received.end());
  }

  std::shared_ptr<Veko::Base::Rpc::NetConnection> waitForConnection(
      std::size_t index = 0, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, limit, [&] { return m_connections.size() > index; });
    // Returns null if no connection with that index arrived within the limit.
    return m_connections.size() > index ? m_connections[index] : nullptr;
  }

  // Sends a body to the latest connection, compressed with `method`.
  bool send(const std::vector<char>& body, int method = 4) {
    // `connectionCount()` reports 1 when there is no connection yet, so this waits for the first
    // one at index 0. After reconnects it targets the newest.
    auto connection = waitForConnection(connectionCount() - 1);
    if (!connection) return false;
    Veko::Base::Rpc::NetPackageHeader header;
    // The method goes into the header flags from bit 2 upward; for example, method 4 gives 0x10
    // and method 6 gives 0x18.
    header.flags = static_cast<uint8_t>(method << 2);
    return connection->sendPackage(header, body.data(), static_cast<int>(body.size()));
  }

  void closeAll() { m_server->closeAllConnections(); }

  std::size_t connectionCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.empty() ? 1 : m_connections.size();
  }

 private:
  boost::asio::io_context m_io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  std::shared_ptr<Veko::Base::Rpc::TcpServer> m_server;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::vector<char>> m_received;
  std::vector<std::shared_ptr<Veko::Base::Rpc::NetConnection>> m_connections;
};

}  // namespace testing_support
