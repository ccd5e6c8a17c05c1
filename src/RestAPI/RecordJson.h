#pragma once
// The JSON objects of the query answers, one per trading record. Members are
// written in a fixed order; texts are read up to their first NUL within
// their field, codes are shown in the gateway's words.
//
// `Members` is where the members go: anything with putString(key, text),
// putInt(key, int) and putDouble(key, double). The query answers write the
// element a JsonListWriter has open (every value a string), the events a
// JsonWriter's object (the same), the order API TypedMembers (numbers as
// numbers).

#include "RestAPI/Vocabulary.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/Records.h"

#include <cstddef>

namespace Veko::Gateway {

namespace detail {

template <class Members, std::size_t N>
inline void putText(Members& doc, const char* key, const char (&field)[N]) {
  doc.putString(key, Veko::fieldView(field));
}

struct AccountAmount {
  const char* key;
  double Veko::AccountField::*field;
};

// The amounts between "trading_day" and "arrears", in their answer order.
inline constexpr AccountAmount kAccountAmounts[] = {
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

}  // namespace detail

template <class Members>
void writeOrderJson(const Veko::OrderField& order, Members& doc) {
  detail::putText(doc, "account", order.Acct);
  detail::putText(doc, "clord_id", order.UserOrdID);
  detail::putText(doc, "order_id", order.OrdID);
  doc.putString("exchange", exchangeText(order.Exch));
  detail::putText(doc, "symbol", order.Code);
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
  detail::putText(doc, "error_msg", order.OrdStatusInfo);
  if (order.Extra == 1) doc.putString("allow_eth", "YES");
}

template <class Members>
void writeTradeJson(const Veko::TradeField& trade, Members& doc) {
  detail::putText(doc, "account", trade.Acct);
  doc.putString("exchange", exchangeText(trade.Exch));
  detail::putText(doc, "symbol", trade.Code);
  detail::putText(doc, "order_id", trade.OrdID);
  doc.putString("side", sideText(trade.Side));
  doc.putString("open_close", openCloseText(trade.OpenClose));
  doc.putDouble("qty", trade.Qty);
  doc.putDouble("price", trade.Price);
  detail::putText(doc, "trade_id", trade.TrdID);
  doc.putInt("trade_date", trade.TradeDate);
  doc.putInt("trade_time", trade.TradeTime);
}

template <class Members>
void writePositionJson(const Veko::PositionField& position, Members& doc) {
  detail::putText(doc, "account", position.Acct);
  doc.putString("exchange", exchangeText(position.Exch));
  detail::putText(doc, "symbol", position.Code);
  doc.putDouble("cost_px", position.OpenPrice);
  doc.putDouble("total_qty", position.Vol);
  doc.putDouble("pre_qty", position.PreVol);
  doc.putDouble("frozen_qty", position.FrozenVol);
  doc.putDouble("closeable_qty", position.CanCloseVol);
  doc.putInt("trading_day", position.TrdDay);
}

template <class Members>
void writeAccountJson(const Veko::AccountField& account, Members& doc) {
  detail::putText(doc, "account", account.Acct);
  doc.putString("type", accountTypeText(account.AccountType));
  doc.putString("subtype", accountSubtypeText(account.SubType));
  doc.putString("currency", currencyText(account.Currency));
  doc.putDouble("currency_rate", account.CurrencyRate);
  doc.putInt("trading_day", account.TradingDay);
  for (const detail::AccountAmount& amount : detail::kAccountAmounts) doc.putDouble(amount.key, account.*amount.field);
  // Arrears are owed amounts: only a negative balance is shown as such.
  doc.putDouble("arrears", account.Arrears < 0 ? account.Arrears : 0.0);
}

}  // namespace Veko::Gateway
