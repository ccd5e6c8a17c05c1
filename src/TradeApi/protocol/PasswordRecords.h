#pragma once
// The password change request and its reply. Conventions as in Records.h.

#include "TradeApi/protocol/RecordLayout.h"

namespace Veko {

// Password change, item type 40; texts only, so no alignment padding.
struct ReqModifyPassword {
  char BrokerID[11];
  char User[32];
  char Pwd[20];
  char NewPwd[20];
};
VEKO_WIRE_RECORD(ReqModifyPassword, 83);
VEKO_WIRE_FIELD(ReqModifyPassword, BrokerID, 0);
VEKO_WIRE_FIELD(ReqModifyPassword, User, 11);
VEKO_WIRE_FIELD(ReqModifyPassword, Pwd, 43);
VEKO_WIRE_FIELD(ReqModifyPassword, NewPwd, 63);

// Reply to the password change, taken by position; only its head is known.
struct RespModifyPassword {
  char BrokerID[11];
  char User[32];
};
VEKO_WIRE_RECORD(RespModifyPassword, 43);
VEKO_WIRE_FIELD(RespModifyPassword, BrokerID, 0);
VEKO_WIRE_FIELD(RespModifyPassword, User, 11);

}  // namespace Veko
