/*
 * Turns each trading record into its one-line log text by feeding a boost::format string with the
 * record's fields in the order of its placeholders. Texts go through fieldText, enumerations
 * through their own text helpers, and numbers go in unchanged. The anonymous-namespace feeders
 * append runs of arguments that several records share, so each caller's string must hold those
 * labels at the same point and in the same order. boost::format throws when the arguments fed do
 * not match the placeholders, so an added field needs both a label in the string and a value in
 * the chain.
 */
#include "TradeApi/protocol/RecordText.h"

#include <boost/format.hpp>

#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"

namespace Veko {
namespace {

// Stands in for a password in log texts.
const char* const kHidden = "***";

// The arguments shared by conditional order insert and detail texts, from the
// time window to the order type.
template <class CondOrder>
boost::format& feedConditionAndOrder(boost::format& f, const CondOrder& r) {
  // Feeds 18 arguments. BeginHour, BeginMinute, EndHour and EndMinute fill "%d:%d - %d:%d", the
  // next three fill the condition's places, and the order fields follow, ending at OrdType.
  return f % r.BeginHour % r.BeginMinute % r.EndHour % r.EndMinute % condPriceTypeText(r.CondPriceType) %
         compareOpText(r.CompareOp) % r.CondPrice % r.Trailing % r.OffsetType % r.OffsetVal %
         condOrderTypeText(r.CondOrdType) % fieldText(r.Remark) % exchangeText(r.Exch) % fieldText(r.Code) %
         sideText(r.Dir) % r.Vol % r.Price % orderTypeText(r.OrdType);
}

// The head shared by the stock loan request texts.
template <class LoanRequest>
boost::format& feedLoanHead(boost::format& f, const LoanRequest& r) {
  // Feeds four arguments, User, Acct, Exch and Code. Every record passed here must have these
  // members, and each caller's string must open with their four labels.
  return f % fieldText(r.User) % fieldText(r.Acct) % exchangeText(r.Exch) % fieldText(r.Code);
}

// The head plus five fields makes nine arguments, shared by the insert request text and its error
// push, which appends ErrID and ErrMsg after them.
boost::format& feedLoanInsert(boost::format& f, const ReqStockLoanOrderInsert& r) {
  return feedLoanHead(f, r) % fieldText(r.ClOrdID) % r.Vol % timeInForceText(r.TIF) % fieldText(r.SubAcct) %
         r.RouteID;
}

// The head plus three fields makes seven arguments, reused by the cancel error text before its two
// error fields.
boost::format& feedLoanCancel(boost::format& f, const ReqStockLoanOrderCancel& r) {
  return feedLoanHead(f, r) % fieldText(r.ClOrdID) % fieldText(r.OrdID) % fieldText(r.SubAcct);
}

}  // namespace

std::string recordText(const RspInfoField& r) {
  return (boost::format("[ErrorID|%d] [ErrorMsg|%s]") % r.ErrorID % fieldText(r.ErrorMsg)).str();
}

std::string recordText(const ReqModifyPassword& r) {
  // Both password places always receive kHidden, so the Pwd and NewPwd bytes are never read here.
  // User is fed before BrokerID because the string's order rules, not the struct's.
  return (boost::format("[User|%s] [BrokerID|%s] [Pwd|%s] [NewPwd|%s]") % fieldText(r.User) %
          fieldText(r.BrokerID) % kHidden % kHidden)
      .str();
}

std::string recordText(const RespModifyPassword& r) {
  return (boost::format("[User|%s] [BrokerID|%s]") % fieldText(r.User) % fieldText(r.BrokerID)).str();
}

std::string recordText(const PositionField& r) {
  boost::format f(
      "[BrokerID|%s] [Acct|%s] [Exch|%s] [Code|%s] [Currency|%s] [VolMulti|%d] [LoanRate|%f] [TrdDay|%d] "
      "[PreVol|%f] [Vol|%f] [2ndVol|%f] [3rdVol|%f] [FrozenVol|%f] [CanCloseVol|%f] [OpenPrice|%f] "
      "[LastPrice|%f] [OpenPriceNet|%f]");
  // The chain follows the string, not the memory layout: PreVol and Vol sit at offsets 208 and 216
  // yet come before SecondVol at 144. A chain reordered to match the struct would put values under
  // the wrong labels without raising any error, as long as the count still matched.
  f % fieldText(r.BrokerID) % fieldText(r.Acct) % exchangeText(r.Exch) % fieldText(r.Code) %
      currencyText(r.Currency) % r.VolMulti % r.LoanRate % r.TrdDay % r.PreVol % r.Vol % r.SecondVol %
      r.ThirdVol % r.FrozenVol % r.CanCloseVol % r.OpenPrice % r.LastPrice % r.OpenPriceNet;
  return f.str();
}

std::string recordText(const OrderField& r) {
  boost::format f(
      "[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [OrdID|%s] [UserOrdID|%s] [ExchOrdID|%s] [Status|%s] "
      "[ExecType|%s] [OrdType|%s] [OpenClose|%s] [Side|%s] [Vol|%d] [Price|%f] [TrdVol|%d] "
      "[OrdStatusInfo|%s] [Bcan|%s] [DestID|%s] [TradingDay|%d] [ExchTrdDay|%d] [Extra|%d] [InputWay|%s] "
      "[TIF|%s]");
  // 23 arguments fill 23 places. DestID and InputWay go through their own text helpers, while
  // Extra, TradingDay and ExchTrdDay print as numbers.
  f % fieldText(r.User) % fieldText(r.Acct) % exchangeText(r.Exch) % fieldText(r.Code) % fieldText(r.OrdID) %
      fieldText(r.UserOrdID) % fieldText(r.ExchOrdID) % orderStatusText(r.Status) % execTypeText(r.ExecType) %
      orderTypeText(r.OrdType) % openCloseText(r.OpenClose) % sideText(r.Side) % r.Vol % r.Price % r.TrdVol %
      fieldText(r.OrdStatusInfo) % fieldText(r.Bcan) % destinationText(r.DestID) % r.TradingDay %
      r.ExchTrdDay % r.Extra % inputWayText(r.InputWay) % timeInForceText(r.TIF);
  return f.str();
}

std::string recordText(const TradeField& r) {
  // TrdID is text; the %d place prints it as text.
  boost::format f(
      "[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [OrdID|%s] [UserOrdID|%s] [TrdID|%d] [Side|%s] [Vol|%d] "
      "[Price|%f] [ExchTrdID|%s] [ContraBrokerID|%s] [TradingDay|%d] [ExchTrdDay|%d]");
  f % fieldText(r.User) % fieldText(r.Acct) % exchangeText(r.Exch) % fieldText(r.Code) % fieldText(r.OrdID) %
      fieldText(r.UserOrdID) % fieldText(r.TrdID) % sideText(r.Side) % r.Vol % r.Price %
      fieldText(r.ExchTrdID) % fieldText(r.ContraBrokerID) % r.TradingDay % r.ExchTrdDay;
  return f.str();
}

std::string recordText(const QryIPOInstrumentQtyField& r) {
  return (boost::format("[Exch|%s] [Code|%s]") % exchangeText(r.Exch) % fieldText(r.Code)).str();
}

std::string recordText(const ReqCondOrderInsert& r) {
  boost::format f(
      "[User|%s] [Acct|%s] [RefID|%s] [OrdID|%s] [Time|%d:%d - %d:%d] [Condition|%s %s %f] [Trailing|%d] "
      "[OffsetType|%d] [OffsetVal|%f] [CondOrdType|%s] [Remark|%s] [Exch|%s] [Code|%s] [Dir|%s] [Vol|%d] "
      "[Price|%f] [OrdType|%s]");
  // Four leading fields fill the first four places, and feedConditionAndOrder then supplies the
  // remaining 18, for 22 in all.
  f % fieldText(r.User) % fieldText(r.Acct) % fieldText(r.RefID) % fieldText(r.OrdID);
  return feedConditionAndOrder(f, r).str();
}

std::string recordText(const RespCondOrderInsert& r) {
  return (boost::format("[User|%s] [Acct|%s] [RefID|%s] [OrdID|%s]") % fieldText(r.User) % fieldText(r.Acct) %
          fieldText(r.RefID) % fieldText(r.OrdID))
      .str();
}

std::string recordText(const ReqQueryCondOrderDetail& r) {
  return (boost::format("[User|%s] [Acct|%s] [RefID|%s] [OrdID|%s] [Exch|%s] [Code|%s] [QryNum|%d]") %
          fieldText(r.User) % fieldText(r.Acct) % fieldText(r.RefID) % fieldText(r.OrdID) %
          exchangeText(r.Exch) % fieldText(r.Code) % r.QryNum)
      .str();
}

std::string recordText(const ConditionOrderDetail& r) {
  boost::format f(
      "[User|%s] [Acct|%s] [RefID|%s] [OrdID|%s] [Status|%s] [CancelInfo|%s] [RealOrdID|%s] "
      "[Time|%d:%d - %d:%d] [Condition|%s %s %f] [Trailing|%d] [OffsetType|%d] [OffsetVal|%f] "
      "[CondOrdType|%s] [Remark|%s] [Exch|%s] [Code|%s] [Dir|%s] [Vol|%d] [Price|%f] [OrdType|%s]");
  // There are seven leading fields here, Status through RealOrdID included, then the same 18 from
  // feedConditionAndOrder, for 25 places.
  f % fieldText(r.User) % fieldText(r.Acct) % fieldText(r.RefID) % fieldText(r.OrdID) %
      condOrderStatusText(r.Status) % fieldText(r.CancelInfo) % fieldText(r.RealOrdID);
  return feedConditionAndOrder(f, r).str();
}

std::string recordText(const ReqStockLoanOrderInsert& r) {
  boost::format f(
      "[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [ClOrdID|%s] [Vol|%d] [TIF|%s] [SubAcct|%s] [RouteID|%d]");
  return feedLoanInsert(f, r).str();
}

std::string recordText(const RespStockLoanOrderInsert& r) {
  return (boost::format("[OrdID|%s]") % fieldText(r.OrdID)).str();
}

std::string recordText(const RespStockLoanOrderCancel& r) {
  return (boost::format("[OrdID|%s]") % fieldText(r.OrdID)).str();
}

std::string recordText(const ReqStockLoanOrderCancel& r) {
  boost::format f("[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [ClOrdID|%s] [OrdID|%s] [SubAcct|%s]");
  return feedLoanCancel(f, r).str();
}

std::string recordText(const ReqQueryStockLoanOrder& r) {
  // The record has no ClOrdID of its own: UserOrdID fills that place too.
  boost::format f(
      "[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [ClOrdID|%s] [OrdID|%s] [UserOrdID|%s] [QryNum|%d]");
  // Eight places: the four head fields, UserOrdID, OrdID, UserOrdID again and QryNum.
  return (feedLoanHead(f, r) % fieldText(r.UserOrdID) % fieldText(r.OrdID) % fieldText(r.UserOrdID) %
          r.QryNum)
      .str();
}

std::string recordText(const ReqQueryStockLoanTrade& r) {
  boost::format f("[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [OrdID|%s] [TrdID|%s] [QryNum|%d]");
  // The head plus OrdID, TrdID and QryNum fills seven places.
  return (feedLoanHead(f, r) % fieldText(r.OrdID) % fieldText(r.TrdID) % r.QryNum).str();
}

std::string recordText(const ReqQueryStockLoanPosition& r) {
  boost::format f("[User|%s] [Acct|%s] [Exch|%s] [Code|%s]");
  // The position query string holds only the four head labels, so feedLoanHead alone completes it.
  return feedLoanHead(f, r).str();
}

std::string recordText(const StockLoanOrderInsertError& r) {
  boost::format f(
      "[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [ClOrdID|%s] [Vol|%d] [TIF|%s] [SubAcct|%s] [RouteID|%d] "
      "[ErrID|%d] [ErrMsg|%s]");
  // r.Request is the embedded insert request: its nine arguments come first, then ErrID and ErrMsg
  // fill places ten and eleven.
  return (feedLoanInsert(f, r.Request) % r.ErrID % fieldText(r.ErrMsg)).str();
}

std::string recordText(const StockLoanOrderCancelError& r) {
  boost::format f(
      "[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [ClOrdID|%s] [OrdID|%s] [SubAcct|%s] [ErrID|%d] [ErrMsg|%s]");
  // Nine places: seven from the embedded cancel request, then ErrID and ErrMsg.
  return (feedLoanCancel(f, r.Request) % r.ErrID % fieldText(r.ErrMsg)).str();
}

std::string recordText(const StockLoanOrder& r) {
  boost::format f(
      "[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [ClOrdID|%s] [OrdID|%s] [SysOrdID|%s] [SysClOrdID|%s] "
      "[SysNewClOrdID|%s] [Vol|%d] [TrdVol|%d] [TIF|%s] [ExecType|%s] [Status|%s] [CurrencyID|%s] "
      "[FeePerShare|%f] [frozenFee|%f] [TradingDay|%d] [InsertDate|%d] [InsertTime|%d] [SubAcct|%s] "
      "[RouteID|%d] [StatusInfo|%s]");
  // The lowercase frozenFee label matches the member's own name. The chain fills 23 places, with
  // TIF, ExecType, Status and CurrencyID passed through text helpers.
  f % fieldText(r.User) % fieldText(r.Acct) % exchangeText(r.Exch) % fieldText(r.Code) %
      fieldText(r.ClOrdID) % fieldText(r.OrdID) % fieldText(r.SysOrdID) % fieldText(r.SysClOrdID) %
      fieldText(r.SysNewClOrdID) % r.Vol % r.TrdVol % timeInForceText(r.TIF) % execTypeText(r.ExecType) %
      orderStatusText(r.Status) % currencyText(r.CurrencyID) % r.FeePerShare % r.frozenFee % r.TradingDay %
      r.InsertDate % r.InsertTime % fieldText(r.SubAcct) % r.RouteID % fieldText(r.StatusInfo);
  return f.str();
}

std::string recordText(const StockLoanTrade& r) {
  boost::format f(
      "[Acct|%s] [Exch|%s] [Code|%s] [TrdID|%s] [OrdID|%s] [SysTrdID|%s] [SysOrdID|%s] [Vol|%d] "
      "[CurrencyID|%s] [FeePerShare|%f] [InterestRate|%f] [TradingDay|%d] [TradeDate|%d] [TradeTime|%d] "
      "[RouteID|%d]");
  // This record's text has no User, and its string opens with Acct, so feedLoanHead, which feeds
  // User first, cannot be used. The fields fill 15 places directly.
  f % fieldText(r.Acct) % exchangeText(r.Exch) % fieldText(r.Code) % fieldText(r.TrdID) % fieldText(r.OrdID) %
      fieldText(r.SysTrdID) % fieldText(r.SysOrdID) % r.Vol % currencyText(r.CurrencyID) % r.FeePerShare %
      r.InterestRate % r.TradingDay % r.TradeDate % r.TradeTime % r.RouteID;
  return f.str();
}

std::string recordText(const StockLoanPosition& r) {
  boost::format f(
      "[Acct|%s] [Exch|%s] [Code|%s] [PreSettlVol|%d] [Vol|%d] [UsedVol|%d] [FrozenVol|%d] [AvailVol|%d] "
      "[CurrencyID|%s] [Fee|%f]");
  // As in the trade text, the string starts at Acct, so the head feeder is skipped; ten places are
  // filled directly.
  f % fieldText(r.Acct) % exchangeText(r.Exch) % fieldText(r.Code) % r.PreSettlVol % r.Vol % r.UsedVol %
      r.FrozenVol % r.AvailVol % currencyText(r.CurrencyID) % r.Fee;
  return f.str();
}

}  // namespace Veko
