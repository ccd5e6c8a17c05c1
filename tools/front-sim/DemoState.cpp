/*
 * Seeds a broker with the demo book: a base account, one cash sub-account per currency, two
 * holdings and two orders, all built from the fixed tables below. The accounts and positions are
 * put straight into the broker. The orders go through Broker::insert, so they get the book's usual
 * ids, holds and fills. They come last because they act on the accounts and positions already in
 * place: demo-2 holds HKD cash, and demo-1's fill grows the 00700 holding. demoReferencePrices
 * lists the prices of the demo instruments on their own.
 */
#include "front-sim/DemoState.h"

#include "front-sim/Clock.h"

#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"

namespace Veko::FrontSim {

namespace {

// AccountType given to every demo account, the base account and the sub-accounts alike.
constexpr int32_t kCashAccount = 1;

struct DemoCash {
  Currency currency;
  double cash;
};

// Starting cash of each sub-account, one row per currency.
const DemoCash kDemoCash[] = {{Currency::kCNY, 200000}, {Currency::kHKD, 1000000}, {Currency::kUSD, 100000}};

struct DemoHolding {
  Exchange exchange;
  const char* code;
  double quantity;
  double cost;
};

// cost becomes the position's open price; its last price is taken from the broker.
const DemoHolding kDemoHoldings[] = {{Exchange::kHKEX, "00700", 500, 320.5},
                                     {Exchange::kUS, "AAPL", 200, 150.25}};

struct DemoOrder {
  const char* clientId;
  Exchange exchange;
  const char* code;
  Side side;
  OrderType type;
  double quantity;
  double price;
};

// demo-1 has price 0 because a market order fills at the reference price. demo-2 buys at 50, below
// the 62.5 reference price of 00005, so it rests NEW and holds 400 × 50 = 20000 HKD.
const DemoOrder kDemoOrders[] = {
    {"demo-1", Exchange::kHKEX, "00700", Side::kBuy, OrderType::kMarket, 500, 0},
    {"demo-2", Exchange::kHKEX, "00005", Side::kBuy, OrderType::kLimit, 400, 50},
};

AccountField account(const std::string& id, int32_t subType, int32_t currency, double cash, int32_t day) {
  AccountField a{};
  copyText(a.Acct, id);
  a.SubType = subType;
  a.AccountType = kCashAccount;
  a.Currency = currency;
  a.CurrencyRate = hkdRate(currency);
  a.TradingDay = day;
  a.PreBalance = a.Balance = a.Cash = a.Available = a.CashAvailable = cash;
  return a;
}

}  // namespace

std::map<Instrument, double> demoReferencePrices() {
  return {{Instrument{code(Exchange::kHKEX), "00700"}, 350.2},
          {Instrument{code(Exchange::kHKEX), "00005"}, 62.5},
          {Instrument{code(Exchange::kUS), "AAPL"}, 180.0}};
}

void addDemoBook(Broker& broker, const std::string& accountId, const std::string& user) {
  // Read once so every account and position gets the same trading day.
  const int32_t day = now().date;
  // The base account is SubType 1 in HKD with no cash of its own.
  broker.putAccount(account(accountId, 1, code(Currency::kHKD), 0, day));
  for (const auto& cash : kDemoCash)
    broker.putAccount(account(accountId, 0, code(cash.currency), cash.cash, day));
  // Runs only after all the sub-accounts are in place.
  broker.refreshBaseAccount(accountId);

  for (const auto& h : kDemoHoldings) {
    PositionField p{};
    copyText(p.Acct, accountId);
    p.Exch = code(h.exchange);
    copyText(p.Code, h.code);
    // The currency follows the exchange: HKEX gives HKD and US gives USD.
    p.Currency = currencyOfExchange(p.Exch);
    p.VolMulti = 1;
    p.TrdDay = day;
    p.OpenPrice = p.OpenPriceNet = h.cost;
    // The broker's reference price, for example 350.2 for 00700 with the demo prices, while
    // OpenPrice keeps the cost of 320.5.
    p.LastPrice = broker.referencePrice(Instrument{p.Exch, h.code});
    // The whole quantity counts as carried over from the previous day and is closeable.
    p.PreVol = p.Vol = p.CanCloseVol = h.quantity;
    broker.putPosition(p);
  }

  for (const auto& d : kDemoOrders) {
    OrderInsertField request{};
    copyText(request.User, user);
    copyText(request.Acct, accountId);
    request.Exch = code(d.exchange);
    copyText(request.Code, d.code);
    copyText(request.UserOrdID, d.clientId);
    request.OpenClose = code(OpenClose::kOpen);
    request.Side = code(d.side);
    request.OrdType = code(d.type);
    request.TIF = code(TimeInForce::kDay);
    // Set only for the limit order.
    request.LimitDayFlag = d.type == OrderType::kLimit ? 1 : 0;
    request.Price = d.price;
    request.Qty = d.quantity;
    // The outcome and its events are dropped, so nothing is pushed for the demo book.
    broker.insert(request);
  }
}

}  // namespace Veko::FrontSim
