/*
 * Tests of ActivityPace and MarketActivity. ActivityPace is started with a rate and a time point;
 * take(now) returns how many beats are due since the last take. The fixture seeds a Broker with
 * one user, a cash account and a 00700 position, and reference prices for 00700 and 00005; place()
 * inserts day limit orders. The MarketActivity tests then call beat(broker, n) repeatedly and
 * check fills, the events each fill yields, price movement and determinism from the seed.
 */
#include "front-sim/MarketActivity.h"

#include "front-sim/ActivityPace.h"

#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Veko;
using namespace Veko::FrontSim;
using std::chrono::milliseconds;

const char* const kAcct = "A1";
const int32_t kHkex = Veko::code(Exchange::kHKEX);
const Instrument kTencent{kHkex, "00700"};
const Instrument kHsbc{kHkex, "00005"};

// ---- pace ---------------------------------------------------------------------------------

TEST(FrontSimActivityPaceTest, BeatsFollowTheRateAndABacklogIsNotMadeUpInOneBurst) {
  struct Step {
    milliseconds at;  // since start
    int due;
  };
  struct Case {
    const char* name;
    double rate;
    std::vector<Step> steps;
  };
  // At 100/s, 10 ms owes 1 beat and 1000 ms owes 99 more (100 in total); a repeat take at the same
  // instant gives 0, and 15 ms later gives 1. At 0.5/s, the first beat is due at 2000 ms. After a
  // minute stalled at 10/s only 10 beats come at once, not 600, and 500 ms later another 5 come. A
  // rate of 0 or NaN yields no beats.
  const Case cases[] = {
      {"100 per second",
       100,
       {{milliseconds(0), 0},
        {milliseconds(10), 1},
        {milliseconds(1000), 99},
        {milliseconds(1000), 0},
        {milliseconds(1015), 1}}},
      {"one every two seconds",
       0.5,
       {{milliseconds(1000), 0}, {milliseconds(2000), 1}, {milliseconds(3999), 0}}},
      {"stalled for a minute at 10 per second", 10, {{milliseconds(60000), 10}, {milliseconds(60500), 5}}},
      {"off", 0, {{milliseconds(5000), 0}}},
      {"not a number", std::nan(""), {{milliseconds(5000), 0}}},
  };
  // A fixed time point, so every step is an exact offset and no real clock is read.
  const ActivityPace::Clock::time_point start{std::chrono::hours(1)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActivityPace pace;
    pace.start(c.rate, start);
    for (const auto& step : c.steps) {
      EXPECT_EQ(pace.take(start + step.at), step.due) << step.at.count() << " ms";
    }
  }
}

// ---- beats on a book ------------------------------------------------------------------------

// One account with plenty of HKD and 1000 of 00700; 00700 trades at 350 and
// 00005 at 60.
class FrontSimMarketActivityTest : public ::testing::Test {
 protected:
  FrontSimMarketActivityTest() : m_broker(ReferencePrices(100), 7) { seed(m_broker); }

  static void seed(Broker& broker) {
    broker.setReferencePrice(kTencent, 350);
    broker.setReferencePrice(kHsbc, 60);
    broker.addUser(UserAccount{"u", "p", kAcct});
    AccountField hkd{};
    copyText(hkd.Acct, kAcct);
    hkd.Currency = Veko::code(Currency::kHKD);
    hkd.CurrencyRate = 1;
    // Cash far above any order placed here, so buys are not refused for lack of money.
    hkd.Cash = hkd.Balance = hkd.Available = hkd.CashAvailable = 1e7;
    broker.putAccount(hkd);
    PositionField p{};
    copyText(p.Acct, kAcct);
    p.Exch = kHkex;
    copyText(p.Code, "00700");
    // The starting 1000 shares, which the first test's position volume grows from.
    p.Vol = p.CanCloseVol = 1000;
    p.OpenPrice = 300;
    broker.putPosition(p);
  }

  // Every order is a day limit order for kAcct; a rejected insert fails the calling test through
  // EXPECT, and the new OrdID is returned.
  static std::string place(Broker& broker, Side side, double qty, double price,
                           const Instrument& instrument = kTencent) {
    OrderInsertField r{};
    copyText(r.Acct, kAcct);
    r.Exch = instrument.exchange;
    copyText(r.Code, instrument.code);
    r.Side = Veko::code(side);
    r.OrdType = Veko::code(OrderType::kLimit);
    r.TIF = Veko::code(TimeInForce::kDay);
    r.Qty = qty;
    r.Price = price;
    const OrderOutcome outcome = broker.insert(r);
    EXPECT_EQ(outcome.reject, Reject::kNone);
    return fieldText(outcome.order.OrdID);
  }

  Broker m_broker;
};

// The buy at 340 rests below the 350 reference price. The loop runs until restingOrder(0) is null,
// with at most 20 beats, and each beat must make exactly one fill, yielding a trade, the updated
// order and the position, in that order.
TEST_F(FrontSimMarketActivityTest, ARestingOrderFillsInPartsAtItsLimitThenWhollyWithEveryPush) {
  const std::string id = place(m_broker, Side::kBuy, 1000, 340);
  MarketActivity activity(1);
  double traded = 0;
  double held = 1000;
  int fills = 0;
  for (; fills < 20 && m_broker.restingOrder(0) != nullptr; ++fills) {
    const MarketActivity::Beat beat = activity.beat(m_broker, 1);
    SCOPED_TRACE(fills);
    ASSERT_EQ(beat.fills, 1);
    ASSERT_EQ(beat.events.size(), 3u);
    const auto& trade = std::get<TradeField>(beat.events[0]);
    const auto& order = std::get<OrderField>(beat.events[1]);
    const auto& position = std::get<PositionField>(beat.events[2]);
    EXPECT_EQ(fieldText(trade.OrdID), id);
    EXPECT_DOUBLE_EQ(trade.Price, 340);
    // A part is a tenth to a half of the order, or what is left.
    EXPECT_GE(trade.Qty, 1);
    EXPECT_LE(trade.Qty, 500);
    // A part below a tenth of the order is allowed only when it is the remainder.
    EXPECT_TRUE(trade.Qty >= 100 || trade.Qty == 1000 - traded);
    traded += trade.Qty;
    held += trade.Qty;
    EXPECT_DOUBLE_EQ(order.TradeQty, traded);
    EXPECT_DOUBLE_EQ(order.RemainQty, 1000 - traded);
    EXPECT_EQ(order.Status, Veko::code(traded < 1000 ? OrderStatus::kPartiallyFilled : OrderStatus::kFilled));
    EXPECT_DOUBLE_EQ(position.Vol, held);
  }
  // Parts of 100 to 500 out of 1000 mean at least 2 and at most 10 fills.
  EXPECT_GE(fills, 2);
  EXPECT_LE(fills, 10);
  EXPECT_DOUBLE_EQ(traded, 1000);
  EXPECT_EQ(m_broker.trades(kAcct).size(), static_cast<std::size_t>(fills));
}

TEST_F(FrontSimMarketActivityTest, PricesMoveButNeverOntoARestingLimit) {
  // The two resting limits, 349.5 and 350.6, surround 350, so the price must stay strictly between
  // them while beats ask for no fills.
  place(m_broker, Side::kBuy, 10, 349.5);
  place(m_broker, Side::kSell, 10, 350.6);
  MarketActivity activity(3);
  std::set<double> tencentPrices, hsbcPrices;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(activity.beat(m_broker, 0).events.empty());
    const double tencent = m_broker.referencePrice(kTencent);
    ASSERT_GT(tencent, 349.5);
    ASSERT_LT(tencent, 350.6);
    tencentPrices.insert(tencent);
    hsbcPrices.insert(m_broker.referencePrice(kHsbc));
  }
  // Movement is still required: more than three distinct 00700 prices inside the 1.1-wide band.
  EXPECT_GT(tencentPrices.size(), 3u);
  EXPECT_GT(hsbcPrices.size(), 10u);
  // Nothing rests on 00005: its price is free, and steps in cents.
  for (const double price : hsbcPrices) EXPECT_NEAR(price * 100, std::round(price * 100), 1e-6);
}

TEST_F(FrontSimMarketActivityTest, WithNothingRestingPricesStillMoveAndNothingFills) {
  MarketActivity activity(5);
  int moved = 0;
  for (int i = 0; i < 50; ++i) {
    const double before = m_broker.referencePrice(kTencent) + m_broker.referencePrice(kHsbc);
    const MarketActivity::Beat beat = activity.beat(m_broker, 10);
    EXPECT_EQ(beat.fills, 0);
    EXPECT_TRUE(beat.events.empty());
    // The sum of both prices must change on each of the 50 beats, even though 10 fills were asked
    // for and none were possible.
    moved += before != m_broker.referencePrice(kTencent) + m_broker.referencePrice(kHsbc);
  }
  EXPECT_EQ(moved, 50);
  EXPECT_TRUE(m_broker.trades(kAcct).empty());
}

TEST_F(FrontSimMarketActivityTest, TheSameSeedOnTheSameBookActsTheSame) {
  // Trade quantities and prices, and the prices after each beat.
  const auto run = [](uint32_t seed) {
    Broker broker(ReferencePrices(100), 7);
    FrontSimMarketActivityTest::seed(broker);
    for (int i = 0; i < 5; ++i) place(broker, Side::kBuy, 100 + i, 300 + i);
    place(broker, Side::kSell, 500, 400);
    MarketActivity activity(seed);
    std::vector<double> seen;
    for (int i = 0; i < 20; ++i) {
      for (const auto& event : activity.beat(broker, 2).events) {
        if (const auto* trade = std::get_if<TradeField>(&event)) {
          seen.push_back(trade->Qty);
          seen.push_back(trade->Price);
        }
      }
      seen.push_back(broker.referencePrice(kTencent));
      seen.push_back(broker.referencePrice(kHsbc));
    }
    return seen;
  };
  EXPECT_EQ(run(11), run(11));
  // A different seed must change something in the record.
  EXPECT_NE(run(11), run(12));
}

}  // namespace
