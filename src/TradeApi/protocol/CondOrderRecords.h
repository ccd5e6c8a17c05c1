#pragma once
// The conditional order records: an order held by the trading front and
// placed when a watched price meets a threshold within a time window.
//
// Conventions as in Records.h. These records start User and Acct at 12 and 44;
// bytes 0 to 11 belong to the front. OrdID is char[20] here.

#include <cstdint>

#include "TradeApi/protocol/RecordLayout.h"

namespace Veko {

// Insert request (item type 96) and update request (item type 100).
struct ReqCondOrderInsert {
  char Reserved0[12];
  char User[32];
  char Acct[16];
  int32_t BeginHour;
  int32_t BeginMinute;
  int32_t EndHour;
  int32_t EndMinute;
  int32_t CondPriceType;
  int32_t CompareOp;
  char Pad84[4];
  double CondPrice;
  char RefID[32];
  char OrdID[20];
  int32_t Exch;
  char Code[32];
  char Reserved184[4];
  int32_t Dir;
  int32_t Vol;
  char Pad196[4];
  double Price;
  int32_t OrdType;
  char Reserved212[8];
  int32_t Trailing;
  int32_t OffsetType;
  char Pad228[4];
  double OffsetVal;
  int32_t CondOrdType;
  char Remark[68];
};
VEKO_WIRE_RECORD(ReqCondOrderInsert, 312);
VEKO_WIRE_FIELD(ReqCondOrderInsert, User, 12);
VEKO_WIRE_FIELD(ReqCondOrderInsert, Acct, 44);
VEKO_WIRE_FIELD(ReqCondOrderInsert, BeginHour, 60);
VEKO_WIRE_FIELD(ReqCondOrderInsert, BeginMinute, 64);
VEKO_WIRE_FIELD(ReqCondOrderInsert, EndHour, 68);
VEKO_WIRE_FIELD(ReqCondOrderInsert, EndMinute, 72);
VEKO_WIRE_FIELD(ReqCondOrderInsert, CondPriceType, 76);
VEKO_WIRE_FIELD(ReqCondOrderInsert, CompareOp, 80);
VEKO_WIRE_FIELD(ReqCondOrderInsert, CondPrice, 88);
VEKO_WIRE_FIELD(ReqCondOrderInsert, RefID, 96);
VEKO_WIRE_FIELD(ReqCondOrderInsert, OrdID, 128);
VEKO_WIRE_FIELD(ReqCondOrderInsert, Exch, 148);
VEKO_WIRE_FIELD(ReqCondOrderInsert, Code, 152);
VEKO_WIRE_FIELD(ReqCondOrderInsert, Dir, 188);
VEKO_WIRE_FIELD(ReqCondOrderInsert, Vol, 192);
VEKO_WIRE_FIELD(ReqCondOrderInsert, Price, 200);
VEKO_WIRE_FIELD(ReqCondOrderInsert, OrdType, 208);
VEKO_WIRE_FIELD(ReqCondOrderInsert, Trailing, 220);
VEKO_WIRE_FIELD(ReqCondOrderInsert, OffsetType, 224);
VEKO_WIRE_FIELD(ReqCondOrderInsert, OffsetVal, 232);
VEKO_WIRE_FIELD(ReqCondOrderInsert, CondOrdType, 240);
VEKO_WIRE_FIELD(ReqCondOrderInsert, Remark, 244);

// Reply to insert (97), cancel (99) and update (101); also the cancel
// request itself (98): the caller hands back the reply it received.
struct RespCondOrderInsert {
  char Reserved0[12];
  char User[32];
  char Acct[16];
  char RefID[32];
  char OrdID[20];
};
VEKO_WIRE_RECORD(RespCondOrderInsert, 112);
VEKO_WIRE_FIELD(RespCondOrderInsert, User, 12);
VEKO_WIRE_FIELD(RespCondOrderInsert, Acct, 44);
VEKO_WIRE_FIELD(RespCondOrderInsert, RefID, 60);
VEKO_WIRE_FIELD(RespCondOrderInsert, OrdID, 92);

// Detail query, item type 103.
struct ReqQueryCondOrderDetail {
  char Reserved0[12];
  char User[32];
  char Acct[16];
  char RefID[32];
  char OrdID[20];
  int32_t Exch;
  char Code[32];
  int32_t QryNum;
};
VEKO_WIRE_RECORD(ReqQueryCondOrderDetail, 152);
VEKO_WIRE_FIELD(ReqQueryCondOrderDetail, User, 12);
VEKO_WIRE_FIELD(ReqQueryCondOrderDetail, Acct, 44);
VEKO_WIRE_FIELD(ReqQueryCondOrderDetail, RefID, 60);
VEKO_WIRE_FIELD(ReqQueryCondOrderDetail, OrdID, 92);
VEKO_WIRE_FIELD(ReqQueryCondOrderDetail, Exch, 112);
VEKO_WIRE_FIELD(ReqQueryCondOrderDetail, Code, 116);
VEKO_WIRE_FIELD(ReqQueryCondOrderDetail, QryNum, 148);

// Full state of one conditional order: detail reply and push, item type 102.
// The first 96 bytes follow ReqCondOrderInsert; its order and trailing part
// sit 176 bytes further on. The unaligned start of that part (148) is why the
// two records are described separately rather than sharing a member.
struct ConditionOrderDetail {
  char Reserved0[12];
  char User[32];
  char Acct[16];
  int32_t BeginHour;
  int32_t BeginMinute;
  int32_t EndHour;
  int32_t EndMinute;
  int32_t CondPriceType;
  int32_t CompareOp;
  char Pad84[4];
  double CondPrice;
  char Reserved96[24];
  char RefID[32];
  char OrdID[20];
  int32_t Status;
  char CancelInfo[128];
  char RealOrdID[20];
  int32_t Exch;
  char Code[32];
  char Reserved360[4];
  int32_t Dir;
  int32_t Vol;
  char Pad372[4];
  double Price;
  int32_t OrdType;
  char Reserved388[8];
  int32_t Trailing;
  int32_t OffsetType;
  char Pad404[4];
  double OffsetVal;
  int32_t CondOrdType;
  char Remark[68];
};
VEKO_WIRE_RECORD(ConditionOrderDetail, 488);
VEKO_WIRE_FIELD(ConditionOrderDetail, User, 12);
VEKO_WIRE_FIELD(ConditionOrderDetail, Acct, 44);
VEKO_WIRE_FIELD(ConditionOrderDetail, BeginHour, 60);
VEKO_WIRE_FIELD(ConditionOrderDetail, BeginMinute, 64);
VEKO_WIRE_FIELD(ConditionOrderDetail, EndHour, 68);
VEKO_WIRE_FIELD(ConditionOrderDetail, EndMinute, 72);
VEKO_WIRE_FIELD(ConditionOrderDetail, CondPriceType, 76);
VEKO_WIRE_FIELD(ConditionOrderDetail, CompareOp, 80);
VEKO_WIRE_FIELD(ConditionOrderDetail, CondPrice, 88);
VEKO_WIRE_FIELD(ConditionOrderDetail, RefID, 120);
VEKO_WIRE_FIELD(ConditionOrderDetail, OrdID, 152);
VEKO_WIRE_FIELD(ConditionOrderDetail, Status, 172);
VEKO_WIRE_FIELD(ConditionOrderDetail, CancelInfo, 176);
VEKO_WIRE_FIELD(ConditionOrderDetail, RealOrdID, 304);
VEKO_WIRE_FIELD(ConditionOrderDetail, Exch, 324);
VEKO_WIRE_FIELD(ConditionOrderDetail, Code, 328);
VEKO_WIRE_FIELD(ConditionOrderDetail, Dir, 364);
VEKO_WIRE_FIELD(ConditionOrderDetail, Vol, 368);
VEKO_WIRE_FIELD(ConditionOrderDetail, Price, 376);
VEKO_WIRE_FIELD(ConditionOrderDetail, OrdType, 384);
VEKO_WIRE_FIELD(ConditionOrderDetail, Trailing, 396);
VEKO_WIRE_FIELD(ConditionOrderDetail, OffsetType, 400);
VEKO_WIRE_FIELD(ConditionOrderDetail, OffsetVal, 408);
VEKO_WIRE_FIELD(ConditionOrderDetail, CondOrdType, 416);
VEKO_WIRE_FIELD(ConditionOrderDetail, Remark, 420);

}  // namespace Veko
