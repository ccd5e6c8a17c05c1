/*
 * Explicitly instantiates the record writers for four member sinks: JsonDoc, JsonListWriter,
 * TypedMembers and JsonWriter. Each writer puts one record's members in a fixed order. Text fields
 * go through putText, codes through the vocabulary's text functions, and account amounts through a
 * walk over a table of member pointers.
 */
#include "RestAPI/RecordJson.h"

#include "RestAPI/JsonWriter.h"

#include "RestAPI/Vocabulary.h"
#include "TradeApi/protocol/FieldText.h"

namespace Veko::Gateway {

namespace {

// The array is passed with its size, so the text is read within the field, up to its first NUL.
template <class Members, std::size_t N>
void putText(Members& doc, const char* key, const char (&field)[N]) {
  doc.putString(key, Veko::fieldView(field));
}

// Each row pairs the JSON key with a pointer to the double it reads, so writeAccountJson can emit
// every amount in one loop.
struct AccountAmount {
  const char* key;
  double Veko::AccountField::*field;
};

// The amounts between "trading_day" and "arrears", in their answer order.
constexpr AccountAmount kAccountAmounts[] = {
    {"pre_balance", &Veko::AccountField::PreBalance},
    {"pre_margin", &Veko::AccountField::PreMargin},
    {"balance", &Veko::AccountField::Balance},
    {"frozen", &Veko::AccountField::Frozen},
    {"available", &Veko::AccountField::Available},
    {"credit", &Veko::AccountField::Credit},
    {"loan_limit", &Veko::AccountField::LoanLimit},
    {"profit", &Veko::AccountField::Profit},
    {"close_profit", &Veko::AccountField::CloseProfit},
    {"position_profit", &Veko::AccountField::PositionProfit},
    {"fee", &Veko::AccountField::Fee},
    {"margin", &Veko::AccountField::Margin},
    {"ipo", &Veko::AccountField::Ipo},
    {"cash", &Veko::AccountField::Cash},
    {"cash_available", &Veko::AccountField::CashAvailable},
    {"frozen_fee", &Veko::AccountField::FrozenFee},
    {"frozen_ipo", &Veko::AccountField::FrozenIpo},
    {"position_mortgage", &Veko::AccountField::PositionMortgage},
};

}  // namespace

// Dates and times are written with putInt as the record holds them; prices and quantities are
// written with putDouble.
template <class Members>
void writeOrderJson(const Veko::OrderField& order, Members& doc) {
  putText(doc, "account", order.Acct);
  putText(doc, "clord_id", order.UserOrdID);
  putText(doc, "order_id", order.OrdID);
  // Codes are always written with putString as the gateway's words, so even a TypedMembers sink
  // gets a string for them.
  doc.putString("exchange", exchangeText(order.Exch));
  putText(doc, "symbol", order.Code);
  doc.putString("type", orderTypeText(order.OrdType));
  doc.putString("side", sideText(order.Side));
  doc.putString("open_close", openCloseText(order.OpenClose));
  doc.putDouble("price", order.Price);
  doc.putDouble("qty", order.Qty);
  doc.putString("status", orderStatusText(order.Status));
  doc.putDouble("trade_qty", order.TradeQty);
  doc.putDouble("remain_qty", order.RemainQty);
  doc.putString("tif", tifText(order.TIF));
  doc.putInt("insert_date", order.InsertDate);
  doc.putInt("insert_time", order.InsertTime);
  doc.putInt("update_date", order.UpdateDate);
  doc.putInt("update_time", order.UpdateTime);
  doc.putInt("error_id", order.ErrorID);
  putText(doc, "error_msg", order.OrdStatusInfo);
  // allow_eth appears only when Extra is exactly 1. For any other value the member is absent, not
  // written as a negative word.
  if (order.Extra == 1) doc.putString("allow_eth", "YES");
}

template <class Members>
void writeTradeJson(const Veko::TradeField& trade, Members& doc) {
  putText(doc, "account", trade.Acct);
  doc.putString("exchange", exchangeText(trade.Exch));
  putText(doc, "symbol", trade.Code);
  putText(doc, "order_id", trade.OrdID);
  doc.putString("side", sideText(trade.Side));
  doc.putString("open_close", openCloseText(trade.OpenClose));
  doc.putDouble("qty", trade.Qty);
  doc.putDouble("price", trade.Price);
  putText(doc, "trade_id", trade.TrdID);
  doc.putInt("trade_date", trade.TradeDate);
  doc.putInt("trade_time", trade.TradeTime);
}

template <class Members>
void writePositionJson(const Veko::PositionField& position, Members& doc) {
  putText(doc, "account", position.Acct);
  doc.putString("exchange", exchangeText(position.Exch));
  putText(doc, "symbol", position.Code);
  doc.putDouble("cost_px", position.OpenPrice);
  doc.putDouble("total_qty", position.Vol);
  doc.putDouble("pre_qty", position.PreVol);
  doc.putDouble("frozen_qty", position.FrozenVol);
  doc.putDouble("closeable_qty", position.CanCloseVol);
  doc.putInt("trading_day", position.TrdDay);
}

// Type, subtype and currency are codes shown as words; currency_rate and trading_day come before
// the amount table.
template <class Members>
void writeAccountJson(const Veko::AccountField& account, Members& doc) {
  putText(doc, "account", account.Acct);
  doc.putString("type", accountTypeText(account.AccountType));
  doc.putString("subtype", accountSubtypeText(account.SubType));
  doc.putString("currency", currencyText(account.Currency));
  doc.putDouble("currency_rate", account.CurrencyRate);
  doc.putInt("trading_day", account.TradingDay);
  // account.*amount.field reads the double the row points to. The table's order is the answer's
  // order, so a new amount goes into the table where it should appear.
  for (const AccountAmount& amount : kAccountAmounts) doc.putDouble(amount.key, account.*amount.field);
  // Arrears are owed amounts: only a negative balance is shown as such.
  doc.putDouble("arrears", account.Arrears < 0 ? account.Arrears : 0.0);
}

// The four writers are instantiated here for each of the four sinks named in the header, one group
// of four lines per sink.
template void writeOrderJson(const Veko::OrderField&, JsonDoc&);
template void writeTradeJson(const Veko::TradeField&, JsonDoc&);
template void writePositionJson(const Veko::PositionField&, JsonDoc&);
template void writeAccountJson(const Veko::AccountField&, JsonDoc&);

template void writeOrderJson(const Veko::OrderField&, JsonListWriter&);
template void writeTradeJson(const Veko::TradeField&, JsonListWriter&);
template void writePositionJson(const Veko::PositionField&, JsonListWriter&);
template void writeAccountJson(const Veko::AccountField&, JsonListWriter&);

template void writeOrderJson(const Veko::OrderField&, TypedMembers&);
template void writeTradeJson(const Veko::TradeField&, TypedMembers&);
template void writePositionJson(const Veko::PositionField&, TypedMembers&);
template void writeAccountJson(const Veko::AccountField&, TypedMembers&);

template void writeOrderJson(const Veko::OrderField&, JsonWriter&);
template void writeTradeJson(const Veko::TradeField&, JsonWriter&);
template void writePositionJson(const Veko::PositionField&, JsonWriter&);
template void writeAccountJson(const Veko::AccountField&, JsonWriter&);

}  // namespace Veko::Gateway
