/*
 * Tests the simulated broker of the front simulator: login, order insert, modify and cancel, fills
 * at a limit, quiet reference-price moves, and the cash and holding bookkeeping they drive. The
 * fixture seeds one account with HKD and USD sub-accounts plus a base account (SubType 1) that
 * sums them, and one HKEX 00700 holding. Helpers build request records and pass them to Broker.
 * Each OrderOutcome carries a reject code, the order record, and events (order, trade, position)
 * in the order they happened. The expected numbers trace from 10000 HKD, 1000 USD at 7.8, 100
 * shares bought at 300 and a reference price of 350.
 */
#include "front-sim/Broker.h"

#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using namespace Veko;
using namespace Veko::FrontSim;

const char* const kAcct = "A1";
const int32_t kHkex = Veko::code(Exchange::kHKEX);
const int32_t kHkd = Veko::code(Currency::kHKD);
const int32_t kUsd = Veko::code(Currency::kUSD);

// Cash, Balance, Available and CashAvailable all get the same amount, so a new sub-account has
// nothing frozen.
AccountField accountRecord(int32_t subType, int32_t currency, double rate, double cash) {
  AccountField a{};
  copyText(a.Acct, kAcct);
  a.SubType = subType;
  a.Currency = currency;
  a.CurrencyRate = rate;
  a.Cash = a.Balance = a.Available = a.CashAvailable = cash;
  return a;
}

// One account with 10000 HKD and 1000 USD (at 7.8), and 100 of HKEX 00700
// bought at 300; 00700 trades at 350.
class FrontSimBrokerTest : public ::testing::Test {
 protected:
  FrontSimBrokerTest() : m_broker(ReferencePrices(100), 7) {
    // The base account is put with 0 cash and then recomputed by refreshBaseAccount from the
    // currency accounts, which the later checks show as 10000 + 1000 * 7.8 = 17800 available.
    m_broker.setReferencePrice(Instrument{kHkex, "00700"}, 350);
    m_broker.addUser(UserAccount{"u", "p", kAcct});
    m_broker.putAccount(accountRecord(1, kHkd, 1, 0));
    m_broker.putAccount(accountRecord(0, kHkd, 1, 10000));
    m_broker.putAccount(accountRecord(0, kUsd, 7.8, 1000));
    m_broker.refreshBaseAccount(kAcct);
    PositionField p{};
    copyText(p.Acct, kAcct);
    p.Exch = kHkex;
    copyText(p.Code, "00700");
    // Vol and CanCloseVol are both 100, so nothing of the holding is held by an order yet.
    p.Vol = p.CanCloseVol = 100;
    p.OpenPrice = 300;
    m_broker.putPosition(p);
  }

  // Every order goes to HKEX 00700 for the fixture's account; the time in force defaults to day.
  OrderOutcome order(Side side, OrderType type, double qty, double price,
                     TimeInForce tif = TimeInForce::kDay) {
    OrderInsertField r{};
    copyText(r.Acct, kAcct);
    r.Exch = kHkex;
    copyText(r.Code, "00700");
    r.Side = Veko::code(side);
    r.OrdType = Veko::code(type);
    r.TIF = Veko::code(tif);
    r.Qty = qty;
    r.Price = price;
    return m_broker.insert(r);
  }

  // The order is found by the OrdID of the record passed in. qty and price are the new order
  // totals, not changes.
  OrderOutcome modify(const OrderField& order, double qty, double price) {
    OrderUpdateField r{};
    copyText(r.Acct, kAcct);
    copyText(r.OrdID, fieldView(order.OrdID));
    r.Qty = qty;
    r.Price = price;
    return m_broker.modify(r);
  }

  OrderOutcome cancel(const OrderField& order) {
    OrderCancelField r{};
    copyText(r.Acct, kAcct);
    copyText(r.OrdID, fieldView(order.OrdID));
    return m_broker.cancel(r);
  }

  // A nonzero subType matches the base account whatever its currency, while 0 also needs the
  // currency to match. If nothing matches, the test is failed and an empty record is returned.
  AccountField account(int32_t subType, int32_t currency) {
    for (const auto& a : m_broker.accounts(kAcct)) {
      if ((a.SubType != 0) == (subType != 0) && (subType != 0 || a.Currency == currency)) return a;
    }
    ADD_FAILURE() << "no account " << subType << "/" << currency;
    return AccountField{};
  }
  AccountField hkd() { return account(0, kHkd); }
  AccountField base() { return account(1, kHkd); }
  // The first position; the fixture holds only one instrument.
  PositionField holding() { return m_broker.positions(kAcct).at(0); }

  // Turns events into short strings, order events with their status text, so a whole event
  // sequence can be compared at once.
  static std::vector<std::string> kinds(const std::vector<BookEvent>& events) {
    std::vector<std::string> text;
    for (const auto& e : events) {
      if (const auto* o = std::get_if<OrderField>(&e)) text.push_back("order " + orderStatusText(o->Status));
      if (std::holds_alternative<TradeField>(e)) text.push_back("trade");
      if (std::holds_alternative<PositionField>(e)) text.push_back("position");
    }
    return text;
  }

  Broker m_broker;
};

TEST_F(FrontSimBrokerTest, LoginChecksUserAndPassword) {
  struct Case {
    const char* user;
    const char* password;
    Reject reject;
  };
  for (const Case& c : {Case{"u", "p", Reject::kNone}, Case{"u", "x", Reject::kWrongPassword},
                        Case{"x", "p", Reject::kUnknownUser}, Case{"", "", Reject::kUnknownUser}}) {
    std::string account;
    EXPECT_EQ(m_broker.login(c.user, c.password, account), c.reject) << c.user << "/" << c.password;
    // The account is filled in only when login succeeds.
    EXPECT_EQ(account, c.reject == Reject::kNone ? kAcct : "");
  }
}

// A limit of 340, below the reference price of 350, rests. It holds 10 * 340 = 3400 out of
// Available, while Cash stays the same. The base account shows 6600 + 7800 = 14400 available and
// 3400 frozen.
TEST_F(FrontSimBrokerTest, ABuyHoldsItsCostUntilCanceledAndTheBaseAccountFollows) {
  const OrderOutcome placed = order(Side::kBuy, OrderType::kLimit, 10, 340);
  ASSERT_EQ(placed.reject, Reject::kNone);
  EXPECT_EQ(kinds(placed.events), std::vector<std::string>({"order NEW(2)"}));
  EXPECT_DOUBLE_EQ(hkd().Frozen, 3400);
  EXPECT_DOUBLE_EQ(hkd().Available, 6600);
  EXPECT_DOUBLE_EQ(hkd().Cash, 10000);
  EXPECT_DOUBLE_EQ(base().Available, 6600 + 1000 * 7.8);
  EXPECT_DOUBLE_EQ(base().Frozen, 3400);

  ASSERT_EQ(cancel(placed.order).reject, Reject::kNone);
  EXPECT_DOUBLE_EQ(hkd().Frozen, 0);
  EXPECT_DOUBLE_EQ(hkd().Available, 10000);
  EXPECT_DOUBLE_EQ(base().Available, 10000 + 1000 * 7.8);
}

// A limit of 360 reaches the reference price of 350, so the order fills at once at 350. Cash drops
// by 3500 to 6500, and the holding averages (30000 + 3500) / 110.
TEST_F(FrontSimBrokerTest, AMarketableBuyPaysTheReferencePriceAndGrowsTheHolding) {
  const OrderOutcome filled = order(Side::kBuy, OrderType::kLimit, 10, 360);
  ASSERT_EQ(filled.reject, Reject::kNone);
  EXPECT_EQ(kinds(filled.events),
            std::vector<std::string>({"order NEW(2)", "trade", "order FILLED(4)", "position"}));
  EXPECT_DOUBLE_EQ(std::get<TradeField>(filled.events[1]).Price, 350);
  EXPECT_DOUBLE_EQ(hkd().Cash, 6500);
  EXPECT_DOUBLE_EQ(hkd().Balance, 6500);
  EXPECT_DOUBLE_EQ(hkd().Frozen, 0);
  EXPECT_DOUBLE_EQ(hkd().Available, 6500);
  EXPECT_DOUBLE_EQ(holding().Vol, 110);
  EXPECT_DOUBLE_EQ(holding().CanCloseVol, 110);
  EXPECT_DOUBLE_EQ(holding().OpenPrice, (300.0 * 100 + 350.0 * 10) / 110);
  EXPECT_DOUBLE_EQ(filled.order.TradeQty, 10);
  EXPECT_DOUBLE_EQ(filled.order.RemainQty, 0);
}

// A sell limit of 360, above 350, rests and holds 40 shares, which leaves 60 closeable. A market
// sell of 61 is therefore refused. Modifying the limit down to 340 makes it marketable, and it
// fills at the reference price of 350. That credits 14000 to cash and 40 * (350 - 300) = 2000 of
// close profit, counted against the open price of 300.
TEST_F(FrontSimBrokerTest, ASellHoldsTheHoldingAndItsFillCreditsCashAndProfit) {
  const OrderOutcome resting = order(Side::kSell, OrderType::kLimit, 40, 360);
  ASSERT_EQ(resting.reject, Reject::kNone);
  EXPECT_EQ(kinds(resting.events), std::vector<std::string>({"order NEW(2)", "position"}));
  EXPECT_DOUBLE_EQ(holding().FrozenVol, 40);
  EXPECT_DOUBLE_EQ(holding().CanCloseVol, 60);
  EXPECT_EQ(order(Side::kSell, OrderType::kMarket, 61, 0).reject, Reject::kCloseableShort);

  const OrderOutcome filled = modify(resting.order, 40, 340);
  ASSERT_EQ(filled.reject, Reject::kNone);
  EXPECT_EQ(kinds(filled.events),
            std::vector<std::string>({"order NEW(2)", "trade", "order FILLED(4)", "position"}));
  EXPECT_DOUBLE_EQ(holding().Vol, 60);
  EXPECT_DOUBLE_EQ(holding().FrozenVol, 0);
  EXPECT_DOUBLE_EQ(holding().CanCloseVol, 60);
  EXPECT_DOUBLE_EQ(hkd().Cash, 10000 + 40 * 350);
  EXPECT_DOUBLE_EQ(hkd().CloseProfit, 40 * (350 - 300));
  EXPECT_DOUBLE_EQ(base().CloseProfit, 40 * (350 - 300));
}

// Going from 10 to 20 at 340 raises the hold from 3400 to 6800. A refused modify leaves both the
// hold and the order's quantity as they were. 100 * 340 = 34000 is more than the 10000 cash.
TEST_F(FrontSimBrokerTest, AModifyHoldsOnlyTheDifferenceAndARefusedOneChangesNothing) {
  const OrderOutcome placed = order(Side::kBuy, OrderType::kLimit, 10, 340);
  ASSERT_EQ(modify(placed.order, 20, 340).reject, Reject::kNone);
  EXPECT_DOUBLE_EQ(hkd().Frozen, 6800);

  const struct {
    const char* name;
    double qty;
    double price;
    Reject reject;
  } refused[] = {
      {"beyond the cash", 100, 340, Reject::kCashShort},
      {"quantity 0", 0, 340, Reject::kBadQuantity},
      {"price 0", 20, 0, Reject::kBadPrice},
      {"price not a number", 20, std::nan(""), Reject::kBadPrice},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(modify(placed.order, c.qty, c.price).reject, c.reject);
    EXPECT_DOUBLE_EQ(hkd().Frozen, 6800);
    // The last order is the one placed above, which is the only order.
    EXPECT_DOUBLE_EQ(m_broker.orders(kAcct).back().Qty, 20);
  }
}

// fillAtLimit trades at the order's own limit, 340, not at the reference price. After filling 4,
// cash is 10000 - 1360 and the hold shrinks to 6 * 340 = 2040. Available stays at 6600, because
// the paid part moved out of the hold into cash. The holding becomes 104 shares.
TEST_F(FrontSimBrokerTest, APartialBuyFillPaysItsLimitAndHoldsOnlyWhatIsLeft) {
  const OrderOutcome placed = order(Side::kBuy, OrderType::kLimit, 10, 340);
  const std::string id = fieldText(placed.order.OrdID);

  const auto part = m_broker.fillAtLimit(id, 4);
  ASSERT_EQ(kinds(part), std::vector<std::string>({"trade", "order PARTIALLY_FILLED(3)", "position"}));
  EXPECT_DOUBLE_EQ(std::get<TradeField>(part[0]).Price, 340);
  EXPECT_DOUBLE_EQ(std::get<TradeField>(part[0]).Qty, 4);
  const OrderField& partly = std::get<OrderField>(part[1]);
  EXPECT_DOUBLE_EQ(partly.TradeQty, 4);
  EXPECT_DOUBLE_EQ(partly.RemainQty, 6);
  EXPECT_EQ(partly.TrdVol, 4);
  EXPECT_EQ(partly.ExecType, Veko::code(ExecType::kTrade));
  EXPECT_DOUBLE_EQ(std::get<PositionField>(part[2]).Vol, 104);
  EXPECT_DOUBLE_EQ(hkd().Frozen, 6 * 340);
  EXPECT_DOUBLE_EQ(hkd().Cash, 10000 - 4 * 340);
  EXPECT_DOUBLE_EQ(hkd().Available, 10000 - 10 * 340);
  EXPECT_DOUBLE_EQ(holding().OpenPrice, (300.0 * 100 + 340.0 * 4) / 104);

  // The rest, modified up to a marketable limit, fills at the reference price.
  const OrderOutcome rest = modify(partly, 10, 360);
  // Quantity 10 is the order total, so the remaining 6 fill at 350. Cash ends at 10000 - 1360 -
  // 2100 = 6540, the hold drops to 0, and a fill on the filled order returns no events.
  ASSERT_EQ(rest.reject, Reject::kNone);
  EXPECT_EQ(kinds(rest.events),
            std::vector<std::string>({"order PARTIALLY_FILLED(3)", "trade", "order FILLED(4)", "position"}));
  EXPECT_DOUBLE_EQ(rest.order.TradeQty, 10);
  EXPECT_DOUBLE_EQ(rest.order.RemainQty, 0);
  EXPECT_DOUBLE_EQ(hkd().Frozen, 0);
  EXPECT_DOUBLE_EQ(hkd().Cash, 10000 - 4 * 340 - 6 * 350);
  EXPECT_DOUBLE_EQ(hkd().Available, hkd().Cash);
  EXPECT_DOUBLE_EQ(holding().Vol, 110);
  EXPECT_TRUE(m_broker.fillAtLimit(id, 1).empty());
}

// Selling 15 of 40 at 360 leaves 85 shares with 25 still held, and closeable stays at 60. Cash
// rises by 5400 and close profit by 15 * 60 = 900.
TEST_F(FrontSimBrokerTest, PartialSellFillsReleaseTheHeldHoldingAsTheySell) {
  const OrderOutcome placed = order(Side::kSell, OrderType::kLimit, 40, 360);
  const std::string id = fieldText(placed.order.OrdID);

  EXPECT_EQ(kinds(m_broker.fillAtLimit(id, 15)),
            std::vector<std::string>({"trade", "order PARTIALLY_FILLED(3)", "position"}));
  EXPECT_DOUBLE_EQ(holding().Vol, 85);
  EXPECT_DOUBLE_EQ(holding().FrozenVol, 25);
  EXPECT_DOUBLE_EQ(holding().CanCloseVol, 60);
  EXPECT_DOUBLE_EQ(hkd().Cash, 10000 + 15 * 360);
  EXPECT_DOUBLE_EQ(hkd().CloseProfit, 15 * (360 - 300));

  // Asking for more than is left fills what is left.
  const auto rest = m_broker.fillAtLimit(id, 1000);
  ASSERT_EQ(kinds(rest), std::vector<std::string>({"trade", "order FILLED(4)", "position"}));
  EXPECT_DOUBLE_EQ(std::get<TradeField>(rest[0]).Qty, 25);
  EXPECT_DOUBLE_EQ(holding().Vol, 60);
  EXPECT_DOUBLE_EQ(holding().FrozenVol, 0);
  EXPECT_DOUBLE_EQ(holding().CanCloseVol, 60);
  EXPECT_DOUBLE_EQ(hkd().Cash, 10000 + 40 * 360);
}

// restingOrder chooses by draw among the open limit orders; draws 0 to 5 are expected to reach
// both resting orders and nothing else. A quiet move is allowed only to a price strictly between
// the buy at 340 and the sell at 360, because 360 or more would reach the sell and 340 or less the
// buy. An instrument without orders moves freely.
TEST_F(FrontSimBrokerTest, RestingOrdersAreOpenLimitOrdersAndAQuietPriceMoveStopsShortOfThem) {
  const Instrument tencent{kHkex, "00700"};
  EXPECT_EQ(m_broker.restingOrder(0), nullptr);
  const OrderOutcome buy = order(Side::kBuy, OrderType::kLimit, 10, 340);
  const OrderOutcome sell = order(Side::kSell, OrderType::kLimit, 10, 360);
  order(Side::kBuy, OrderType::kMarket, 1, 0);  // fills at once: never rests
  std::set<std::string> found;
  for (uint64_t draw = 0; draw < 6; ++draw) found.insert(fieldText(m_broker.restingOrder(draw)->OrdID));
  EXPECT_EQ(found, std::set<std::string>({fieldText(buy.order.OrdID), fieldText(sell.order.OrdID)}));

  const struct {
    double price;
    bool moves;
  } moves[] = {{359.99, true}, {360, false}, {400, false}, {340, false}, {340.01, true}, {1, false}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.price);
    const double before = m_broker.referencePrice(tencent);
    EXPECT_EQ(m_broker.movePriceQuietly(tencent, move.price), move.moves);
    EXPECT_EQ(m_broker.referencePrice(tencent), move.moves ? move.price : before);
  }
  EXPECT_TRUE(m_broker.movePriceQuietly(Instrument{kHkex, "00005"}, 1));

  // With the sell canceled, 400 crosses nothing. Once the buy is filled, no order rests,
  // restingOrder returns null and any price is allowed.
  ASSERT_EQ(cancel(sell.order).reject, Reject::kNone);
  EXPECT_TRUE(m_broker.movePriceQuietly(tencent, 400));
  m_broker.fillAtLimit(fieldText(buy.order.OrdID), 10);
  EXPECT_EQ(m_broker.restingOrder(7), nullptr);
  EXPECT_TRUE(m_broker.movePriceQuietly(tencent, 1));
}

// Both IOC and FOK at 340 cannot fill against 350, so each order is canceled in the same outcome
// and its 3400 hold is released.
TEST_F(FrontSimBrokerTest, AnImmediateOrderThatCannotFillIsCanceledAndReleasesItsHold) {
  for (const auto tif : {TimeInForce::kIOC, TimeInForce::kFOK}) {
    const OrderOutcome outcome = order(Side::kBuy, OrderType::kLimit, 10, 340, tif);
    ASSERT_EQ(outcome.reject, Reject::kNone);
    EXPECT_EQ(kinds(outcome.events), std::vector<std::string>({"order NEW(2)", "order CANCELED(5)"}));
    EXPECT_DOUBLE_EQ(hkd().Frozen, 0);
  }
}

// A seeded order is put in directly and holds nothing. New ids continue after the seeded
// SIM0000001.
TEST_F(FrontSimBrokerTest, SeededOpenOrdersHoldNothingAndNeverDriveHoldsNegative) {
  OrderField seeded{};
  copyText(seeded.Acct, kAcct);
  copyText(seeded.OrdID, "SIM0000001");
  seeded.Exch = kHkex;
  copyText(seeded.Code, "00700");
  seeded.Side = Veko::code(Side::kBuy);
  seeded.OrdType = Veko::code(OrderType::kLimit);
  seeded.Status = Veko::code(OrderStatus::kNew);
  seeded.Price = 300;
  seeded.Qty = seeded.RemainQty = 10;
  m_broker.putOrder(seeded);

  // New ids skip the ones seeded.
  EXPECT_EQ(fieldText(order(Side::kBuy, OrderType::kLimit, 1, 340).order.OrdID), "SIM0000002");
  // Only the new order's 1 * 340 is held.
  EXPECT_DOUBLE_EQ(hkd().Frozen, 340);

  // A part of it fills and pays, and still nothing is held for the rest.
  EXPECT_EQ(kinds(m_broker.fillAtLimit("SIM0000001", 4)),
            std::vector<std::string>({"trade", "order PARTIALLY_FILLED(3)", "position"}));
  // The 4 filled at 300 are paid from cash, but the hold of 340 belongs to the other order and
  // stays.
  EXPECT_DOUBLE_EQ(hkd().Frozen, 340);
  EXPECT_DOUBLE_EQ(hkd().Cash, 10000 - 4 * 300);

  ASSERT_EQ(cancel(seeded).reject, Reject::kNone);
  EXPECT_DOUBLE_EQ(hkd().Frozen, 340);
  // Canceling a canceled order is refused as final.
  EXPECT_EQ(cancel(seeded).reject, Reject::kOrderFinal);
}

TEST_F(FrontSimBrokerTest, OrdersOfAnotherAccountAreUnknown) {
  const OrderOutcome placed = order(Side::kBuy, OrderType::kLimit, 10, 340);
  OrderCancelField r{};
  copyText(r.Acct, "B2");
  copyText(r.OrdID, fieldView(placed.order.OrdID));
  // The order id exists, but it belongs to another account, so the order is treated as unknown.
  EXPECT_EQ(m_broker.cancel(r).reject, Reject::kUnknownOrder);
}

TEST(FrontSimRejectionTest, EveryRefusalHasItsOwnErrorIdAndAText) {
  EXPECT_EQ(rejectInfo(Reject::kNone).errorId, 0);
  std::set<int32_t> ids;
  // Every Reject value from kNotLoggedIn through kMalformed is walked as a consecutive int. Each
  // must have a nonzero errorId that no other has and a non-empty text, and kNone alone has
  // errorId 0.
  for (int r = static_cast<int>(Reject::kNotLoggedIn); r <= static_cast<int>(Reject::kMalformed); ++r) {
    const RejectInfo& info = rejectInfo(static_cast<Reject>(r));
    EXPECT_EQ(info.reject, static_cast<Reject>(r));
    EXPECT_NE(info.errorId, 0);
    EXPECT_NE(std::string(info.text), "");
    EXPECT_TRUE(ids.insert(info.errorId).second) << info.errorId;
  }
}

}  // namespace
