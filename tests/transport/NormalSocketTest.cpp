/*
 * Exercises NormalSocket against plain loopback peers built with the RawSocket helpers. It covers
 * asynchronous and blocking connects over numeric IPv4 and IPv6 addresses, errors reported through
 * the out-argument, exceptions from operations on an unconnected socket, and closing on
 * destruction. Each test makes its own io_context; only the asynchronous test runs it. A listening
 * RawSocket is the observer throughout: whether a connection reaches accept, and whether the peer
 * sees the stream end.
 */
#include "transport/NormalSocket.h"

#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <future>

namespace Veko::Base::Rpc {
namespace {

using Testing::RawSocket;

struct ConnectCase {
  const char* host;
  bool connects;
};

// Hosts must be numeric: a name fails at once, without an attempt.
TEST(NormalSocket, AsyncConnectTakesNumericAddressesOnly) {
  RawSocket listener4 = RawSocket::listenOn("127.0.0.1");
  const std::vector<ConnectCase> cases = {
      {"127.0.0.1", true}, {"localhost", false}, {"", false}, {"127.0.0.1.5", false}, {"1.2.3", false},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.host);
    boost::asio::io_context io;
    NormalSocket socket(io);
    std::promise<boost::system::error_code> result;
    std::future<boost::system::error_code> done = result.get_future();
    socket.asyncConnect(c.host, listener4.port(),
                        [&](const boost::system::error_code& error) { result.set_value(error); });
    // The future is checked before the io_context has run, so a completion invoked directly inside
    // asyncConnect would already be ready here.
    EXPECT_NE(done.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the completion must not run inside asyncConnect";
    // Bounded to ten seconds so a completion that never fires fails the next assertion instead of
    // hanging the test.
    io.run_for(std::chrono::seconds(10));
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const boost::system::error_code error = done.get();
    EXPECT_EQ(!error, c.connects) << error.message();
    if (c.connects) {
      // Accepting the successful connection keeps it from still being queued when a later case
      // calls accept(0) to prove that nothing arrived.
      RawSocket accepted = listener4.accept();
      EXPECT_EQ(socket.remoteEndpoint().port(), listener4.port());
    } else {
      // With a zero timeout, accept polls once and throws when no connection is pending, so a
      // pending connection would mean a refused host was still dialled.
      EXPECT_THROW(listener4.accept(0), std::runtime_error) << "a connection was attempted";
    }
  }
}

TEST(NormalSocket, ConnectReportsThroughTheOutArgument) {
  RawSocket listener = RawSocket::listenOn();
  boost::asio::io_context io;
  // Three failure kinds: a host that is not a numeric address, a port that was bound and then
  // released so nothing listens, and a port beyond the 16-bit range.
  const std::vector<std::pair<std::string, int>> failing = {{"not-an-address", listener.port()},
                                                            {"127.0.0.1", RawSocket::freePort("127.0.0.1")},
                                                            {"127.0.0.1", 70000}};
  for (const auto& [host, port] : failing) {
    NormalSocket socket(io);
    boost::system::error_code error;
    socket.connect(host, port, error);
    EXPECT_TRUE(error) << host << ":" << port;
  }
  NormalSocket socket(io);
  boost::system::error_code error;
  socket.connect("127.0.0.1", listener.port(), error);
  EXPECT_FALSE(error) << error.message();
}

TEST(NormalSocket, IPv6LiteralConnects) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(boost::asio::ip::tcp::v6(), error);
  if (!error) acceptor.bind({boost::asio::ip::address_v6::loopback(), 0}, error);
  if (!error) acceptor.listen(1, error);
  // open, bind and listen run in order and stop at the first error, which skips the test on hosts
  // without an IPv6 loopback.
  if (error) GTEST_SKIP() << "no IPv6 loopback: " << error.message();
  NormalSocket socket(io);
  socket.connect("::1", acceptor.local_endpoint().port(), error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(socket.remoteEndpoint().address().is_v6());
}

TEST(NormalSocket, UnconnectedSocketThrowsWithTheOperationName) {
  boost::asio::io_context io;
  NormalSocket socket(io);
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"write", [&] { socket.write("x", 1); }},
      {"local_endpoint", [&] { socket.localEndpoint(); }},
      {"remote_endpoint", [&] { socket.remoteEndpoint(); }},
  };
  for (const auto& [what, call] : cases) {
    try {
      call();
      ADD_FAILURE() << what << " did not throw";
    } catch (const boost::system::system_error& e) {
      // rfind with position 0 is a prefix test: the message must start with the operation's name.
      EXPECT_EQ(std::string(e.what()).rfind(what, 0), 0u) << e.what();
    }
  }
  // The error_code overloads on an unconnected socket carry no assertion; the test fails only if
  // one of them throws.
  boost::system::error_code error;
  socket.cancel(error);
  socket.shutdown(NetSocket::kShutdownBoth, error);
  socket.close(error);
}

TEST(NormalSocket, DestructionClosesAnOpenSocket) {
  RawSocket listener = RawSocket::listenOn();
  boost::asio::io_context io;
  auto socket = std::make_unique<NormalSocket>(io);
  boost::system::error_code error;
  socket->connect("127.0.0.1", listener.port(), error);
  ASSERT_FALSE(error);
  RawSocket peer = listener.accept();
  // Reading the four bytes back shows that the connection is live before the socket is destroyed.
  EXPECT_EQ(socket->write("ping", 4), 4);
  char got[4];
  ASSERT_TRUE(peer.readExactly(got, 4));
  // Destroying the NormalSocket is the only step here that can close the connection that the peer
  // then waits on.
  socket.reset();
  EXPECT_TRUE(peer.waitClosed());
}

}  // namespace
}  // namespace Veko::Base::Rpc
