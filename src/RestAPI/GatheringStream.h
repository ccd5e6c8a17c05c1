#pragma once
// The layer under a subscriber's WebSocket stream that makes one socket
// write carry many frames.
//
// Beast writes one frame per operation and waits for each; an event stream
// of thousands of events a second to dozens of subscribers cannot afford a
// system call per frame. Here the session hands whole batches of frames it
// serialised itself (send), and Beast's own frames (the handshake answer,
// pongs, pings, the close frame) pass through async_write_some; both join
// one queue in the order they were written and go out in as few socket
// writes as the socket allows: whatever queued while a write was in flight
// goes in the next one.
//
// Beast's writes complete at once, their bytes copied (control frames are
// small), unless more than kForeignBacklog bytes of them wait unsent: a
// peer that pings without reading is then held back by its own pongs, and
// the queue stays bounded. Beast writes a frame in one call (the layer
// always takes every byte), so frames of the two sources never interleave.
//
// Teardown (async_teardown below) first writes what is queued, so that the
// close frame reaches the peer ahead of the FIN.
//
// Everything runs on the socket's executor, which must be a strand.

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Veko::Gateway {

// A move-only `void(error_code)` callable: Beast's handlers cannot be copied.
class PendingCompletion {
 public:
  PendingCompletion() = default;
  template <class Function>
  explicit PendingCompletion(Function function) : m_call(std::make_unique<Call<Function>>(std::move(function))) {}

  explicit operator bool() const { return m_call != nullptr; }
  // Runs it once; it is empty afterwards.
  void operator()(const boost::system::error_code& ec) {
    const auto call = std::move(m_call);
    call->run(ec);
  }

 private:
  struct CallBase {
    virtual ~CallBase() = default;
    virtual void run(const boost::system::error_code& ec) = 0;
  };
  template <class Function>
  struct Call : CallBase {
    explicit Call(Function f) : function(std::move(f)) {}
    void run(const boost::system::error_code& ec) override { function(ec); }
    Function function;
  };
  std::unique_ptr<CallBase> m_call;
};

class GatheringStream {
 public:
  using socket_type = boost::asio::ip::tcp::socket;
  using executor_type = socket_type::executor_type;
  using next_layer_type = socket_type;
  // Called on the strand once the bytes are written, or with the error that
  // ended the socket.
  using Written = std::function<void(const boost::system::error_code& ec)>;

  static constexpr std::size_t kForeignBacklog = 64 * 1024;

  explicit GatheringStream(socket_type socket);
  // Closes the socket (on its strand): a write still in flight is dropped.
  ~GatheringStream();
  GatheringStream(GatheringStream&&) = default;
  GatheringStream& operator=(GatheringStream&&) = delete;

  executor_type get_executor() noexcept;
  socket_type& next_layer() noexcept;
  const socket_type& next_layer() const noexcept;

  // The session's frames, written after everything queued before them.
  void send(std::string bytes, Written written);

  template <class MutableBufferSequence, class ReadToken>
  auto async_read_some(const MutableBufferSequence& buffers, ReadToken&& token) {
    return next_layer().async_read_some(buffers, std::forward<ReadToken>(token));
  }

  // Takes every byte of `buffers` and completes as described above.
  template <class ConstBufferSequence, class WriteToken>
  auto async_write_some(const ConstBufferSequence& buffers, WriteToken&& token) {
    return boost::asio::async_initiate<WriteToken, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBufferSequence& sequence) {
          std::string bytes(boost::asio::buffer_size(sequence), '\0');
          boost::asio::buffer_copy(boost::asio::buffer(bytes), sequence);
          const std::size_t size = bytes.size();
          const bool wait = queueForeign(std::move(bytes));
          auto complete = [executor = get_executor(), handler = std::move(handler),
                           size](const boost::system::error_code& ec) mutable {
            boost::asio::post(executor,
                              boost::beast::bind_front_handler(std::move(handler), ec, ec ? std::size_t{0} : size));
          };
          if (wait) {
            waitForRoom(PendingCompletion(std::move(complete)));
          } else {
            complete(failure());
          }
        },
        token, buffers);
  }

  // Runs `then` once nothing is queued or in flight (at once when that is
  // so now), with the error that ended the socket if one did.
  void whenFlushed(PendingCompletion then);

 private:
  struct Core;

  // True when the caller must wait for room.
  bool queueForeign(std::string bytes);
  void waitForRoom(PendingCompletion resume);
  boost::system::error_code failure() const;

  std::shared_ptr<Core> m_core;
};

// Beast's websocket stream finds these by argument-dependent lookup.
template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, GatheringStream& stream, TeardownHandler&& handler) {
  stream.whenFlushed(PendingCompletion(
      [role, &socket = stream.next_layer(), handler = std::forward<TeardownHandler>(handler)](
          const boost::system::error_code& ec) mutable {
        if (ec) {
          boost::asio::post(socket.get_executor(), boost::beast::bind_front_handler(std::move(handler), ec));
          return;
        }
        boost::beast::websocket::async_teardown(role, socket, std::move(handler));
      }));
}

// Unused by the sessions (they never block); what is queued is not written.
void teardown(boost::beast::role_type role, GatheringStream& stream, boost::system::error_code& ec);

}  // namespace Veko::Gateway
