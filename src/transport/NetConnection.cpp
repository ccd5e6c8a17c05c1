/*
 * Runs one TCP connection, driven from a strand: a read loop feeds ReceiveBuffer, whose whole
 * frames are unpacked and passed to the manager; senders on any thread append frames to a waiting
 * queue under m_mutex, and the strand swaps that queue with the sending buffer and writes it,
 * chaining writes until the queue is empty. Two timer chains send heartbeats and check for receive
 * silence, and the timeout chain also logs flow statistics. Any failure goes through
 * handleConnectionError, which closes and tells the manager once. setManager must come before
 * start(), which raises m_isConnected that every loop checks.
 */
#include "transport/NetConnection.h"

#include "common/Log.h"
#include "transport/ErrorCodes.h"
#include "transport/NetManager.h"
#include "transport/Timestamp.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace Veko::Base::Rpc {

namespace {

const char* const kLogger = "Veko";

std::string endpointText(const NetSocket::Endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// Percentage saved: preLen 1000 and len 250 give 75; a preLen of 1 or less gives 0 so nothing
// divides by zero.
double compressedRatio(double preLen, double len) {
  return preLen > 1.0 ? (preLen - len) / preLen * 100 : 0;
}

// Intervals are kept in milliseconds; absurdly long ones are capped rather than wrapped.
int secondsToMilliseconds(int seconds) {
  // 3,000,000 seconds is clamped to 2,147,483 first and becomes 2,147,483,000 ms instead of
  // overflowing.
  return std::clamp(seconds, INT_MIN / 1000, INT_MAX / 1000) * 1000;
}

// The queue sizes go into "%d" fields of the log lines.
int asLogInt(int64_t value) {
  return static_cast<int>(std::min<int64_t>(value, INT_MAX));
}

}  // namespace

// Timers are created on the strand's I/O context; no read, timer or write starts before start().
NetConnection::NetConnection(std::shared_ptr<Strand> strand, std::shared_ptr<NetSocket> socket)
    : m_socket(std::move(socket)),
      m_strand(std::move(strand)),
      m_readBuf(kReadBufferSize),
      m_heartbeatTimer(m_strand->context()),
      m_timeoutTimer(m_strand->context()) {
  LOG_DEBUG(kLogger, "connection [%lld] construct", identity());
}

NetConnection::~NetConnection() {
  LOG_DEBUG(kLogger, "connection [%lld] to [%s] deconstruct", identity(), remoteAddress().c_str());
  // Errors are ignored: the socket may already be closed by close().
  if (m_socket) {
    boost::system::error_code ignored;
    m_socket->cancel(ignored);
    m_socket->close(ignored);
  }
}

void NetConnection::setManager(const std::weak_ptr<NetManager>& manager) {
  m_manager = manager;
}

// Both timestamps are reset first so the first timeout check does not see the time before
// connecting as silence. The checks are posted, so they run in the strand after this returns.
int NetConnection::start() {
  m_isConnected = true;
  m_lastSendTimeMs = m_lastRecvTimeMs = nowMilliseconds();
  onConnected();
  postHeartbeatCheck();
  postTimeoutCheck();
  recvData();
  return 0;
}

void NetConnection::onConnected() {
  boost::system::error_code ignored;
  m_socket->socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);

  // The endpoint calls throw when the socket is no longer connected; the placeholder text is then
  // kept.
  std::string remote = "0.0.0.0:0";
  try {
    remote = endpointText(m_socket->remoteEndpoint());
  } catch (const boost::system::system_error& e) {
    LOG_ERROR(kLogger, "call onConnected, get remote_endpoint failed, error:%d, msg:%s", e.code().value(),
              e.code().message().c_str());
  }
  std::string local = "0.0.0.0:0";
  try {
    local = endpointText(m_socket->localEndpoint());
  } catch (const boost::system::system_error& e) {
    LOG_ERROR(kLogger, "call onConnected, get local_endpoint failed, error:%d, msg:%s", e.code().value(),
              e.code().message().c_str());
  }
  {
    // Under m_addrMutex because the address getters are called from other threads.
    std::lock_guard<std::mutex> lock(m_addrMutex);
    m_remoteAddr = remote;
    m_localAddr = local;
  }
  LOG_DEBUG(kLogger, "onConnected(from %s to %s), %p", remote.c_str(), local.c_str(),
            static_cast<void*>(this));

  if (auto manager = m_manager.lock()) manager->onConnected(shared_from_this());
}

void NetConnection::onDisconnected(const boost::system::error_code& error) {
  // The connection is removed from the manager before the manager hears of the disconnect; with
  // the manager gone, nobody is told.
  if (auto manager = m_manager.lock()) {
    auto self = shared_from_this();
    manager->removeConnection(self);
    manager->onDisconnected(error, self);
  }
}

void NetConnection::close() {
  // Cancelling the timers makes their pending waits finish with an error, which ends both check
  // chains.
  m_heartbeatTimer.cancel();
  m_timeoutTimer.cancel();
  m_isConnected = false;
  boost::system::error_code ignored;
  m_socket->shutdown(NetSocket::kShutdownBoth, ignored);
  m_socket->cancel(ignored);
  m_socket->close(ignored);
  // Clearing the queue and m_isSending lets a doSend already posted find nothing to write.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_waitingLen = 0;
  m_isSending = false;
}

void NetConnection::postClose() {
  // Holds the connection weakly: a manager destroyed while its I/O service is
  // torn down posts this into a strand that never runs it, and the handler
  // must not be what keeps the connection (and its socket) alive past the
  // service. A connection nobody holds any more closes its socket itself.
  boost::asio::post(*m_strand, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->close();
  });
}

// ---- receiving ------------------------------------------------------------

void NetConnection::recvData() {
  try {
    // m_reading marks an outstanding read so resumeReading never starts a second one; the captured
    // shared_ptr keeps the connection alive until the read completes.
    m_reading = true;
    m_socket->asyncReadSome(
        m_readBuf.data(), kReadBufferSize,
        inStrand([self = shared_from_this()](const boost::system::error_code& error, int bytes) {
          self->handleRecvData(error, bytes);
        }));
  } catch (const std::exception&) {
    m_reading = false;
    LOG_WARN(kLogger, "call async_read_some failed (from %s to %s)", localAddress().c_str(),
             remoteAddress().c_str());
    // Posted, not handled here, so the connection error is processed in the strand after this call
    // returns.
    postConnectionError(networkDownError());
  }
}

void NetConnection::handleRecvData(const boost::system::error_code& error, int bytes) {
  m_reading = false;
  if (error) {
    LOG_WARN(kLogger, "call handleRecvData failed (from %s to %s)", localAddress().c_str(),
             remoteAddress().c_str());
    handleConnectionError(error);
    return;
  }
  // Received bytes are counted before parsing, so the traffic totals include frames later dropped.
  if (m_traffic && bytes > 0) m_traffic->received(static_cast<std::uint64_t>(bytes));
  try {
    if (bytes > 0) onDataReceived(m_readBuf.data(), bytes);
  } catch (...) {
    // A faulty frame or receiver must not stop the connection from reading.
  }
  // Any completed read counts as hearing from the peer, including heartbeats and undecodable
  // frames.
  m_lastRecvTimeMs = nowMilliseconds();
  // When paused, no new read is started; resumeReading restarts it.
  if (m_isConnected && !m_readPaused) recvData();
}

void NetConnection::onDataReceived(const char* data, int length) {
  m_recvBuf.append(data, length);
  deliverBuffered();
}

void NetConnection::deliverBuffered() {
  NetPackageHeader header;
  const char* body = nullptr;
  int bodyLength = 0;
  // A receiver may close the connection or pause reading while frames are
  // still buffered; nothing is delivered after the manager has been told the
  // connection is gone, and nothing while it is paused.
  while (m_isConnected && !m_readPaused && m_recvBuf.getPackage(header, body, bodyLength)) {
    onPackageReceived(header, body, bodyLength);
  }
}

void NetConnection::pauseReading() {
  // dispatch runs inline when already in the strand; a read already outstanding still completes
  // and its bytes are buffered but not delivered.
  boost::asio::dispatch(*m_strand, [self = shared_from_this()] { self->m_readPaused = true; });
}

void NetConnection::resumeReading() {
  boost::asio::dispatch(*m_strand, [self = shared_from_this()] {
    if (!self->m_readPaused) return;
    self->m_readPaused = false;
    if (!self->m_isConnected) return;
    // The quiet time was ours: the peer's bytes were waiting for us to read.
    self->m_lastRecvTimeMs = nowMilliseconds();
    try {
      self->deliverBuffered();
    } catch (...) {
      // As in handleRecvData: a faulty frame or receiver must not stop reading.
    }
    if (self->m_isConnected && !self->m_readPaused && !self->m_reading) self->recvData();
  });
}

void NetConnection::onPackageReceived(const NetPackageHeader& header, const char* body, int length) {
  // Heartbeats carry nothing for the manager; their arrival has already refreshed the receive time
  // in handleRecvData.
  if (header.type == kHeartbeatType) {
    LOG_DEBUG(kLogger, "recv a heartbeat(from %s to %s), peer timestamp:%s", remoteAddress().c_str(),
              localAddress().c_str(), formatTimestamp(header.timestamp).c_str());
    return;
  }
  if (length <= 0) return;

  const char* message = nullptr;
  int messageLength = 0;
  // Copied in and out because unpackDataFrame may switch later sends to method 6 for the rest of
  // the connection.
  int forcedMethod = m_forcedMethod;
  const bool unpacked = unpackDataFrame(m_compressor, header, body, length, m_unpackScratch, message,
                                        messageLength, m_recvStats, forcedMethod);
  m_forcedMethod = forcedMethod;
  if (!unpacked) {
    LOG_FATAL(kLogger, "m_compressor.Decompress failed, compress=%d, contentLen=%d",
              compressionMethod(header.flags), length);
    return;
  }
  // The message points into the receive buffer or the scratch space and is only valid during this
  // call.
  if (auto manager = m_manager.lock()) manager->onPackage(message, messageLength, shared_from_this());
  // Trimmed after delivery, once nothing points into the scratch space any more.
  m_unpackScratch.trim();
}

// ---- sending --------------------------------------------------------------

bool NetConnection::sendPackage(const NetPackageHeader& header, const char* message, int length) {
  std::vector<char> frame;
  {
    // Under m_mutex because the compressor's compressing half and m_sendStats are shared by
    // sending threads and by reportFlowStats.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    frame = buildDataFrame(m_compressor, header, m_forcedMethod, message, length, m_sendStats);
  }
  return sendDataAsync(frame.data(), static_cast<int>(frame.size()));
}

int64_t NetConnection::queueCapacityFor(int64_t hope) {
  // Rounds up to a power-of-two number of units: a hope of 3 units gives log2 3 ≈ 1.58, ceiling 2,
  // so 4 units.
  if (hope <= kQueueUnit) return kQueueUnit;
  const double units = static_cast<double>(hope) / kQueueUnit;
  return static_cast<int64_t>(kQueueUnit * std::pow(2.0, std::ceil(std::log2(units))));
}

bool NetConnection::sendDataAsync(const char* data, int length) {
  try {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Tested under the lock: close() empties the queue after clearing the
    // flag, so nothing queued here can outlive a close.
    if (!m_isConnected) return false;
    // An empty send is accepted as done, with nothing queued.
    if (data == nullptr || length <= 0) return true;

    // Summed in 64 bits so that a large queue plus a large frame cannot overflow int before the
    // limit test.
    const int64_t hope = static_cast<int64_t>(m_waitingLen) + length;
    if (hope > kQueueLimit) {
      LOG_ERROR(
          kLogger,
          "WaitingBuf(from %s to %s) will expand, current(%d,%d), isSending(%d)--->hope(%d), but exceeds "
          "the limit(%d)",
          localAddress().c_str(), remoteAddress().c_str(), m_waitingCap, m_waitingLen, m_isSending,
          asLogInt(hope), static_cast<int>(kQueueLimit));
      // The whole queue is dropped and the connection is failed rather than sending a truncated
      // stream.
      m_waitingLen = 0;
      postConnectionError(noBufferSpaceError());
      return false;
    }
    if (hope > m_waitingCap && !growQueue(hope)) {
      postConnectionError(noBufferSpaceError());
      return false;
    }
    std::memcpy(m_waitingBuf.get() + m_waitingLen, data, static_cast<std::size_t>(length));
    m_waitingLen += length;
    if (!m_isSending) {
      // The write itself is started in the strand: the socket is never used
      // from two threads at once.
      m_isSending = true;
      // m_isSending stays true until doSend finds the queue empty, so at most one doSend chain
      // runs at a time.
      boost::asio::post(*m_strand, [self = shared_from_this()] { self->doSend(); });
    }
    return true;
  } catch (const std::exception&) {
    postConnectionError(networkDownError());
    return false;
  }
}

bool NetConnection::growQueue(int64_t hope) {
  // The failed allocation path leaves the old queue and its contents untouched; the caller then
  // fails the connection.
  const int64_t realSize = queueCapacityFor(hope);
  LOG_DEBUG(kLogger,
            "WaitingBuf(from %s to %s) will expand, current(%d,%d), isSending(%d)--->hope(%d), realSize(%d)",
            localAddress().c_str(), remoteAddress().c_str(), m_waitingCap, m_waitingLen, m_isSending,
            asLogInt(hope), asLogInt(realSize));
  std::unique_ptr<char[]> grown(new (std::nothrow) char[static_cast<std::size_t>(realSize)]);
  if (!grown) {
    LOG_FATAL(
        kLogger,
        "WaitingBuf(from %s to %s) expand failed, current(%d, %d), isSending(%d)--->hope(%d), realSize(%d)",
        localAddress().c_str(), remoteAddress().c_str(), m_waitingCap, m_waitingLen, m_isSending,
        asLogInt(hope), asLogInt(realSize));
    return false;
  }
  if (m_waitingLen > 0) std::memcpy(grown.get(), m_waitingBuf.get(), static_cast<std::size_t>(m_waitingLen));
  m_waitingBuf = std::move(grown);
  m_waitingCap = static_cast<int>(realSize);
  return true;
}

void NetConnection::doSend() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_isConnected || m_waitingLen == 0) {
    m_isSending = false;
    m_sendingSize = 0;
    return;
  }
  m_sendingSize = m_waitingLen;
  // Double buffering: the buffer just written becomes the new waiting buffer along with its
  // capacity, so steady traffic needs no allocation, and senders never touch the bytes being
  // written.
  std::swap(m_waitingBuf, m_sendingBuf);
  std::swap(m_waitingCap, m_sendingCap);
  m_waitingLen = 0;
  m_isSending = true;
  // Whole seconds, used only for the slow-write warning in handleSendData.
  m_writeStartTime = nowSeconds();
  try {
    m_socket->asyncWrite(
        m_sendingBuf.get(), m_sendingSize,
        inStrand([self = shared_from_this()](const boost::system::error_code& error, int bytes) {
          self->handleSendData(error, bytes);
        }));
  } catch (const std::exception&) {
    postConnectionError(networkDownError());
  }
}

void NetConnection::handleSendData(const boost::system::error_code& error, int bytes) {
  // Bytes are counted even when the write failed part way.
  if (m_traffic && bytes > 0) m_traffic->sent(static_cast<std::uint64_t>(bytes));
  try {
    const int64_t delay = nowSeconds() - m_writeStartTime;
    if (delay > kSlowWriteSeconds) {
      LOG_WARN(kLogger, "socket aysnc_write delay(from %s to %s) %d sec, sendingSize(%d)",
               localAddress().c_str(), remoteAddress().c_str(), asLogInt(delay), m_sendingSize);
    }
    if (error) {
      LOG_WARN(kLogger, "call handleSendData(from %s to %s), error:%d, msg:%s", localAddress().c_str(),
               remoteAddress().c_str(), error.value(), error.message().c_str());
      handleConnectionError(error);
      return;
    }
    m_lastSendTimeMs = nowMilliseconds();
    // Continues the chain: writes whatever queued up meanwhile, or clears m_isSending when nothing
    // did.
    doSend();
  } catch (...) {
    // Logging must not take the I/O thread down.
  }
}

// ---- failure --------------------------------------------------------------

void NetConnection::handleConnectionError(const boost::system::error_code& error) {
  LOG_WARN(kLogger, "call handleConnectionError (from %s to %s), Connected:%d, error:%d, msg:%s",
           localAddress().c_str(), remoteAddress().c_str(), static_cast<int>(m_isConnected), error.value(),
           error.message().c_str());
  // A second error, such as a read and a write failing together, is only logged; the manager hears
  // of the disconnect once.
  if (!m_isConnected) return;
  close();
  onDisconnected(error);
}

void NetConnection::postConnectionError(const boost::system::error_code& error) {
  // The captured shared_ptr keeps the connection alive until the error is handled in the strand.
  boost::asio::post(*m_strand, [self = shared_from_this(), error] { self->handleConnectionError(error); });
}

// ---- heartbeat and receive time-out -----------------------------------------

void NetConnection::setHeartbeatInterval(int seconds) {
  setHeartbeatIntervalMs(secondsToMilliseconds(seconds));
}
void NetConnection::setTimeoutInterval(int seconds) {
  setTimeoutIntervalMs(secondsToMilliseconds(seconds));
}

// Posting a check sends a heartbeat at once and re-arms the timer; expires_after cancels the wait
// already pending, whose handler then returns on the error, so only one chain survives. An
// interval of 0 or less ends the chain at its next check.
void NetConnection::setHeartbeatIntervalMs(int milliseconds) {
  m_heartbeatIntervalMs = milliseconds;
  postHeartbeatCheck();
}

void NetConnection::setTimeoutIntervalMs(int milliseconds) {
  m_timeoutIntervalMs = milliseconds;
  postTimeoutCheck();
}

void NetConnection::postHeartbeatCheck() {
  boost::asio::post(*m_strand,
                    [self = shared_from_this()] { self->doHeartbeatCheck(boost::system::error_code()); });
}

void NetConnection::postTimeoutCheck() {
  boost::asio::post(*m_strand,
                    [self = shared_from_this()] { self->doTimeoutCheck(boost::system::error_code()); });
}

void NetConnection::doHeartbeatCheck(const boost::system::error_code& error) {
  // A check posted before a close must not start a new timer chain.
  const int interval = m_heartbeatIntervalMs;
  if (error || interval <= 0 || !m_isConnected) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    LOG_DEBUG(kLogger,
              "send a heartbeat(from %s to %s), waitingBuf(%d,%d), isSending(%d), sendingSize(%d), "
              "isConnected(%d), lastSendTime(%s), lastRecvTime(%s)",
              localAddress().c_str(), remoteAddress().c_str(), m_waitingCap, m_waitingLen, m_isSending,
              m_sendingSize, static_cast<int>(m_isConnected),
              formatTimestamp(m_lastSendTimeMs / 1000).c_str(),
              formatTimestamp(m_lastRecvTimeMs / 1000).c_str());
  }
  // Heartbeats go out every interval whether or not data was sent; the timestamp is truncated to
  // 32 bits.
  const auto frame = buildHeartbeatFrame(static_cast<uint32_t>(nowSeconds()));
  sendDataAsync(frame.data(), static_cast<int>(frame.size()));

  m_heartbeatTimer.expires_after(std::chrono::milliseconds(interval));
  m_heartbeatTimer.async_wait(inStrand(
      [self = shared_from_this()](const boost::system::error_code& e) { self->doHeartbeatCheck(e); }));
}

void NetConnection::doTimeoutCheck(const boost::system::error_code& error) {
  const int interval = m_timeoutIntervalMs;
  if (error || interval <= 0 || !m_isConnected) return;
  const int64_t now = nowMilliseconds();
  // With a 30000 ms interval and the last receive 31 s ago, this closes the connection with
  // timedOutError. While reading is paused, silence is never a time-out.
  if (!m_readPaused && now - m_lastRecvTimeMs >= interval) {
    LOG_WARN(kLogger, "recv data timeout(from %s to %s), timeout_interval: %d (seconds), now: %s, last: %s",
             localAddress().c_str(), remoteAddress().c_str(), interval / 1000,
             formatTimestamp(now / 1000).c_str(), formatTimestamp(m_lastRecvTimeMs / 1000).c_str());
    handleConnectionError(timedOutError());
    return;
  }
  // Statistics are logged once per timeout interval, only while the connection is healthy.
  reportFlowStats();
  m_timeoutTimer.expires_after(std::chrono::milliseconds(interval));
  m_timeoutTimer.async_wait(
      inStrand([self = shared_from_this()](const boost::system::error_code& e) { self->doTimeoutCheck(e); }));
}

// ---- flow statistics ----------------------------------------------------------

void NetConnection::reportFlowStats() {
  static const FlowStatLines kRecvLines = {
      "+++   FLOWSTATS_RECV(%p,from %s to %s), msgID:%d, cnt:%d, preLen:%.1f, len:%.1f, "
      "compressedRatio:%.2f%%",
      "++++++FLOWSTATS_RECV(%p,from %s to %s), Speed:%.2f KB/s, Totalcnt:%d, TotalpreLen:%.1f, "
      "Totallen:%.1f, "
      "compressedRatio:%.2f%%"};
  static const FlowStatLines kSendLines = {
      "---   FLOWSTATS_SEND(%p,from %s to %s), msgID:%d, cnt:%d, preLen:%.1f, len:%.1f, "
      "compressedRatio:%.2f%%",
      "------FLOWSTATS_SEND(%p,from %s to %s), Speed:%.2f KB/s, Totalcnt:%d, TotalpreLen:%.1f, "
      "Totallen:%.1f, "
      "compressedRatio:%.2f%%"};

  const std::string local = localAddress();
  const std::string remote = remoteAddress();
  // Receive statistics are only touched in the strand, so they are read without the lock; send
  // statistics are copied under m_mutex because sending threads update them.
  reportFlowStats(kRecvLines, m_recvStats, remote, local, m_lastRecvTotal);
  FlowStats sendStats;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    sendStats = m_sendStats;
  }
  reportFlowStats(kSendLines, sendStats, local, remote, m_lastSendTotal);
}

void NetConnection::reportFlowStats(const FlowStatLines& lines, const FlowStats& stats,
                                    const std::string& from, const std::string& to, double& lastTotal) {
  int totalCnt = 0;
  double totalPreLen = 0;
  double totalLen = 0;
  for (const auto& entry : stats) {
    const FlowStat& stat = entry.second;
    LOG_DEBUG(kLogger, lines.entry, static_cast<void*>(this), from.c_str(), to.c_str(), stat.msgID, stat.cnt,
              stat.preLen, stat.len, compressedRatio(stat.preLen, stat.len));
    totalCnt += stat.cnt;
    totalPreLen += stat.preLen;
    totalLen += stat.len;
  }
  // Divided by the configured interval, not by the time actually elapsed.
  const double speed = (totalLen - lastTotal) / (m_timeoutIntervalMs / 1000.0 * 1024.0);
  LOG_DEBUG(kLogger, lines.total, static_cast<void*>(this), from.c_str(), to.c_str(), speed, totalCnt,
            totalPreLen, totalLen, compressedRatio(totalPreLen, totalLen));
  // Kept for the next report of the same direction, through the reference the caller passed in.
  lastTotal = totalLen;
}

// ---- state for other threads --------------------------------------------------

std::string NetConnection::localAddress() const {
  // Returns a copy, so the text stays valid after the lock is released.
  std::lock_guard<std::mutex> lock(m_addrMutex);
  return m_localAddr;
}

std::string NetConnection::remoteAddress() const {
  std::lock_guard<std::mutex> lock(m_addrMutex);
  return m_remoteAddr;
}

int NetConnection::waitingCapacity() const {
  // Under m_mutex because sending threads and the strand both change the queue.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_waitingCap;
}

int NetConnection::waitingLength() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_waitingLen;
}

}  // namespace Veko::Base::Rpc
