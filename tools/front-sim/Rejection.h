#pragma once
// The refusals of the simulated front: each has its own ErrorID and English
// text, which travel in the RspInfoField of the reply.

#include "TradeApi/protocol/Records.h"

#include <cstdint>
#include <string>

namespace Veko::FrontSim {

enum class Reject {
  kNone,
  // Session and login.
  kNotLoggedIn,
  kUnknownUser,
  kWrongPassword,
  kLoginRefused,
  kUnknownAccount,
  kUserMismatch,
  kNoCurrencyAccount,
  // Order contents.
  kBadExchange,
  kBadSymbol,
  kBadSide,
  kBadOrderType,
  kBadQuantity,
  kBadPrice,
  kQuantityBelowTraded,
  // Order against the book.
  kCashShort,
  kCloseableShort,
  kUnknownOrder,
  kOrderFinal,
  // Messages.
  kUnsupported,
  kMalformed,
};

struct RejectInfo {
  Reject reject;
  int32_t errorId;
  const char* text;
};

// The row of the table; kNone gives ErrorID 0 and an empty text.
const RejectInfo& rejectInfo(Reject reject);

// An RspInfoField for the refusal (ErrorID 0 and `successText` for kNone).
RspInfoField rspInfo(Reject reject, const std::string& successText = std::string());

}  // namespace Veko::FrontSim
