/*
 * Unit tests of the gateway's record helpers, with no front or HTTP server involved. They cover
 * how position and account records are keyed in the cache and how a refused insert becomes an
 * order record. They also check what the login and account query records carry, how the order
 * cache finds orders by client order id as updates move them, and how request ids advance.
 */
#include "RestAPI/SessionRecords.h"

#include "RestAPI/RequestIds.h"
#include "RestAPI/TradingCache.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace Veko::Gateway {
namespace {

// Every byte is zeroed so that any field a test leaves unset reads as 0 or as empty text, which
// the expected values rely on.
template <class Record>
Record zeroed() {
  Record record;
  std::memset(&record, 0, sizeof(record));
  return record;
}

TEST(CacheKeys, PositionKeyUsesTheRecordAndTheGatewayExchangeWords) {
  struct Case {
    const char* account;
    int exch;
    const char* code;
    const char* key;
  };
  // The key joins account, exchange word and code with '-'. Exchanges 5 and 0 have no word and
  // give "Unknown", so the empty record still yields "-Unknown-".
  const Case cases[] = {
      {"DEMO001", 1, "00700", "DEMO001-HKEX-00700"},
      {"DEMO001", 6, "ABCD", "DEMO001-USOTC-ABCD"},
      {"X", 5, "C", "X-Unknown-C"},
      {"", 0, "", "-Unknown-"},
  };
  for (const Case& c : cases) {
    auto position = zeroed<PositionField>();
    copyText(position.Acct, c.account);
    position.Exch = c.exch;
    copyText(position.Code, c.code);
    EXPECT_EQ(positionKey(position), c.key);
  }
}

TEST(CacheKeys, BaseAccountUnderZeroSubAccountsUnderTheirCurrency) {
  struct Case {
    int subType, currency, key;
  };
  // A non-zero SubType (1 or -1) keys as 0 whatever the currency, while SubType 0 keys by its
  // currency; a sub-account with currency 0 therefore shares key 0 with the base account.
  const Case cases[] = {{1, 2, 0}, {0, 2, 2}, {-1, 3, 0}, {0, 0, 0}, {0, 3, 3}};
  for (const Case& c : cases) {
    auto account = zeroed<AccountField>();
    account.SubType = c.subType;
    account.Currency = c.currency;
    EXPECT_EQ(accountKey(account), c.key) << c.subType << "/" << c.currency;
  }
}

TEST(RejectedOrder, CarriesTheInsertAndTheFrontsError) {
  OrderInsertField insert;
  // With no terminators, the expectations below show each text is cut to its field size less one
  // (31, 15, 63 and 127 bytes), and the front's message fills OrdStatusInfo.
  std::memset(&insert, 'x', sizeof(insert));  // unterminated texts everywhere
  insert.Exch = 1;
  insert.Side = 2;
  insert.OpenClose = 2;
  insert.Vol = 3;
  insert.Price = 12.5;
  insert.Qty = 400;
  insert.OrdType = 2;
  insert.TIF = 1;
  insert.LimitDayFlag = 1;
  insert.InputWay = 6;
  insert.Extra = 1;
  insert.DestID = 9;
  insert.AuxValue = 1.5;
  auto info = zeroed<RspInfoField>();
  info.ErrorID = 2001;
  std::memset(info.ErrorMsg, 'e', sizeof(info.ErrorMsg));

  const OrderField order = makeRejectedOrder(insert, info);
  EXPECT_EQ(fieldText(order.UserOrdID), std::string(31, 'x'));
  EXPECT_EQ(fieldText(order.Code), std::string(31, 'x'));
  EXPECT_EQ(fieldText(order.Acct), std::string(15, 'x'));
  EXPECT_EQ(fieldText(order.AuxText), std::string(63, 'x'));
  EXPECT_EQ(fieldText(order.OrdStatusInfo), std::string(127, 'e'));
  EXPECT_EQ(order.ErrorID, 2001);
  EXPECT_EQ(order.Status, 7);
  EXPECT_EQ(order.Exch, 1);
  EXPECT_EQ(order.Side, 2);
  EXPECT_EQ(order.Vol, 3);
  EXPECT_EQ(order.Price, 12.5);
  EXPECT_EQ(order.Qty, 400);
  EXPECT_EQ(order.LimitDayFlag, 1);
  EXPECT_EQ(order.Extra, 1);
  EXPECT_EQ(order.DestID, 9);
  EXPECT_EQ(order.AuxValue, 1.5);
  // Fields the insert does not carry, such as the front's order id, the date and the traded
  // quantity, stay zero.
  EXPECT_EQ(fieldText(order.OrdID), "");
  EXPECT_EQ(order.InsertDate, 0);
  EXPECT_EQ(order.TradeQty, 0);
}

TEST(SessionRequests, LoginAndQueriesCarryOnlyWhatTheGatewaySets) {
  // A 40-character user is cut to 31, and BrokerID and ApiVersion are left empty.
  const ReqUserLoginField login = makeLoginRecord(std::string(40, 'u'), "secret");
  EXPECT_EQ(fieldText(login.User), std::string(31, 'u'));
  EXPECT_EQ(fieldText(login.Pwd), "secret");
  EXPECT_EQ(login.LoginOption, 1);
  EXPECT_EQ(fieldText(login.AppVersion), "R_20210409");
  EXPECT_EQ(fieldText(login.BrokerID), "");
  EXPECT_EQ(fieldText(login.ApiVersion), "");

  const auto accounts = makeAccountQuery<QryAccountField>("ACCOUNT-LONGER-THAN-15");
  EXPECT_EQ(fieldText(accounts.Acct), "ACCOUNT-LONGER-");
  EXPECT_EQ(fieldText(accounts.Reserved0), "");
  const auto trades = makeAccountQuery<QryTradeField>("A1");
  EXPECT_EQ(fieldText(trades.Acct), "A1");
}

TEST(OrderCache, LookUpByClientOrderIdFollowsEachOrdersCurrentId) {
  TradingCache cache(Veko::Base::Common::systemClock());
  const auto store = [&](const char* orderId, const char* clordId) {
    auto order = zeroed<OrderField>();
    copyText(order.OrdID, orderId);
    copyText(order.UserOrdID, clordId);
    cache.storeOrder(order);
  };
  store("O2", "C1");
  store("O1", "C1");
  store("O3", "C2");
  // O3 was first filed under C2, so afterwards C2 finds nothing while C1 lists O3. Storing O3
  // twice still counts as one order in the total of 4.
  store("O3", "C1");  // an update that carries another client order id moves the order
  store("O4", "");

  const auto idsOf = [&](const std::string& clordId) {
    std::string ids;
    const bool found = cache.readOrders(OrderQuery{"", clordId}, [&](const OrderField& order) {
      ids += fieldText(order.OrdID) + " ";
    });
    // readOrders returns false when nothing matched; "none" keeps that case apart from a match
    // that printed nothing.
    return found ? ids : std::string("none");
  };
  struct Case {
    const char* clordId;
    const char* ids;
  };
  // C1 lists O1 before O2 although O2 was stored first, so matches come in order-id order. The
  // empty client id is looked up like any other and finds O4.
  const Case cases[] = {{"C1", "O1 O2 O3 "}, {"C2", "none"}, {"", "O4 "}, {"C3", "none"}};
  for (const Case& c : cases) EXPECT_EQ(idsOf(c.clordId), c.ids) << c.clordId;
  EXPECT_EQ(cache.counts().orders, 4u);
}

TEST(RequestIds, StayPositiveAndNeverZero) {
  struct Case {
    int last, next;
  };
  // The next id is last plus one. INT_MAX and any value below 1 give 1, so ids stay within
  // 1..INT_MAX.
  const Case cases[] = {{0, 1},       {1, 2},  {41, 42},    {INT_MAX - 1, INT_MAX},
                        {INT_MAX, 1}, {-7, 1}, {INT_MIN, 1}};
  for (const Case& c : cases) EXPECT_EQ(followingRequestId(c.last), c.next) << c.last;
}

}  // namespace
}  // namespace Veko::Gateway
