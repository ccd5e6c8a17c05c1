#pragma once
// One established TCP connection of the transport.
//
//   reader     recvData -> handleRecvData -> onDataReceived -> deliverBuffered -> onPackageReceived
//              -> manager onPackage; while reading is paused no read is started, and the frames
//              already read wait in m_recvBuf; resumeReading delivers them, then reads again
//   writer     sendPackage / sendDataAsync (any thread) append to the waiting block under m_mutex;
//              doSend swaps the waiting and the sending block and writes the whole block;
//              handleSendData starts the next write with whatever queued up meanwhile
//   heartbeat  doHeartbeatCheck queues a heartbeat frame every heartbeat interval, paused or not
//   time-out   doTimeoutCheck drops a peer silent for the time-out interval, else logs flow statistics;
//              a paused connection is not silent: its peer's bytes wait because we do not read
//
// Every handler, timer and socket operation runs in m_strand, so they never
// overlap; only the queue, the compressing half of m_compressor and the send
// statistics are shared with senders, under m_mutex. The first failure closes
// the connection and notifies the manager once; a closed connection is never
// reopened.

#include "transport/LinkTraffic.h"
#include "transport/Compressor.h"
#include "transport/Frame.h"
#include "transport/NetPackageHeader.h"
#include "transport/NetSocket.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veko::Base::Rpc {

class NetManager;

class NetConnection : public std::enable_shared_from_this<NetConnection> {
 public:
  using Strand = boost::asio::io_context::strand;

  static constexpr int kReadBufferSize = 102400;
  static constexpr int kQueueUnit = 65536;
  static constexpr int64_t kQueueLimit = 268435456;
  static constexpr int kDefaultHeartbeatSeconds = 10;
  static constexpr int kDefaultTimeoutSeconds = 60;
  // A write still unfinished after this long is reported when it completes.
  static constexpr int64_t kSlowWriteSeconds = 4;

  NetConnection(std::shared_ptr<Strand> strand, std::shared_ptr<NetSocket> socket);

  // Before start(): where the bytes this connection moves are counted too.
  void setTraffic(std::shared_ptr<LinkTraffic> traffic) { m_traffic = std::move(traffic); }
  virtual ~NetConnection();
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // Called by start: socket options, endpoint texts, the manager's onConnected.
  virtual void onConnected();
  // Tells the manager that the connection is gone (removeConnection, then onDisconnected).
  virtual void onDisconnected(const boost::system::error_code& error);
  // Stops the timers, shuts the socket down and drops the queued bytes. In the strand only.
  void close();

  // Set before connecting; the manager is notified from the strand.
  void setManager(const std::weak_ptr<NetManager>& manager);

  // The socket is connected. Call in the strand, or before any handler of
  // this connection can run. Returns 0.
  int start();

  // Frames and queues one message (may be null or empty: a header-only
  // frame). Any thread. False when not connected or the queue is full.
  bool sendPackage(const NetPackageHeader& header, const char* message, int length);
  // Queues a whole frame. Any thread. Null or empty data is accepted and
  // nothing is queued.
  bool sendDataAsync(const char* data, int length);

  // Intervals of 0 or less disable the check. Any thread.
  void setHeartbeatInterval(int seconds);
  void setTimeoutInterval(int seconds);
  void setHeartbeatIntervalMs(int milliseconds);
  void setTimeoutIntervalMs(int milliseconds);

  // Any thread: close in the strand.
  void postClose();
  void postHeartbeatCheck();
  void postTimeoutCheck();

  // Flow control for a receiver that falls behind. Pausing takes effect
  // before the next frame is delivered, so a manager that pauses from its
  // onPackage receives nothing more until it resumes; the frames behind the
  // pause are delivered first on resume, in order. Both run in the strand: at
  // once when called from it, posted otherwise. While paused the peer is held
  // back by TCP, heartbeats still go out, the receive time-out does not run,
  // and a peer that goes away is noticed by the next write that fails.
  void pauseReading();
  void resumeReading();
  bool isReadingPaused() const { return m_readPaused; }

  // "address:port" texts, "" until connected. Any thread.
  std::string localAddress() const;
  std::string remoteAddress() const;
  bool isConnected() const { return m_isConnected; }

  // Capacity and fill of the queue not yet handed to the socket.
  int waitingCapacity() const;
  int waitingLength() const;

  const std::shared_ptr<NetSocket>& socket() const { return m_socket; }
  const std::shared_ptr<Strand>& strand() const { return m_strand; }

  // The queue capacity needed for `hope` bytes: the smallest power-of-two
  // multiple of 64 KiB that holds them.
  static int64_t queueCapacityFor(int64_t hope);

  // Wraps a completion so that it runs in this connection's strand.
  template <typename Handler>
  auto inStrand(Handler handler) {
    return [strand = m_strand, handler = std::move(handler)](const auto&... args) {
      boost::asio::dispatch(*strand, std::bind(handler, args...));
    };
  }

 private:
  struct FlowStatLines {
    const char* entry;
    const char* total;
  };

  void recvData();
  void handleRecvData(const boost::system::error_code& error, int bytes);
  void onDataReceived(const char* data, int length);
  void deliverBuffered();
  void onPackageReceived(const NetPackageHeader& header, const char* body, int length);

  bool growQueue(int64_t hope);
  void doSend();
  void handleSendData(const boost::system::error_code& error, int bytes);

  void handleConnectionError(const boost::system::error_code& error);
  void postConnectionError(const boost::system::error_code& error);

  void doHeartbeatCheck(const boost::system::error_code& error);
  void doTimeoutCheck(const boost::system::error_code& error);
  void reportFlowStats();
  void reportFlowStats(const FlowStatLines& lines, const FlowStats& stats, const std::string& from,
                       const std::string& to, double& lastTotal);

  long long identity() const { return static_cast<long long>(reinterpret_cast<intptr_t>(this)); }

  std::weak_ptr<NetManager> m_manager;
  std::shared_ptr<NetSocket> m_socket;
  std::shared_ptr<Strand> m_strand;

  // Guards the queue blocks, the sending state, the compressing half of
  // m_compressor and m_sendStats. Recursive: a heartbeat is queued from
  // strand code that may already hold it.
  mutable std::recursive_mutex m_mutex;

  std::vector<char> m_readBuf;
  Compressor m_compressor;
  ReceiveBuffer m_recvBuf;
  UnpackScratch m_unpackScratch;

  std::atomic<bool> m_isConnected{false};
  // Written in the strand only; atomic for isReadingPaused().
  std::atomic<bool> m_readPaused{false};
  bool m_reading = false;  // a read is in flight; strand only
  // A write is in flight or scheduled in the strand.
  bool m_isSending = false;
  int m_sendingSize = 0;
  std::unique_ptr<char[]> m_waitingBuf;
  int m_waitingCap = 0;
  int m_waitingLen = 0;
  std::unique_ptr<char[]> m_sendingBuf;
  int m_sendingCap = 0;
  int64_t m_writeStartTime = 0;  // seconds

  boost::asio::steady_timer m_heartbeatTimer;
  boost::asio::steady_timer m_timeoutTimer;
  int64_t m_lastSendTimeMs = 0;
  int64_t m_lastRecvTimeMs = 0;
  std::atomic<int> m_timeoutIntervalMs{kDefaultTimeoutSeconds * 1000};
  std::atomic<int> m_heartbeatIntervalMs{kDefaultHeartbeatSeconds * 1000};

  FlowStats m_recvStats;  // strand only
  FlowStats m_sendStats;  // under m_mutex
  double m_lastRecvTotal = 0;
  double m_lastSendTotal = 0;

  std::shared_ptr<LinkTraffic> m_traffic;

  mutable std::mutex m_addrMutex;
  std::string m_localAddr;
  std::string m_remoteAddr;

  // 6 once the peer has sent a method-6 frame: from then on every data frame goes out with method 6.
  std::atomic<int> m_forcedMethod{0};
};

}  // namespace Veko::Base::Rpc
