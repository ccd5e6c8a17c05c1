/*
 * Declares the stock loan protocol records as structs whose member order and explicit pad bytes
 * reproduce the byte layout seen on the wire. Each struct is followed by its total size and field
 * offsets, passed to the VEKO_WIRE macros. The five requests are sent through the kinds in
 * RequestKinds.h, and their sizes are the recordSize values checked there. The two error pushes
 * embed a whole request at offset 0, so their layout follows from the request's layout. The order,
 * trade and position records arrive as query replies and as pushes.
 */
#pragma once
// The stock loan records: loan orders, their executions and positions, and
// the error pushes of refused inserts and cancels.
//
// Conventions as in Records.h. The requests share a head (User at 11, Acct at
// 43, Exch at 60, Code at 64); bytes 0 to 10 belong to the front.

#include <cstdint>

#include "TradeApi/protocol/RecordLayout.h"

namespace Veko {

// Loan order insert, item type 304.
struct ReqStockLoanOrderInsert {
  char Reserved0[11];
  char User[32];
  char Acct[16];
  // 11 + 32 + 16 is 59, so this one byte puts Exch at 60, a multiple of 4, and the compiler needs
  // no hidden padding of its own; every request repeats it so that the head stays identical.
  char Pad59[1];
  int32_t Exch;
  char Code[32];
  char ClOrdID[32];
  int32_t Vol;
  int32_t TIF;
  char SubAcct[64];
  int32_t RouteID;
};
// 200 plus the 4 bytes of RouteID gives 204, which is also sizeof and the insert kind's
// recordSize.
VEKO_WIRE_RECORD(ReqStockLoanOrderInsert, 204);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, User, 11);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, Acct, 43);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, Exch, 60);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, Code, 64);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, ClOrdID, 96);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, Vol, 128);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, TIF, 132);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, SubAcct, 136);
VEKO_WIRE_FIELD(ReqStockLoanOrderInsert, RouteID, 200);

// Loan order cancel, item type 306.
struct ReqStockLoanOrderCancel {
  char Reserved0[11];
  char User[32];
  char Acct[16];
  char Pad59[1];
  int32_t Exch;
  char Code[32];
  char ClOrdID[32];
  // 128 + 21 leaves SubAcct at 149; a char array needs no alignment, so no pad goes before it.
  char OrdID[21];
  char SubAcct[64];
  // 149 + 64 ends at 213; three named bytes reach 216, a multiple of the struct's 4-byte
  // alignment, so the tail is an ordinary member rather than compiler padding.
  char Pad213[3];
};
VEKO_WIRE_RECORD(ReqStockLoanOrderCancel, 216);
VEKO_WIRE_FIELD(ReqStockLoanOrderCancel, User, 11);
VEKO_WIRE_FIELD(ReqStockLoanOrderCancel, Acct, 43);
VEKO_WIRE_FIELD(ReqStockLoanOrderCancel, Exch, 60);
VEKO_WIRE_FIELD(ReqStockLoanOrderCancel, Code, 64);
VEKO_WIRE_FIELD(ReqStockLoanOrderCancel, ClOrdID, 96);
VEKO_WIRE_FIELD(ReqStockLoanOrderCancel, OrdID, 128);
VEKO_WIRE_FIELD(ReqStockLoanOrderCancel, SubAcct, 149);

// Loan order query, item type 308.
struct ReqQueryStockLoanOrder {
  char Reserved0[11];
  char User[32];
  char Acct[16];
  char Pad59[1];
  int32_t Exch;
  char Code[32];
  char OrdID[21];
  char UserOrdID[32];
  // 96 + 21 + 32 is 149; three bytes move QryNum to 152 so the int32 sits at an aligned offset.
  char Pad149[3];
  int32_t QryNum;
};
VEKO_WIRE_RECORD(ReqQueryStockLoanOrder, 156);
VEKO_WIRE_FIELD(ReqQueryStockLoanOrder, User, 11);
VEKO_WIRE_FIELD(ReqQueryStockLoanOrder, Acct, 43);
VEKO_WIRE_FIELD(ReqQueryStockLoanOrder, Exch, 60);
VEKO_WIRE_FIELD(ReqQueryStockLoanOrder, Code, 64);
VEKO_WIRE_FIELD(ReqQueryStockLoanOrder, OrdID, 96);
VEKO_WIRE_FIELD(ReqQueryStockLoanOrder, UserOrdID, 117);
VEKO_WIRE_FIELD(ReqQueryStockLoanOrder, QryNum, 152);

// Loan trade query, item type 309.
struct ReqQueryStockLoanTrade {
  char Reserved0[11];
  char User[32];
  char Acct[16];
  char Pad59[1];
  int32_t Exch;
  char Code[32];
  char OrdID[21];
  char TrdID[21];
  // 96 + 21 + 21 is 138; two bytes move QryNum to 140.
  char Pad138[2];
  int32_t QryNum;
};
VEKO_WIRE_RECORD(ReqQueryStockLoanTrade, 144);
VEKO_WIRE_FIELD(ReqQueryStockLoanTrade, User, 11);
VEKO_WIRE_FIELD(ReqQueryStockLoanTrade, Acct, 43);
VEKO_WIRE_FIELD(ReqQueryStockLoanTrade, Exch, 60);
VEKO_WIRE_FIELD(ReqQueryStockLoanTrade, Code, 64);
VEKO_WIRE_FIELD(ReqQueryStockLoanTrade, OrdID, 96);
VEKO_WIRE_FIELD(ReqQueryStockLoanTrade, TrdID, 117);
VEKO_WIRE_FIELD(ReqQueryStockLoanTrade, QryNum, 140);

// Loan position query, item type 310: the common head only.
struct ReqQueryStockLoanPosition {
  char Reserved0[11];
  char User[32];
  char Acct[16];
  char Pad59[1];
  int32_t Exch;
  char Code[32];
};
// The head ends at 64 + 32, which gives 96, the whole record.
VEKO_WIRE_RECORD(ReqQueryStockLoanPosition, 96);
VEKO_WIRE_FIELD(ReqQueryStockLoanPosition, User, 11);
VEKO_WIRE_FIELD(ReqQueryStockLoanPosition, Acct, 43);
VEKO_WIRE_FIELD(ReqQueryStockLoanPosition, Exch, 60);
VEKO_WIRE_FIELD(ReqQueryStockLoanPosition, Code, 64);

// Push of a refused insert, item type 330: the refused request, then the error.
struct StockLoanOrderInsertError {
  // Embedded whole, so the first 204 bytes of the push are the refused insert exactly as laid out
  // when sent; any change to the request struct moves ErrID and ErrMsg.
  ReqStockLoanOrderInsert Request;
  int32_t ErrID;
  char ErrMsg[128];
};
VEKO_WIRE_RECORD(StockLoanOrderInsertError, 336);
VEKO_WIRE_FIELD(StockLoanOrderInsertError, Request, 0);
VEKO_WIRE_FIELD(StockLoanOrderInsertError, ErrID, 204);
VEKO_WIRE_FIELD(StockLoanOrderInsertError, ErrMsg, 208);

// Push of a refused cancel, item type 331: the refused request, then the error.
struct StockLoanOrderCancelError {
  ReqStockLoanOrderCancel Request;
  int32_t ErrID;
  char ErrMsg[128];
  // ErrMsg runs from 220 to 348; these four bytes bring the record to the declared 352.
  char Reserved348[4];
};
VEKO_WIRE_RECORD(StockLoanOrderCancelError, 352);
VEKO_WIRE_FIELD(StockLoanOrderCancelError, Request, 0);
VEKO_WIRE_FIELD(StockLoanOrderCancelError, ErrID, 216);
VEKO_WIRE_FIELD(StockLoanOrderCancelError, ErrMsg, 220);

// Replies to insert and cancel, taken by position. Only OrdID is known; it is
// given the width of the front's order ids elsewhere, 21 bytes.
struct RespStockLoanOrderInsert {
  char OrdID[21];
};
VEKO_WIRE_RECORD(RespStockLoanOrderInsert, 21);
VEKO_WIRE_FIELD(RespStockLoanOrderInsert, OrdID, 0);

struct RespStockLoanOrderCancel {
  char OrdID[21];
};
VEKO_WIRE_RECORD(RespStockLoanOrderCancel, 21);
VEKO_WIRE_FIELD(RespStockLoanOrderCancel, OrdID, 0);

// One loan order: query reply by position, push item type 311.
struct StockLoanOrder {
  char Reserved0[11];
  char User[32];
  char Acct[16];
  char Pad59[1];
  int32_t Exch;
  char Code[32];
  // 64 bytes here against 32 in the requests, so OrdID lands at 160 and every field after it
  // differs from the request layouts.
  char ClOrdID[64];
  char OrdID[21];
  char SysClOrdID[32];
  char SysNewClOrdID[32];
  // 245 + 35 ends at 280, which is 4-aligned, so Vol follows with no pad.
  char SysOrdID[35];
  int32_t Vol;
  int32_t TrdVol;
  int32_t TIF;
  int32_t ExecType;
  int32_t Status;
  int32_t CurrencyID;
  // CurrencyID ends at 304, a multiple of 8, so both doubles sit aligned with no pad in front of
  // them.
  double FeePerShare;
  double frozenFee;
  int32_t TradingDay;
  // TradingDay fills 320 to 324; these bytes keep InsertDate at 328.
  char Reserved324[4];
  int32_t InsertDate;
  int32_t InsertTime;
  // Eight bytes from 336 to 344 put RouteID at the offset the layout declares.
  char Reserved336[8];
  int32_t RouteID;
  char StatusInfo[128];
  char SubAcct[64];
  // SubAcct ends at 540; four bytes make 544, a multiple of 8, so the double members leave no
  // hidden tail padding.
  char Reserved540[4];
};
VEKO_WIRE_RECORD(StockLoanOrder, 544);
VEKO_WIRE_FIELD(StockLoanOrder, User, 11);
VEKO_WIRE_FIELD(StockLoanOrder, Acct, 43);
VEKO_WIRE_FIELD(StockLoanOrder, Exch, 60);
VEKO_WIRE_FIELD(StockLoanOrder, Code, 64);
VEKO_WIRE_FIELD(StockLoanOrder, ClOrdID, 96);
VEKO_WIRE_FIELD(StockLoanOrder, OrdID, 160);
VEKO_WIRE_FIELD(StockLoanOrder, SysClOrdID, 181);
VEKO_WIRE_FIELD(StockLoanOrder, SysNewClOrdID, 213);
VEKO_WIRE_FIELD(StockLoanOrder, SysOrdID, 245);
VEKO_WIRE_FIELD(StockLoanOrder, Vol, 280);
VEKO_WIRE_FIELD(StockLoanOrder, TrdVol, 284);
VEKO_WIRE_FIELD(StockLoanOrder, TIF, 288);
VEKO_WIRE_FIELD(StockLoanOrder, ExecType, 292);
VEKO_WIRE_FIELD(StockLoanOrder, Status, 296);
VEKO_WIRE_FIELD(StockLoanOrder, CurrencyID, 300);
VEKO_WIRE_FIELD(StockLoanOrder, FeePerShare, 304);
VEKO_WIRE_FIELD(StockLoanOrder, frozenFee, 312);
VEKO_WIRE_FIELD(StockLoanOrder, TradingDay, 320);
VEKO_WIRE_FIELD(StockLoanOrder, InsertDate, 328);
VEKO_WIRE_FIELD(StockLoanOrder, InsertTime, 332);
VEKO_WIRE_FIELD(StockLoanOrder, RouteID, 344);
VEKO_WIRE_FIELD(StockLoanOrder, StatusInfo, 348);
VEKO_WIRE_FIELD(StockLoanOrder, SubAcct, 476);

// One loan execution: query reply by position, push item type 312.
struct StockLoanTrade {
  // Unlike the requests and StockLoanOrder, this record has no 11-byte head: Acct begins at offset
  // 0 and Exch sits at 16.
  char Acct[16];
  int32_t Exch;
  char Code[32];
  char TrdID[21];
  char OrdID[21];
  char SysTrdID[64];
  // 158 + 66 ends at 224, so Vol is 4-aligned and FeePerShare falls at 232, a multiple of 8.
  char SysOrdID[66];
  int32_t Vol;
  int32_t CurrencyID;
  double FeePerShare;
  double InterestRate;
  int32_t TradingDay;
  char Reserved252[4];
  int32_t TradeDate;
  int32_t TradeTime;
  int32_t RouteID;
  // RouteID ends at 268; these four bytes give 272, a multiple of 8.
  char Reserved268[4];
};
VEKO_WIRE_RECORD(StockLoanTrade, 272);
VEKO_WIRE_FIELD(StockLoanTrade, Acct, 0);
VEKO_WIRE_FIELD(StockLoanTrade, Exch, 16);
VEKO_WIRE_FIELD(StockLoanTrade, Code, 20);
VEKO_WIRE_FIELD(StockLoanTrade, TrdID, 52);
VEKO_WIRE_FIELD(StockLoanTrade, OrdID, 73);
VEKO_WIRE_FIELD(StockLoanTrade, SysTrdID, 94);
VEKO_WIRE_FIELD(StockLoanTrade, SysOrdID, 158);
VEKO_WIRE_FIELD(StockLoanTrade, Vol, 224);
VEKO_WIRE_FIELD(StockLoanTrade, CurrencyID, 228);
VEKO_WIRE_FIELD(StockLoanTrade, FeePerShare, 232);
VEKO_WIRE_FIELD(StockLoanTrade, InterestRate, 240);
VEKO_WIRE_FIELD(StockLoanTrade, TradingDay, 248);
VEKO_WIRE_FIELD(StockLoanTrade, TradeDate, 256);
VEKO_WIRE_FIELD(StockLoanTrade, TradeTime, 260);
VEKO_WIRE_FIELD(StockLoanTrade, RouteID, 264);

// One loan position: query reply by position, push item type 313.
struct StockLoanPosition {
  char Acct[16];
  int32_t Exch;
  char Code[32];
  int32_t PreSettlVol;
  int32_t Vol;
  int32_t UsedVol;
  int32_t FrozenVol;
  int32_t AvailVol;
  int32_t CurrencyID;
  // CurrencyID ends at 76; four bytes put the double Fee at 80.
  char Pad76[4];
  double Fee;
  // 88 + 8 makes the record 96 bytes.
  char Reserved88[8];
};
VEKO_WIRE_RECORD(StockLoanPosition, 96);
VEKO_WIRE_FIELD(StockLoanPosition, Acct, 0);
VEKO_WIRE_FIELD(StockLoanPosition, Exch, 16);
VEKO_WIRE_FIELD(StockLoanPosition, Code, 20);
VEKO_WIRE_FIELD(StockLoanPosition, PreSettlVol, 52);
VEKO_WIRE_FIELD(StockLoanPosition, Vol, 56);
VEKO_WIRE_FIELD(StockLoanPosition, UsedVol, 60);
VEKO_WIRE_FIELD(StockLoanPosition, FrozenVol, 64);
VEKO_WIRE_FIELD(StockLoanPosition, AvailVol, 68);
VEKO_WIRE_FIELD(StockLoanPosition, CurrencyID, 72);
VEKO_WIRE_FIELD(StockLoanPosition, Fee, 80);

}  // namespace Veko
