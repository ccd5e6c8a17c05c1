#include "RestAPI/GatheringStream.h"

#include <boost/asio/write.hpp>

#include <vector>

namespace Veko::Gateway {

namespace net = boost::asio;

// Shared with the socket write in flight, which may end after the stream:
// the write's completion must find the queue it came from.
struct GatheringStream::Core : std::enable_shared_from_this<Core> {
  explicit Core(socket_type s) : socket(std::move(s)) {}

  struct Chunk {
    std::string bytes;
    Written written;  // empty for Beast's frames
  };

  void flush();
  void onWritten(const boost::system::error_code& ec);
  bool flushed() const { return !writing && pending.empty(); }

  socket_type socket;
  std::vector<Chunk> pending;   // not yet handed to the socket
  std::vector<Chunk> inFlight;  // the socket write in flight
  std::vector<net::const_buffer> buffers;
  std::size_t pendingForeignBytes = 0;  // Beast's bytes not yet handed to the socket
  bool writing = false;
  boost::system::error_code failure;
  PendingCompletion roomWaiter;
  PendingCompletion flushWaiter;
};

void GatheringStream::Core::flush() {
  if (writing || pending.empty() || failure) return;
  inFlight.swap(pending);
  pendingForeignBytes = 0;
  buffers.clear();
  for (const Chunk& chunk : inFlight) buffers.emplace_back(chunk.bytes.data(), chunk.bytes.size());
  writing = true;
  net::async_write(socket, buffers,
                   [core = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                     core->onWritten(ec);
                   });
}

void GatheringStream::Core::onWritten(const boost::system::error_code& ec) {
  writing = false;
  std::vector<Chunk> done;
  done.swap(inFlight);
  if (ec && !failure) failure = ec;
  if (failure) {
    // Nothing queued will be written any more: its writers learn so now.
    for (Chunk& chunk : pending) done.push_back(std::move(chunk));
    pending.clear();
    pendingForeignBytes = 0;
  }
  flush();
  // Every callback below may queue more; the state above is final first.
  for (Chunk& chunk : done) {
    if (chunk.written) chunk.written(failure);
  }
  if (roomWaiter && (failure || pendingForeignBytes <= kForeignBacklog)) roomWaiter(failure);
  if (flushWaiter && (failure || flushed())) flushWaiter(failure);
}

GatheringStream::GatheringStream(socket_type socket) : m_core(std::make_shared<Core>(std::move(socket))) {}

GatheringStream::~GatheringStream() {
  if (!m_core) return;
  // The socket is touched on its strand only; the stream may end elsewhere
  // (with the last reference to its session).
  net::post(m_core->socket.get_executor(), [core = m_core] {
    boost::system::error_code ignored;
    core->socket.close(ignored);
  });
}

GatheringStream::executor_type GatheringStream::get_executor() noexcept {
  return m_core->socket.get_executor();
}

GatheringStream::socket_type& GatheringStream::next_layer() noexcept {
  return m_core->socket;
}

const GatheringStream::socket_type& GatheringStream::next_layer() const noexcept {
  return m_core->socket;
}

void GatheringStream::send(std::string bytes, Written written) {
  Core& core = *m_core;
  if (core.failure) {
    net::post(core.socket.get_executor(), [written = std::move(written), ec = core.failure] { written(ec); });
    return;
  }
  core.pending.push_back(Core::Chunk{std::move(bytes), std::move(written)});
  core.flush();
}

bool GatheringStream::queueForeign(std::string bytes) {
  Core& core = *m_core;
  if (core.failure) return false;
  core.pendingForeignBytes += bytes.size();
  core.pending.push_back(Core::Chunk{std::move(bytes), {}});
  core.flush();
  return core.pendingForeignBytes > kForeignBacklog;
}

void GatheringStream::waitForRoom(PendingCompletion resume) {
  m_core->roomWaiter = std::move(resume);
}

boost::system::error_code GatheringStream::failure() const {
  return m_core->failure;
}

void GatheringStream::whenFlushed(PendingCompletion then) {
  Core& core = *m_core;
  if (core.failure || core.flushed()) {
    then(core.failure);
    return;
  }
  core.flushWaiter = std::move(then);
}

void teardown(boost::beast::role_type role, GatheringStream& stream, boost::system::error_code& ec) {
  boost::beast::websocket::teardown(role, stream.next_layer(), ec);
}

}  // namespace Veko::Gateway
