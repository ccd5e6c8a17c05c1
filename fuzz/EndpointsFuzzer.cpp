// The gateway's endpoints over real HTTP, with a simulated front behind the
// gateway, all in this process. Each input is one request on a kept-alive
// loopback connection; each answer is checked against the HTTP envelope, the
// gateway's written JSON form and the answer shapes of its endpoint.
//
// Input: byte 0 picks the request line (the seven routes, variants of them
// and requests outside the route table); the rest is the request body.
//
// State: accepted inserts add orders to the front's book and to the gateway's
// caches, which never shrink while a gateway runs, so queries over every
// order would slow down with each one. The front and the gateway are
// therefore replaced by fresh ones (the front's small demo book again) once
// the front has seen kInsertsPerGateway inserts. An answer may depend on
// earlier inputs, so a failed check prints the request and answer of the
// input before as well; a reproducer may need those earlier inputs run first
// in the same process (fuzz/regressions/fuzz_endpoints keeps such series as
// files named in their order).

#include "FuzzSupport.h"
#include "LoopbackGateway.h"
#include "support/LogCapture.h"
#include "RestAPI/ApiErrors.h"
#include "RestAPI/JsonDoc.h"
#include "RestAPI/OrderRequests.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using Veko::Gateway::ApiError;
using Veko::Gateway::JsonDoc;
using Tree = boost::property_tree::ptree;

namespace {

// Order requests the front does not answer in this time are answered "Req
// Timeout"; short, so that such a request costs the fuzzer little.
constexpr std::chrono::milliseconds kAnswerLimit{200};
// A fresh gateway takes some 20 ms. Answers listing every order grow with
// each insert, and reading them back dominates the time of an input: with
// 200 inserts per gateway the fuzzer ran at a third of the speed of 20.
constexpr int kInsertsPerGateway = 20;

enum class Endpoint { Insert, Modify, Cancel, QueryOrder, QueryTrade, QueryPosition, QueryAccount, None };

struct RequestLine {
  const char* method;
  const char* target;
  const char* version;
  const char* headers;
  Endpoint endpoint;  // None: outside the route table
  bool keepAlive;
};

constexpr RequestLine kRequestLines[] = {
    {"POST", "/order/insert", "HTTP/1.1", "", Endpoint::Insert, true},
    {"POST", "/order/modify", "HTTP/1.1", "", Endpoint::Modify, true},
    {"POST", "/order/cancel", "HTTP/1.1", "", Endpoint::Cancel, true},
    {"POST", "/query/order", "HTTP/1.1", "", Endpoint::QueryOrder, true},
    {"POST", "/query/trade", "HTTP/1.1", "", Endpoint::QueryTrade, true},
    {"POST", "/query/position", "HTTP/1.1", "", Endpoint::QueryPosition, true},
    {"POST", "/query/account", "HTTP/1.1", "", Endpoint::QueryAccount, true},
    // The query string is not part of the path.
    {"POST", "/query/account?currency=USD", "HTTP/1.1", "", Endpoint::QueryAccount, true},
    // HTTP/1.0 keeps the connection only when asked to.
    {"POST", "/order/insert", "HTTP/1.0", "", Endpoint::Insert, false},
    {"POST", "/query/position", "HTTP/1.0", "Connection: Keep-Alive\r\n", Endpoint::QueryPosition, true},
    // No answer, the connection is closed.
    {"GET", "/query/order", "HTTP/1.1", "", Endpoint::None, false},
    {"POST", "/order/insert/", "HTTP/1.1", "", Endpoint::None, false},
};

const std::vector<std::string> kOrderKeys = {
    "account",     "clord_id",    "order_id",    "exchange",    "symbol",    "type",       "side",
    "open_close",  "price",       "qty",         "status",      "trade_qty", "remain_qty", "tif",
    "insert_date", "insert_time", "update_date", "update_time", "error_id",  "error_msg"};
const std::vector<std::string> kTradeKeys = {"account",  "exchange",   "symbol",    "order_id",
                                             "side",     "open_close", "qty",       "price",
                                             "trade_id", "trade_date", "trade_time"};
const std::vector<std::string> kPositionKeys = {"account",    "exchange",      "symbol",
                                                "cost_px",    "total_qty",     "pre_qty",
                                                "frozen_qty", "closeable_qty", "trading_day"};
const std::vector<std::string> kAccountKeys = {
    "account",     "type",       "subtype",        "currency",        "currency_rate", "trading_day",
    "pre_balance", "pre_margin", "balance",        "frozen",          "available",     "credit",
    "loan_limit",  "profit",     "close_profit",   "position_profit", "fee",           "margin",
    "ipo",         "cash",       "cash_available", "frozen_fee",      "frozen_ipo",    "position_mortgage",
    "arrears"};

// What a parsed request of an endpoint may be answered with.
struct AnswerRules {
  const char* list;                             // the query answer's array; null for the order endpoints
  const std::vector<std::string>* elementKeys;  // members of each element, in order
  std::vector<ApiError> errors;                 // the gateway's own errors, not ready included
};

const AnswerRules& rulesOf(Endpoint endpoint) {
  using namespace Veko::Gateway;
  // In the order of Endpoint.
  static const AnswerRules kRules[] = {
      {nullptr,
       nullptr,
       {kNotReady, kReqTimeout, kInvalidExchange, kInvalidSymbol, kInvalidSide, kInvalidOpenClose,
        kInvalidQty, kInvalidTimeInForce, kInvalidOrderType, kInvalidPrice}},
      {nullptr, nullptr, {kNotReady, kReqTimeout, kInvalidPrice, kInvalidQty}},
      {nullptr, nullptr, {kNotReady, kReqTimeout, kUnknownOrder, kCannotCancel}},
      {"orders", &kOrderKeys, {kNotReady, kUnknownOrderQueried}},
      {"trades", &kTradeKeys, {kNotReady, kInvalidExchange, kInvalidSymbol, kInvalidOrderId}},
      {"positions", &kPositionKeys, {kNotReady, kNoPosition, kInvalidExchange}},
      {"accounts", &kAccountKeys, {kNotReady, kInvalidCurrency}},
  };
  return kRules[static_cast<int>(endpoint)];
}

// The gateway's log lines, from any thread; cleared before every input, so
// that they are this input's (and bounded).
Veko::Test::LogCapture& logLines() {
  static auto* const capture = new Veko::Test::LogCapture;
  return *capture;
}

// The first ERROR or FATAL line (a request handler or a trading callback that
// threw, for instance); "" when there is none.
std::string firstError() {
  for (const Veko::Test::LogLine& line : logLines().lines()) {
    if (line.level >= log4cxx::Level::ERROR_INT) return line.message;
  }
  return "";
}

// The last few WARN lines, as evidence when a check fails.
std::vector<std::string> lastWarnings() {
  constexpr std::size_t kWarnings = 8;
  std::vector<std::string> warnings;
  for (const Veko::Test::LogLine& line : logLines().lines()) {
    if (line.level == log4cxx::Level::WARN_INT) warnings.push_back(line.message);
  }
  if (warnings.size() > kWarnings) warnings.erase(warnings.begin(), warnings.end() - kWarnings);
  return warnings;
}

// The request and answer of this input and of the one before, printed when
// a check fails: the gateway's state comes from earlier inputs too, so the
// answers are the best evidence of what went wrong.
struct Transcript {
  std::string request;
  fuzz::HttpReply reply;
};
Transcript g_previous;
Transcript g_current;

std::string printable(const std::string& bytes) {
  constexpr std::size_t kShown = 4096;
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n' || (c >= 0x20 && c < 0x7f && c != '\\')) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  if (bytes.size() > kShown) text += "...";
  return text;
}

void printTranscript(const char* which, const Transcript& transcript) {
  const std::string end = transcript.reply.closeError != 0
                              ? std::string(" (then ") + std::strerror(transcript.reply.closeError) + ")"
                          : transcript.reply.closed ? " (then closed)"
                                                    : "";
  std::fprintf(
      stderr, "---- %s request (number %d on a connection open for %lld ms):\n%s\n---- answer%s:\n%s\n%s\n",
      which, transcript.reply.requestOnConnection,
      static_cast<long long>(transcript.reply.connectionAge.count()), printable(transcript.request).c_str(),
      end.c_str(), printable(transcript.reply.head).c_str(), printable(transcript.reply.body).c_str());
}

void expect(bool condition, const char* what) {
  if (condition) return;
  printTranscript("previous", g_previous);
  printTranscript("this", g_current);
  for (const std::string& line : lastWarnings()) std::fprintf(stderr, "---- WARN: %s\n", line.c_str());
  const std::string errorLine = firstError();
  if (!errorLine.empty()) std::fprintf(stderr, "---- first ERROR: %s\n", errorLine.c_str());
  fuzz::fail(what);
}

bool sameError(const ApiError& a, const ApiError& b) {
  return a.id == b.id && std::strcmp(a.message, b.message) == 0;
}

// A query error must have its cause in the request: these errors name a
// value the request gave.
bool errorHasCause(Endpoint endpoint, const ApiError& error, const JsonDoc& request) {
  using namespace Veko::Gateway;
  if (sameError(error, kNotReady)) return true;
  const auto given = [&](const char* key) { return !request.getString(key).empty(); };
  switch (endpoint) {
    case Endpoint::QueryOrder:
      return given("order_id") || given("clord_id");
    case Endpoint::QueryTrade:
      if (sameError(error, kInvalidExchange)) return given("exchange");
      if (sameError(error, kInvalidSymbol)) return request.getString("symbol").size() > 31;
      return request.getString("order_id").size() > 20;
    case Endpoint::QueryPosition:
      if (sameError(error, kNoPosition)) return given("exchange") && given("symbol");
      return given("exchange") && !given("symbol");
    case Endpoint::QueryAccount:
      return given("currency");
    default:
      return true;
  }
}

// The members every element must carry with the value the request gave: the
// request's filters.
std::vector<std::pair<std::string, std::string>> filtersOf(Endpoint endpoint, const JsonDoc& request) {
  std::vector<std::pair<std::string, std::string>> filters;
  const auto filter = [&](const char* key) {
    const std::string value = request.getString(key);
    if (!value.empty()) filters.emplace_back(key, value);
  };
  switch (endpoint) {
    case Endpoint::QueryOrder:
      filter("order_id");
      if (filters.empty()) {
        // The order carries the client id as the insert kept it.
        const std::string clordId = request.getString("clord_id");
        if (!clordId.empty()) {
          filters.emplace_back("clord_id",
                               std::string(Veko::Gateway::keptRequestText(clordId, sizeof(Veko::OrderField::UserOrdID))));
        }
      }
      break;
    case Endpoint::QueryTrade:
      filter("exchange");
      filter("symbol");
      filter("order_id");
      break;
    case Endpoint::QueryPosition:
      filter("exchange");
      filter("symbol");
      break;
    case Endpoint::QueryAccount:
      filter("currency");
      break;
    default:
      break;
  }
  return filters;
}

// Queries by a whole key find exactly one record or answer an error.
bool asksForOne(Endpoint endpoint, const JsonDoc& request) {
  if (endpoint == Endpoint::QueryOrder) return !request.getString("order_id").empty();
  if (endpoint == Endpoint::QueryPosition) {
    return !request.getString("exchange").empty() && !request.getString("symbol").empty();
  }
  return false;
}

std::vector<std::string> memberNames(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& member : tree) names.push_back(member.first);
  return names;
}

bool isDecimalInt(const std::string& text) {
  const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  return text.size() > sign && text.size() <= sign + 10 &&
         text.find_first_not_of("0123456789", sign) == std::string::npos;
}

std::string invalidJsonAnswer() {
  JsonDoc answer;
  answer.putInt("error_id", Veko::Gateway::kInvalidJson.id);
  answer.putString("error_msg", Veko::Gateway::kInvalidJson.message);
  return answer.toString();
}

// {"error_id", "error_msg"} from the gateway itself, or with "order_id" the
// front's outcome of an order request.
void checkErrorAnswer(Endpoint endpoint, const JsonDoc& request, const Tree& answer) {
  const std::string id = answer.get<std::string>("error_id", "");
  const std::string message = answer.get<std::string>("error_msg", "");
  expect(isDecimalInt(id), "\"error_id\" is not a decimal number");
  const std::vector<std::string> names = memberNames(answer);
  const AnswerRules& rules = rulesOf(endpoint);

  if (names == std::vector<std::string>{"error_id", "error_msg"}) {
    bool known = false;
    for (const ApiError& error : rules.errors) {
      if (std::to_string(error.id) != id || message != error.message) continue;
      known = true;
      expect(errorHasCause(endpoint, error, request), "a query error without its cause in the request");
    }
    expect(known, "an error the endpoint does not give");
    return;
  }

  expect(rules.list == nullptr, "a query answer with an order outcome");
  expect(names == std::vector<std::string>{"error_id", "error_msg", "order_id"},
         "an order answer with other members than the error pair and \"order_id\"");
  const std::string orderId = answer.get<std::string>("order_id", "");
  if (id == "0") {
    expect(message.empty(), "a successful order answer with an error text");
    expect(!orderId.empty(), "a successful order answer without its order id");
    if (endpoint == Endpoint::Cancel) {
      expect(orderId == request.getString("order_id"), "a cancel answered for another order");
    }
  } else {
    expect(orderId.empty(), "a refused order answer with an order id");
  }
}

void checkElement(const Tree& element, const AnswerRules& rules,
                  const std::vector<std::pair<std::string, std::string>>& filters) {
  std::vector<std::string> names;
  for (const auto& [name, value] : element) {
    expect(value.empty(), "an element member that is not a text");
    names.push_back(name);
  }
  if (rules.elementKeys == &kOrderKeys && !names.empty() && names.back() == "allow_eth") {
    expect(element.get<std::string>("allow_eth") == "YES", "\"allow_eth\" other than YES");
    names.pop_back();
  }
  expect(names == *rules.elementKeys, "element members differ from the endpoint's record");
  for (const auto& [key, value] : filters) {
    expect(element.get<std::string>(key) == value, "an element the request's filter excludes");
  }
}

// {list: "" or [elements]}.
void checkListAnswer(Endpoint endpoint, const JsonDoc& request, const Tree& answer) {
  const AnswerRules& rules = rulesOf(endpoint);
  expect(rules.list != nullptr, "an order answer without \"error_id\"");
  expect(memberNames(answer) == std::vector<std::string>{rules.list},
         "a query answer with other members than its list");
  const Tree& list = answer.get_child(rules.list);
  const auto filters = filtersOf(endpoint, request);
  std::size_t count = 0;
  for (const auto& [name, element] : list) {
    expect(name.empty(), "the list is an object, not an array");
    checkElement(element, rules, filters);
    ++count;
  }
  if (count == 0) expect(list.data().empty(), "the list is a text");
  if (asksForOne(endpoint, request)) expect(count == 1, "a look-up by key answered another count than one");
}

void checkHead(const fuzz::HttpReply& reply) {
  expect(reply.head.rfind("HTTP/1.1 200 OK\r\n", 0) == 0, "status line other than HTTP/1.1 200 OK");
  expect(fuzz::headerValue(reply.head, "Content-Type") == "application/json;charset=utf-8",
         "Content-Type other than application/json;charset=utf-8");
}

void checkReply(const RequestLine& line, const std::string& body, const fuzz::HttpReply& reply) {
  if (line.endpoint == Endpoint::None) {
    expect(!reply.answered, "an answer to a request outside the route table");
    expect(reply.closed, "a request outside the route table leaves the connection open");
    return;
  }
  expect(reply.answered, "no answer to a request on a route");
  checkHead(reply);
  const bool query = rulesOf(line.endpoint).list != nullptr;

  JsonDoc request;
  if (!request.parse(body)) {
    expect(reply.body == invalidJsonAnswer(), "bad JSON answered otherwise than Invalid Json String");
    // The query endpoints answer it with a bare close.
    const bool kept = line.keepAlive && !query;
    expect(reply.hasLength == !query, "Content-Length on bad JSON differs from the endpoint kind");
    expect(reply.closed == !kept, "bad JSON: connection kept or closed against the rules");
    return;
  }
  expect(reply.hasLength, "an answer without Content-Length");
  expect(reply.closed == !line.keepAlive, "connection kept or closed against the keep-alive decision");

  // What the gateway wrote reads back as the same text.
  JsonDoc written;
  expect(written.parse(reply.body), "the answer is not JSON the gateway reads");
  expect(written.toString() == reply.body, "the answer is not in the gateway's written form");
  Tree answer;
  std::istringstream in(reply.body);
  boost::property_tree::read_json(in, answer);

  if (answer.count("error_id") != 0) {
    checkErrorAnswer(line.endpoint, request, answer);
  } else {
    checkListAnswer(line.endpoint, request, answer);
  }
}

std::string httpRequest(const RequestLine& line, const std::string& body) {
  return std::string(line.method) + " " + line.target + " " + line.version +
         "\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + line.headers +
         "\r\n" + body;
}

// The front, the gateway and the connection to it, made for the first input
// and stopped at exit, before the libraries' own static objects go.
struct Fixture {
  std::unique_ptr<fuzz::LoopbackGateway> gateway;
  std::unique_ptr<fuzz::HttpConnection> connection;

  void renew() {
    connection.reset();
    gateway.reset();
    gateway = std::make_unique<fuzz::LoopbackGateway>(kAnswerLimit);
    fuzz::check(gateway->waitReady(std::chrono::seconds(10)), "the gateway did not get ready within 10 s");
    connection = std::make_unique<fuzz::HttpConnection>(gateway->port());
    // Lines of the replaced gateway's shutdown are not the next input's.
    logLines().clear();
  }

  void renewWhenGrown() {
    if (gateway->front().requestCount(Veko::MessageIDType::ReqOrderInsert) >= kInsertsPerGateway) renew();
  }
};

Fixture& fixture() {
  static Fixture* const instance = [] {
    // The logging library makes each level object on its first use and
    // destroys it at exit; made after the handler below was registered, it
    // would be gone before the handler stops the threads that still test it.
    for (const auto& level :
         {log4cxx::Level::getAll(), log4cxx::Level::getTrace(), log4cxx::Level::getDebug(),
          log4cxx::Level::getInfo(), log4cxx::Level::getWarn(), log4cxx::Level::getError(),
          log4cxx::Level::getFatal(), log4cxx::Level::getOff()}) {
      fuzz::check(level != nullptr, "a logging level is missing");
    }
    const auto root = log4cxx::Logger::getRootLogger();
    // Only lines that mean a fault, or explain one, are formatted at all.
    root->setLevel(log4cxx::Level::getWarn());
    auto* made = new Fixture;
    logLines();
    made->renew();
    std::atexit([] {
      fixture().connection.reset();
      fixture().gateway.reset();
    });
    return made;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Fixture& f = fixture();
  f.renewWhenGrown();

  const RequestLine& line = kRequestLines[data[0] % (sizeof(kRequestLines) / sizeof(kRequestLines[0]))];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  g_current.request = httpRequest(line, body);
  g_current.reply = f.connection->exchange(g_current.request);
  checkReply(line, body, g_current.reply);

  expect(firstError().empty(), "the gateway logged an error");
  std::swap(g_previous, g_current);
  return 0;
}
