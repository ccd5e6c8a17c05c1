/*
 * Maps each refusal to its ErrorID and English text through one table, and builds the RspInfoField
 * that carries them. Session and login refusals use 200xx codes, order contents 201xx, checks
 * against the book 202xx, and message faults 209xx.
 */
#include "front-sim/Rejection.h"

#include "TradeApi/protocol/FieldText.h"

#include <cstring>

namespace Veko::FrontSim {

namespace {

// kNone must stay the first row, because rejectInfo falls back to kRejects[0].
const RejectInfo kRejects[] = {
    {Reject::kNone, 0, ""},
    {Reject::kNotLoggedIn, 20001, "Not logged in"},
    {Reject::kUnknownUser, 20002, "Unknown user"},
    {Reject::kWrongPassword, 20003, "Wrong password"},
    {Reject::kLoginRefused, 20004, "Login refused by the front"},
    {Reject::kUnknownAccount, 20005, "Unknown account"},
    {Reject::kUserMismatch, 20006, "User does not match the logged-in user"},
    {Reject::kNoCurrencyAccount, 20007, "No sub-account in the currency of the exchange"},
    {Reject::kBadExchange, 20101, "Unknown exchange"},
    {Reject::kBadSymbol, 20102, "Empty symbol"},
    {Reject::kBadSide, 20103, "Invalid side"},
    {Reject::kBadOrderType, 20104, "Invalid order type"},
    {Reject::kBadQuantity, 20105, "Quantity must be greater than 0"},
    {Reject::kBadPrice, 20106, "Limit price must be greater than 0"},
    {Reject::kQuantityBelowTraded, 20107, "New quantity must exceed the traded quantity"},
    {Reject::kCashShort, 20201, "Insufficient cash"},
    {Reject::kCloseableShort, 20202, "Quantity exceeds the closeable quantity"},
    {Reject::kUnknownOrder, 20203, "Unknown order"},
    {Reject::kOrderFinal, 20204, "Order is in a final state"},
    {Reject::kUnsupported, 20901, "Unsupported request"},
    {Reject::kMalformed, 20902, "Malformed request"},
};

}  // namespace

const RejectInfo& rejectInfo(Reject reject) {
  for (const auto& row : kRejects) {
    if (row.reject == reject) return row;
  }
  // A Reject missing from the table reads as success, with ErrorID 0 and an empty text.
  return kRejects[0];
}

RspInfoField rspInfo(Reject reject, const std::string& successText) {
  RspInfoField info;
  // Zeroed byte by byte, so any padding, and ErrorMsg past the copied text, goes out as zeros.
  std::memset(&info, 0, sizeof info);
  const RejectInfo& row = rejectInfo(reject);
  info.ErrorID = row.errorId;
  // Only success carries the caller's text, such as the new order id for an insert. A refusal uses
  // the table text.
  copyText(info.ErrorMsg, reject == Reject::kNone ? successText : std::string(row.text));
  return info;
}

}  // namespace Veko::FrontSim
