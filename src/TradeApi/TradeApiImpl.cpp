/*
 * Implements the trading client. init() and registerFront() store the callback object and the
 * front; start() launches a callback thread and a network thread and gives both services to a
 * Communicator, which connects and reconnects. Every request operation funnels into send(), which
 * under m_apiMutex encodes the record and queues it on the Communicator's current connection; the
 * login and order-insert paths first add the client's identity. That identity (the MAC address
 * read by init(), the local IP reported through the Communicator) sits under its own mutex,
 * separate from m_apiMutex. release() tears everything down in a fixed order and deletes the
 * object.
 */
#include "TradeApi/TradeApiImpl.h"

#include "TradeApi/Communicator.h"
#include "TradeApi/TradeSpi.h"
#include "TradeApi/protocol/Encoder.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/RecordText.h"
#include "common/Log.h"
#include "transport/MacAddress.h"
#include "transport/NetConnection.h"

#include <boost/asio/post.hpp>

#include <future>

namespace Veko {
namespace {

namespace R = Requests;

// The frame settings of every request: compression method 4.
Base::Rpc::NetPackageHeader requestFrameHeader() {
  Base::Rpc::NetPackageHeader header;
  header.length = 10;
  header.timestamp = 0;
  header.type = 0;
  header.flags = 0x10;
  return header;
}

// Writes one info line per request before it is sent, whatever send() later returns, so a null
// record is logged as "null data" and then refused with kBadArgument. The temporary text lives
// until the end of the full expression, so its c_str() stays valid for the log call.
template <class Record>
void logRequest(const char* label, int requestId, const Record* record) {
  LOG_INFO_GBK("", "[TRADE-API] [REQ ] [%s] [Seq|%d] - { %s }", label, requestId,
               record != nullptr ? recordText(*record).c_str() : "null data");
}

// Runs `task` on `service` after everything queued before it and waits for it.
void drain(boost::asio::io_context& service, std::function<void()> task) {
  // The posted lambda captures `done` and `task` by reference, which holds only because this
  // function blocks until the task has run. Called from a thread of `service` itself it would
  // never return, one reason release() must not run inside a callback.
  std::promise<void> done;
  boost::asio::post(service, [&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

// The work guards keep each io_context's run() from returning while nothing is queued, so both
// threads stay alive between connections until release() stops the services. The reconnect delay
// starts at the transport's default until setReconnectDelay() replaces it.
TradeApiImpl::TradeApiImpl()
    : m_callbackWork(m_callbackService.get_executor()),
      m_networkWork(m_networkService.get_executor()),
      m_reconnectDelay(Base::Rpc::TcpClient::kDefaultReconnectDelay) {}

TradeApiImpl::~TradeApiImpl() = default;

int TradeApiImpl::init(const TradeApiParam& param) {
  // The MAC address is stored before the callback object is checked, so even an init() that
  // returns kBadArgument leaves it set; the two locks are taken one after the other, never nested.
  const std::string mac = Base::Rpc::getMacAddress();
  {
    std::lock_guard<std::mutex> lock(m_identityMutex);
    m_macAddress = mac;
  }
  std::lock_guard<std::mutex> lock(m_apiMutex);
  if (param.spi == nullptr) return ApiResult::kBadArgument;
  m_spi = param.spi;
  return ApiResult::kOk;
}

int TradeApiImpl::registerFront(const char* host, int port) {
  std::lock_guard<std::mutex> lock(m_apiMutex);
  // Once started, the Communicator already holds the address built from these fields. A null host
  // is stored as an empty string.
  if (m_started == 1) return ApiResult::kWrongState;
  if (port < 1024) return ApiResult::kBadArgument;
  m_frontHost = host != nullptr ? host : "";
  m_frontPort = static_cast<uint16_t>(port);
  return ApiResult::kOk;
}

int TradeApiImpl::start() {
  std::lock_guard<std::mutex> lock(m_apiMutex);
  // release() resets m_started but then deletes the object, so a client starts at most once.
  if (m_started == 1) return ApiResult::kWrongState;
  // Callbacks need somewhere to go; starting without one would crash the
  // callback thread on the first event.
  if (m_spi == nullptr) return ApiResult::kWrongState;
  // Both threads are running before the Communicator is built and started, so anything it posts to
  // either service is picked up at once.
  m_callbackThread = std::thread([this] { m_callbackService.run(); });
  m_networkThread = std::thread([this] { m_networkService.run(); });
  const std::string address = "tcp://" + m_frontHost + ":" + std::to_string(m_frontPort);
  m_communicator = std::make_shared<Communicator>(
      m_networkService, address, m_spi, m_callbackService, [this](const std::string& ip) { setLocalIp(ip); },
      m_reconnectDelay);
  m_communicator->start();
  m_started = 1;
  return ApiResult::kOk;
}

void TradeApiImpl::release() {
  std::shared_ptr<Communicator> stopping;
  TradeSpi* lastSpi = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_apiMutex);
    // On a client never started there are no threads and no Communicator; release() then only
    // clears the fields and deletes the object.
    if (m_started == 1) {
      // From here on requests return kWrongState, so nothing needs the mutex while the
      // threads drain below.
      m_started = 0;
      stopping = std::move(m_communicator);
      lastSpi = m_spi;
    }
  }
  // Order matters: stop the Communicator, let the network thread finish every handler queued
  // before that, drop this reference, stop and join the network thread; only then is
  // onDisconnected(-4) queued behind every callback already posted, so it is the last one the
  // application sees before the callback thread is joined.
  if (stopping) {
    stopping->stop();
    drain(m_networkService, [] {});
    // Tasks still queued for the callback thread keep their own references.
    stopping.reset();
    m_networkService.stop();
    m_networkThread.join();
    drain(m_callbackService, [lastSpi] { lastSpi->onDisconnected(-4); });
    m_callbackService.stop();
    m_callbackThread.join();
  }
  {
    std::lock_guard<std::mutex> lock(m_apiMutex);
    m_frontHost.clear();
    m_frontPort = 0;
    m_spi = nullptr;
  }
  // The object is gone after this line; callers must not use the pointer again.
  delete this;
}

// Only start() reads the delay, so a call after start() changes nothing for the running
// Communicator.
void TradeApiImpl::setReconnectDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(m_apiMutex);
  m_reconnectDelay = delay;
}

// Called through the Communicator; until the first report the local IP stays empty.
void TradeApiImpl::setLocalIp(const std::string& ip) {
  std::lock_guard<std::mutex> lock(m_identityMutex);
  m_localIp = ip;
}

std::string TradeApiImpl::localIp() const {
  std::lock_guard<std::mutex> lock(m_identityMutex);
  return m_localIp;
}

std::string TradeApiImpl::macAddress() const {
  std::lock_guard<std::mutex> lock(m_identityMutex);
  return m_macAddress;
}

// Holding m_apiMutex keeps release() from dropping the Communicator while its counters are read;
// before start() and once release() has taken it, every field stays zero.
TradeApiTraffic TradeApiImpl::traffic() const {
  std::lock_guard<std::mutex> lock(m_apiMutex);
  TradeApiTraffic traffic;
  if (!m_communicator) return traffic;
  const Base::Rpc::LinkTraffic& link = m_communicator->traffic();
  traffic.bytesReceived = link.bytesReceived();
  traffic.bytesSent = link.bytesSent();
  traffic.heard = link.heardFrom();
  traffic.lastReceived = link.lastReceived();
  return traffic;
}

std::string TradeApiImpl::terminalInfo() const {
  // Example: with MAC "M" and no local IP reported yet, the text is "1:3;2:1;5:;12:M;". It is
  // rebuilt on every call, so each order carries the latest local IP.
  return "1:3;2:" + std::string("1;") + "5:" + localIp() + ";" + "12:" + macAddress() + ";";
}

int TradeApiImpl::send(const RequestKind& kind, const void* record, int requestId) {
  // The null check comes before the lock, so a null record gives kBadArgument even before start()
  // or during release().
  if (record == nullptr) return ApiResult::kBadArgument;
  std::lock_guard<std::mutex> lock(m_apiMutex);
  // m_started is 0 before start() and from the moment release() begins, so past this check
  // m_communicator is set.
  if (m_started != 1) return ApiResult::kWrongState;
  // Encoding runs under the lock; when encodeRequest yields nothing the result is kNotConnected,
  // the same as when no connection is current.
  const auto encoder = encodeRequest(kind.messageId, kind.itemType, record, kind.recordSize, requestId);
  // current() can be empty between a loss and the next reconnect; nothing is kept for later, so
  // the caller must send again.
  const auto connection = m_communicator->current();
  if (!connection || !encoder) return ApiResult::kNotConnected;
  // A false from sendPackage also maps to kNotConnected; kOk only means the bytes were queued on
  // the connection.
  const bool queued =
      connection->sendPackage(requestFrameHeader(), encoder->data(), static_cast<int>(encoder->size()));
  return queued ? ApiResult::kOk : ApiResult::kNotConnected;
}

int TradeApiImpl::reqUserLogin(int requestId, const ReqUserLoginField* field) {
  if (field == nullptr) return ApiResult::kBadArgument;
  // The caller's record is copied, so the identity fields written below never reach it.
  ReqUserLoginField login = *field;
  // Every text field ends inside its span, even when the caller filled it.
  login.BrokerID[sizeof login.BrokerID - 1] = '\0';
  login.User[sizeof login.User - 1] = '\0';
  login.Pwd[sizeof login.Pwd - 1] = '\0';
  login.AppVersion[sizeof login.AppVersion - 1] = '\0';
  login.ApiVersion[sizeof login.ApiVersion - 1] = '\0';
  login.Reserved110[sizeof login.Reserved110 - 1] = '\0';
  login.MacAddress[sizeof login.MacAddress - 1] = '\0';
  login.Reserved142[sizeof login.Reserved142 - 1] = '\0';
  login.LocalIP[sizeof login.LocalIP - 1] = '\0';
  // ApiVersion, MacAddress and LocalIP are overwritten after termination, and AccessWay always
  // becomes kAccessWay (4), whatever the caller put there.
  copyText(login.ApiVersion, kApiVersion);
  copyText(login.MacAddress, macAddress());
  copyText(login.LocalIP, localIp());
  login.AccessWay = m_accessWay;
  return send(R::kUserLogin, &login, requestId);
}

int TradeApiImpl::reqOrderInsert(int requestId, OrderInsertField* field) {
  if (field == nullptr) return ApiResult::kBadArgument;
  // Unlike the login path, this writes into the caller's own record (the parameter is not const),
  // and does so even when send() then refuses the request.
  copyText(field->TerminalInfo, terminalInfo());
  return send(R::kOrderInsert, field, requestId);
}

// These requests go straight to send() with no log line and no change to the record.
int TradeApiImpl::reqMsg100002(int id, const Msg100002Request* f) { return send(R::kMsg100002, f, id); }
int TradeApiImpl::reqMsg100102(int id, const Msg100102Request* f) { return send(R::kMsg100102, f, id); }
int TradeApiImpl::reqMsg101106(int id, const Msg101106Request* f) { return send(R::kMsg101106, f, id); }
int TradeApiImpl::reqMsg100112(int id, const Msg100112Request* f) { return send(R::kMsg100112, f, id); }
int TradeApiImpl::reqMsg100066(int id, const Msg100066Request* f) { return send(R::kMsg100066, f, id); }
int TradeApiImpl::reqMsg100110(int id, const Msg100110Request* f) { return send(R::kMsg100110, f, id); }
int TradeApiImpl::reqQryAccount(int id, const QryAccountField* f) { return send(R::kQryAccount, f, id); }
int TradeApiImpl::reqMsg100164(int id, const Msg100164Request* f) { return send(R::kMsg100164, f, id); }
int TradeApiImpl::reqMsg100178(int id, const Msg100178Request* f) { return send(R::kMsg100178, f, id); }
int TradeApiImpl::reqMsg200013(int id, const Msg200013Request* f) { return send(R::kMsg200013, f, id); }
int TradeApiImpl::reqQryPosition(int id, const QryPositionField* f) { return send(R::kQryPosition, f, id); }
int TradeApiImpl::reqOrderCancel(int id, const OrderCancelField* f) { return send(R::kOrderCancel, f, id); }
int TradeApiImpl::reqOrderUpdate(int id, const OrderUpdateField* f) { return send(R::kOrderUpdate, f, id); }
int TradeApiImpl::reqQryOrder(int id, const QryOrderField* f) { return send(R::kQryOrder, f, id); }
int TradeApiImpl::reqQryTrade(int id, const QryTradeField* f) { return send(R::kQryTrade, f, id); }
int TradeApiImpl::reqMsg200000(int id, const Msg200000Request* f) { return send(R::kMsg200000, f, id); }
int TradeApiImpl::reqMsg200006(int id, const Msg200006Request* f) { return send(R::kMsg200006, f, id); }
int TradeApiImpl::reqMsg200008(int id, const Msg200008Request* f) { return send(R::kMsg200008, f, id); }
int TradeApiImpl::reqMsg200085(int id, const Msg200085Request* f) { return send(R::kMsg200085, f, id); }
int TradeApiImpl::reqMsg200004(int id, const Msg200004Request* f) { return send(R::kMsg200004, f, id); }

// Each of these logs the request first, so a request refused by send() still leaves a log line.
int TradeApiImpl::reqQryIPOInstrumentQty(int id, QryIPOInstrumentQtyField* f) {
  logRequest("QryIPOInstrumentQty", id, f);
  return send(R::kQryIPOInstrumentQty, f, id);
}
int TradeApiImpl::reqCondOrderInsert(int id, const ReqCondOrderInsert* f) {
  logRequest("COND-ORDER-INSERT", id, f);
  return send(R::kCondOrderInsert, f, id);
}
int TradeApiImpl::reqCondOrderCancel(int id, const RespCondOrderInsert* f) {
  logRequest("COND-ORDER-CANCEL", id, f);
  return send(R::kCondOrderCancel, f, id);
}
int TradeApiImpl::reqCondOrderUpdate(int id, const ReqCondOrderInsert* f) {
  logRequest("COND-ORDER-UPDATE", id, f);
  return send(R::kCondOrderUpdate, f, id);
}
int TradeApiImpl::reqQueryCondOrderDetail(int id, const ReqQueryCondOrderDetail* f) {
  logRequest("QUERY-COND-ORDER-DETAIL", id, f);
  return send(R::kQueryCondOrderDetail, f, id);
}
int TradeApiImpl::reqModifyPassword(int id, const ReqModifyPassword* f) {
  logRequest("ModifyPassword", id, f);
  return send(R::kModifyPassword, f, id);
}
int TradeApiImpl::reqStockLoanOrderInsert(int id, const ReqStockLoanOrderInsert* f) {
  logRequest("StockLoanOrderInsert", id, f);
  return send(R::kStockLoanOrderInsert, f, id);
}
int TradeApiImpl::reqStockLoanOrderCancel(int id, const ReqStockLoanOrderCancel* f) {
  logRequest("StockLoanOrderCancel", id, f);
  return send(R::kStockLoanOrderCancel, f, id);
}
int TradeApiImpl::reqQueryStockLoanOrder(int id, const ReqQueryStockLoanOrder* f) {
  logRequest("QueryStockLoanOrder", id, f);
  return send(R::kQueryStockLoanOrder, f, id);
}
int TradeApiImpl::reqQueryStockLoanTrade(int id, const ReqQueryStockLoanTrade* f) {
  logRequest("QueryStockLoanTrade", id, f);
  return send(R::kQueryStockLoanTrade, f, id);
}
int TradeApiImpl::reqQueryStockLoanPosition(int id, const ReqQueryStockLoanPosition* f) {
  logRequest("QueryStockLoanPosition", id, f);
  return send(R::kQueryStockLoanPosition, f, id);
}

}  // namespace Veko
