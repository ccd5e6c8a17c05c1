/*
 * Checks that `notify` turns each kind of encoded reply or push into the right `RecordingSpi`
 * callbacks and, where a case names one, the right log line. Each `Case` pairs a body built with
 * `Encoder` with the exact event strings expected and an optional log message. The loop cuts every
 * body with `proto::Message::cut`, dispatches it to a fresh spi and compares what was recorded.
 * The fixture clears the root logger's appenders, sets it to INFO and creates a new `LogCapture`
 * before every test. The last test raises the level to WARN and checks that nothing is captured
 * while the callback still runs.
 */
#include "TradeApi/Dispatch.h"

#include "RecordingSpi.h"
#include "TradeApi/protocol/Encoder.h"
#include "TradeApi/protocol/FieldText.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <log4cxx/logger.h>

using namespace Veko;
using testing_support::RecordingSpi;
namespace I = ItemType;
using M = MessageIDType;

namespace {

// Builds the error item that the failure cases add under `kRspInfo`. For example, `info(5, "bad
// qty")` is recorded by the spi as `info=5:bad qty`.
RspInfoField info(int id, const char* text) {
  RspInfoField r{};
  r.ErrorID = id;
  copyText(r.ErrorMsg, text);
  return r;
}

// Zero-fills any record type that has a `Code` field and sets only the code, so every other text
// in the record is empty.
template <class Record>
Record withCode(const char* code) {
  Record r{};
  copyText(r.Code, code);
  return r;
}

struct Case {
  const char* name;
  std::vector<char> body;
  std::vector<std::string> events;
  const char* logLine;  // nullptr: no line expected
};

class Dispatch : public ::testing::Test {
 protected:
  // Appenders are removed before the capture is created, and the level is set to INFO so the SUCC
  // and FAILED lines the cases expect are logged at all.
  void SetUp() override {
    auto root = log4cxx::Logger::getRootLogger();
    root->removeAllAppenders();
    root->setLevel(log4cxx::Level::getInfo());
    m_log = std::make_unique<Veko::Test::LogCapture>();
  }
  // Drops the capture after each test, so the next `SetUp` starts with a new one.
  void TearDown() override { m_log.reset(); }

  std::unique_ptr<Veko::Test::LogCapture> m_log;
};

}  // namespace

TEST_F(Dispatch, EachKindOfMessage) {
  RspUserLoginField login{};
  copyText(login.User, "demo");
  ConditionOrderDetail detail{};
  copyText(detail.OrdID, "C1");
  IPOInstrumentQtyField ipo{};
  // A raw 120-byte item with "LOAN" at the offset of `StockLoanPosition::Code`. The item length is
  // 120 whatever the struct's size is, and the zero bytes after the four letters end the text.
  const std::array<char, 120> loanPosition120 = [] {
    std::array<char, 120> bytes{};
    std::memcpy(bytes.data() + offsetof(StockLoanPosition, Code), "LOAN", 4);
    return bytes;
  }();

  // Event strings follow `RecordingSpi`'s format: the request id, then L or M for the last flag,
  // then " null" or " noinfo" when a pointer is null. For the IPO case with last set, three
  // records give M, M, L. For the detail case with an error, the list is empty (n=0) while the log
  // reports the two records that were sent.
  const Case cases[] = {
      {"login reply without error item",
       Encoder::reply(M::RspUserLogin, 7, true).add(I::kReqUserLogin, login).bytes(),
       {"login 7 L user=demo noinfo"},
       nullptr},
      {"insert reply with only an error item",
       Encoder::reply(M::RspOrderInsert, 7, true).add(I::kRspInfo, info(5, "bad qty")).bytes(),
       {"insert 7 L null info=5:bad qty"},
       nullptr},
      {"untyped reply, not last",
       Encoder::reply(M::RspMsg100003, 3, false).add(4, std::array<char, 3>{1, 2, 3}).bytes(),
       {"msg100003 3 M record noinfo"},
       nullptr},
      {"error reply",
       Encoder::reply(M::RspError, 9, true).add(I::kRspInfo, info(77, "no")).bytes(),
       {"error 9 L info=77:no"},
       nullptr},
      {"conditional insert reply without anything",
       Encoder::reply(M::RspCondOrderInsert, 7, true).bytes(),
       {"cond insert 7 info=-1001:resp is null null"},
       "[TRADE-API] [RESP] [COND-ORDER-INSERT] [Seq|7] FAILED, [ErrorID|-1001] [ErrorMsg|resp is null]"},
      {"detail reply with an error and two details",
       Encoder::reply(M::RspQueryCondOrderDetail, 7, true)
           .add(I::kRspInfo, info(9, "denied"))
           .add(I::kConditionOrderDetail, detail)
           .add(I::kConditionOrderDetail, detail)
           .bytes(),
       {"cond detail 7 info=9:denied n=0"},
       "[TRADE-API] [RESP] [QUERY-COND-ORDER-DETAIL] [Seq|7] exception resp size [2] for error resp"},
      {"detail reply with two details",
       Encoder::reply(M::RspQueryCondOrderDetail, 8, true)
           .add(I::kConditionOrderDetail, detail)
           .add(I::kConditionOrderDetail, detail)
           .bytes(),
       {"cond detail 8 info=0: n=2 C1 C1"},
       "[TRADE-API] [RESP] [QUERY-COND-ORDER-DETAIL] [Seq|8] [RecNum|2] SUCC"},
      {"IPO reply, last message: last flag on the third record only",
       Encoder::reply(M::RspQryIPOInstrumentQty, 4, true)
           .add(I::kIPOInstrumentQty, ipo)
           .add(I::kIPOInstrumentQty, ipo)
           .add(I::kIPOInstrumentQty, ipo)
           .bytes(),
       {"ipo 4 M code= noinfo", "ipo 4 M code= noinfo", "ipo 4 L code= noinfo"},
       "[TRADE-API] [RESP] [QryIPOInstrumentQty] [Seq|4] SUCC, { [RecNum|3] }"},
      {"IPO reply, not last: no record is last",
       Encoder::reply(M::RspQryIPOInstrumentQty, 4, false)
           .add(I::kIPOInstrumentQty, ipo)
           .add(I::kIPOInstrumentQty, ipo)
           .add(I::kIPOInstrumentQty, ipo)
           .bytes(),
       {"ipo 4 M code= noinfo", "ipo 4 M code= noinfo", "ipo 4 M code= noinfo"},
       nullptr},
      {"IPO reply failed: one call, null record",
       Encoder::reply(M::RspQryIPOInstrumentQty, 4, true).add(I::kRspInfo, info(3, "closed")).bytes(),
       {"ipo 4 L null info=3:closed"},
       "[TRADE-API] [RESP] [QryIPOInstrumentQty] [Seq|4] FAILED, { [ErrorID|3] [ErrorMsg|closed] }"},
      {"position push without a position item",
       Encoder::push(M::PushPosition).bytes(),
       {},
       "[TRADE-API] [PUSH] [Position] - { null data }"},
      {"position push",
       Encoder::push(M::PushPosition).add(I::kPosition, withCode<PositionField>("00700")).bytes(),
       {"push position 00700"},
       nullptr},
      {"order push without a record: callback with null",
       Encoder::push(M::PushOrder).bytes(),
       {"push order null"},
       "[TRADE-API] [PUSH] [Order] - { null data }"},
      {"plain push",
       Encoder::push(M::PushMsg210000).add(5, char{9}).bytes(),
       {"push 210000 record"},
       nullptr},
      {"stock loan position push of 120 bytes",
       Encoder::push(M::PushStockLoanPosition).add(313, loanPosition120).bytes(),
       {"push loan position LOAN"},
       nullptr},
      {"password reply without items",
       Encoder::reply(M::RspModifyPassword, 7, true).bytes(),
       {"password 7 L null noinfo"},
       "[TRADE-API] [RESP] [ModifyPassword] [Seq|7] [Last|Y] SUCC - { empty resp }"},
      {"unknown identifier",
       Encoder::reply(static_cast<M>(0x999999), 1, true).add(1, char{0}).bytes(),
       {},
       nullptr},
  };

  // A new spi and a cleared log for each case keep one case's events and lines out of the next
  // case's comparison.
  for (const auto& c : cases) {
    RecordingSpi spi;
    m_log->clear();
    const auto message = proto::Message::cut(c.body.data(), c.body.size());
    // `ASSERT` stops the whole table at the first body that does not cut, because `*message` would
    // be invalid after that.
    ASSERT_TRUE(message) << c.name;
    notify(spi, *message);
    EXPECT_EQ(spi.events(), c.events) << c.name;
    // A null `logLine` skips the log check; it does not require that nothing was logged.
    if (c.logLine != nullptr) {
      const auto lines = m_log->messages();
      // On failure, the newest captured line is printed next to the case name.
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end())
          << c.name << "\n  got: " << (lines.empty() ? "(no line)" : lines.back());
    }
  }
}

TEST_F(Dispatch, LogTextIsNotBuiltWhenInfoIsOff) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
  RecordingSpi spi;
  // Item 26 with a zeroed `OrderField` gives a non-null record with an empty `OrdID`. The event is
  // therefore "push order " with a trailing space, not "push order null".
  const auto body = Encoder::push(M::PushOrder).add(26, OrderField{}).bytes();
  const auto message = proto::Message::cut(body.data(), body.size());
  notify(spi, *message);
  EXPECT_TRUE(m_log->lines().empty());
  EXPECT_EQ(spi.events(), std::vector<std::string>{"push order "});
}
