#pragma once
// The records of the main trading road: error information, login, order
// insert, modify and cancel, order state, trade, position, account and the
// four queries.
//
// Every record is exchanged as its raw memory image inside a message item, so
// the members below are the wire format: texts are char[N] holding NUL-ended
// text (read them with fieldText, write them with copyText), numbers are
// little-endian int32 and double at natural alignment. PadNNN members are
// alignment gaps, ReservedNNN members are bytes of the front that the client
// carries unchanged; NNN is their offset.

#include <cstdint>

#include "TradeApi/protocol/RecordLayout.h"

namespace Veko {

// Error information of a reply, item type 1. ErrorID 0 means success.
struct RspInfoField {
  int32_t ErrorID;
  char ErrorMsg[128];
};
VEKO_WIRE_RECORD(RspInfoField, 132);
VEKO_WIRE_FIELD(RspInfoField, ErrorID, 0);
VEKO_WIRE_FIELD(RspInfoField, ErrorMsg, 4);

// Login request, item type 2. The client fills ApiVersion, MacAddress, LocalIP
// and AccessWay in its own copy before sending.
struct ReqUserLoginField {
  char BrokerID[11];
  char User[32];
  char Pwd[41];
  int32_t LoginOption;
  char AppVersion[11];
  char ApiVersion[11];
  char Reserved110[11];
  char MacAddress[21];
  char Reserved142[41];
  char LocalIP[16];
  char Pad199[1];
  int32_t AccessWay;
};
VEKO_WIRE_RECORD(ReqUserLoginField, 204);
VEKO_WIRE_FIELD(ReqUserLoginField, BrokerID, 0);
VEKO_WIRE_FIELD(ReqUserLoginField, User, 11);
VEKO_WIRE_FIELD(ReqUserLoginField, Pwd, 43);
VEKO_WIRE_FIELD(ReqUserLoginField, LoginOption, 84);
VEKO_WIRE_FIELD(ReqUserLoginField, AppVersion, 88);
VEKO_WIRE_FIELD(ReqUserLoginField, ApiVersion, 99);
VEKO_WIRE_FIELD(ReqUserLoginField, Reserved110, 110);
VEKO_WIRE_FIELD(ReqUserLoginField, MacAddress, 121);
VEKO_WIRE_FIELD(ReqUserLoginField, Reserved142, 142);
VEKO_WIRE_FIELD(ReqUserLoginField, LocalIP, 183);
VEKO_WIRE_FIELD(ReqUserLoginField, AccessWay, 200);

// Login reply. Neither the client nor the gateway interprets it; only the
// head that every login-side record shares is described, and a reply shorter
// than these 44 bytes reaches its reader zero-extended.
struct RspUserLoginField {
  char BrokerID[11];
  char User[32];
  char Pad43[1];
};
VEKO_WIRE_RECORD(RspUserLoginField, 44);
VEKO_WIRE_FIELD(RspUserLoginField, BrokerID, 0);
VEKO_WIRE_FIELD(RspUserLoginField, User, 11);

// Order insert request, item type 26; its reply carries it back.
struct OrderInsertField {
  char BrokerID[11];
  char User[32];
  char Acct[16];
  char Pad59[1];
  int32_t Exch;
  char Code[32];
  char UserOrdID[32];
  int32_t OpenClose;
  int32_t Side;
  int32_t Vol;
  char Reserved140[4];
  double Price;
  int32_t OrdType;
  int32_t TIF;
  int32_t LimitDayFlag;
  char AuxText[64];
  char Bcan[16];
  int32_t InputWay;
  int32_t Extra;
  int32_t DestID;
  char Reserved256[16];
  double Qty;
  double AuxValue;
  char Reserved288[16];
  char TerminalInfo[256];
};
VEKO_WIRE_RECORD(OrderInsertField, 560);
VEKO_WIRE_FIELD(OrderInsertField, BrokerID, 0);
VEKO_WIRE_FIELD(OrderInsertField, User, 11);
VEKO_WIRE_FIELD(OrderInsertField, Acct, 43);
VEKO_WIRE_FIELD(OrderInsertField, Exch, 60);
VEKO_WIRE_FIELD(OrderInsertField, Code, 64);
VEKO_WIRE_FIELD(OrderInsertField, UserOrdID, 96);
VEKO_WIRE_FIELD(OrderInsertField, OpenClose, 128);
VEKO_WIRE_FIELD(OrderInsertField, Side, 132);
VEKO_WIRE_FIELD(OrderInsertField, Vol, 136);
VEKO_WIRE_FIELD(OrderInsertField, Reserved140, 140);
VEKO_WIRE_FIELD(OrderInsertField, Price, 144);
VEKO_WIRE_FIELD(OrderInsertField, OrdType, 152);
VEKO_WIRE_FIELD(OrderInsertField, TIF, 156);
VEKO_WIRE_FIELD(OrderInsertField, LimitDayFlag, 160);
VEKO_WIRE_FIELD(OrderInsertField, AuxText, 164);
VEKO_WIRE_FIELD(OrderInsertField, Bcan, 228);
VEKO_WIRE_FIELD(OrderInsertField, InputWay, 244);
VEKO_WIRE_FIELD(OrderInsertField, Extra, 248);
VEKO_WIRE_FIELD(OrderInsertField, DestID, 252);
VEKO_WIRE_FIELD(OrderInsertField, Reserved256, 256);
VEKO_WIRE_FIELD(OrderInsertField, Qty, 272);
VEKO_WIRE_FIELD(OrderInsertField, AuxValue, 280);
VEKO_WIRE_FIELD(OrderInsertField, Reserved288, 288);
VEKO_WIRE_FIELD(OrderInsertField, TerminalInfo, 304);

// Order modify request, item type 30; its reply carries it back.
struct OrderUpdateField {
  char BrokerID[11];
  char User[32];
  char Reserved43[32];
  char Acct[16];
  char Reserved91[5];
  char Code[32];
  char OrdID[21];
  char Pad149[3];
  double Price;
  char Reserved160[164];
  int32_t InputWay;
  double Qty;
  char Reserved336[264];
};
VEKO_WIRE_RECORD(OrderUpdateField, 600);
VEKO_WIRE_FIELD(OrderUpdateField, BrokerID, 0);
VEKO_WIRE_FIELD(OrderUpdateField, User, 11);
VEKO_WIRE_FIELD(OrderUpdateField, Acct, 75);
VEKO_WIRE_FIELD(OrderUpdateField, Code, 96);
VEKO_WIRE_FIELD(OrderUpdateField, OrdID, 128);
VEKO_WIRE_FIELD(OrderUpdateField, Price, 152);
VEKO_WIRE_FIELD(OrderUpdateField, InputWay, 324);
VEKO_WIRE_FIELD(OrderUpdateField, Qty, 328);

// Order cancel request, item type 28; its reply carries it back.
struct OrderCancelField {
  char BrokerID[11];
  char User[32];
  char Reserved43[32];
  char Acct[16];
  char Pad91[1];
  int32_t Exch;
  char Code[32];
  char OrdID[21];
  char Reserved149[163];
  int32_t InputWay;
  char Reserved316[276];
};
VEKO_WIRE_RECORD(OrderCancelField, 592);
VEKO_WIRE_FIELD(OrderCancelField, BrokerID, 0);
VEKO_WIRE_FIELD(OrderCancelField, User, 11);
VEKO_WIRE_FIELD(OrderCancelField, Acct, 75);
VEKO_WIRE_FIELD(OrderCancelField, Exch, 92);
VEKO_WIRE_FIELD(OrderCancelField, Code, 96);
VEKO_WIRE_FIELD(OrderCancelField, OrdID, 128);
VEKO_WIRE_FIELD(OrderCancelField, InputWay, 312);

// State of one order: order push, order query reply.
struct OrderField {
  char BrokerID[11];
  char Acct[16];
  char Pad27[1];
  int32_t Exch;
  char Code[32];
  char Reserved64[4];
  int32_t TradingDay;
  int32_t InsertDate;
  int32_t InsertTime;
  char User[32];
  char UserOrdID[32];
  char OrdID[21];
  char Pad165[3];
  int32_t OpenClose;
  int32_t Side;
  int32_t Vol;
  char Reserved180[4];
  double Price;
  int32_t OrdType;
  int32_t TIF;
  int32_t LimitDayFlag;
  char Reserved204[4];
  int32_t TrdVol;
  int32_t Status;
  char OrdStatusInfo[128];
  int32_t ExecType;
  int32_t UpdateDate;
  int32_t UpdateTime;
  char Reserved356[20];
  char Bcan[16];
  char Reserved392[96];
  char ExchOrdID[64];
  int32_t ExchTrdDay;
  int32_t InputWay;
  int32_t Extra;
  int32_t DestID;
  char Reserved568[24];
  double Qty;
  double RemainQty;
  char AuxText[64];
  double TradeQty;
  int32_t ErrorID;
  char Reserved684[4];
  double AuxValue;
  char Reserved696[8];
};
VEKO_WIRE_RECORD(OrderField, 704);
VEKO_WIRE_FIELD(OrderField, BrokerID, 0);
VEKO_WIRE_FIELD(OrderField, Acct, 11);
VEKO_WIRE_FIELD(OrderField, Exch, 28);
VEKO_WIRE_FIELD(OrderField, Code, 32);
VEKO_WIRE_FIELD(OrderField, TradingDay, 68);
VEKO_WIRE_FIELD(OrderField, InsertDate, 72);
VEKO_WIRE_FIELD(OrderField, InsertTime, 76);
VEKO_WIRE_FIELD(OrderField, User, 80);
VEKO_WIRE_FIELD(OrderField, UserOrdID, 112);
VEKO_WIRE_FIELD(OrderField, OrdID, 144);
VEKO_WIRE_FIELD(OrderField, OpenClose, 168);
VEKO_WIRE_FIELD(OrderField, Side, 172);
VEKO_WIRE_FIELD(OrderField, Vol, 176);
VEKO_WIRE_FIELD(OrderField, Price, 184);
VEKO_WIRE_FIELD(OrderField, OrdType, 192);
VEKO_WIRE_FIELD(OrderField, TIF, 196);
VEKO_WIRE_FIELD(OrderField, LimitDayFlag, 200);
VEKO_WIRE_FIELD(OrderField, TrdVol, 208);
VEKO_WIRE_FIELD(OrderField, Status, 212);
VEKO_WIRE_FIELD(OrderField, OrdStatusInfo, 216);
VEKO_WIRE_FIELD(OrderField, ExecType, 344);
VEKO_WIRE_FIELD(OrderField, UpdateDate, 348);
VEKO_WIRE_FIELD(OrderField, UpdateTime, 352);
VEKO_WIRE_FIELD(OrderField, Bcan, 376);
VEKO_WIRE_FIELD(OrderField, ExchOrdID, 488);
VEKO_WIRE_FIELD(OrderField, ExchTrdDay, 552);
VEKO_WIRE_FIELD(OrderField, InputWay, 556);
VEKO_WIRE_FIELD(OrderField, Extra, 560);
VEKO_WIRE_FIELD(OrderField, DestID, 564);
VEKO_WIRE_FIELD(OrderField, Qty, 592);
VEKO_WIRE_FIELD(OrderField, RemainQty, 600);
VEKO_WIRE_FIELD(OrderField, AuxText, 608);
VEKO_WIRE_FIELD(OrderField, TradeQty, 672);
VEKO_WIRE_FIELD(OrderField, ErrorID, 680);
VEKO_WIRE_FIELD(OrderField, AuxValue, 688);

// One execution: trade push, trade query reply.
struct TradeField {
  char BrokerID[11];
  char Pad11[1];
  int32_t TradingDay;
  char TrdID[21];
  char OrdID[21];
  char Acct[16];
  char Pad74[2];
  int32_t Exch;
  char Code[32];
  char User[32];
  char UserOrdID[32];
  int32_t OpenClose;
  int32_t Side;
  int32_t TradeDate;
  int32_t TradeTime;
  double Price;
  int32_t Vol;
  char ContraBrokerID[80];
  char ExchTrdID[64];
  int32_t ExchTrdDay;
  char Reserved352[16];
  double Qty;
  char Reserved376[8];
};
VEKO_WIRE_RECORD(TradeField, 384);
VEKO_WIRE_FIELD(TradeField, BrokerID, 0);
VEKO_WIRE_FIELD(TradeField, TradingDay, 12);
VEKO_WIRE_FIELD(TradeField, TrdID, 16);
VEKO_WIRE_FIELD(TradeField, OrdID, 37);
VEKO_WIRE_FIELD(TradeField, Acct, 58);
VEKO_WIRE_FIELD(TradeField, Exch, 76);
VEKO_WIRE_FIELD(TradeField, Code, 80);
VEKO_WIRE_FIELD(TradeField, User, 112);
VEKO_WIRE_FIELD(TradeField, UserOrdID, 144);
VEKO_WIRE_FIELD(TradeField, OpenClose, 176);
VEKO_WIRE_FIELD(TradeField, Side, 180);
VEKO_WIRE_FIELD(TradeField, TradeDate, 184);
VEKO_WIRE_FIELD(TradeField, TradeTime, 188);
VEKO_WIRE_FIELD(TradeField, Price, 192);
VEKO_WIRE_FIELD(TradeField, Vol, 200);
VEKO_WIRE_FIELD(TradeField, ContraBrokerID, 204);
VEKO_WIRE_FIELD(TradeField, ExchTrdID, 284);
VEKO_WIRE_FIELD(TradeField, ExchTrdDay, 348);
VEKO_WIRE_FIELD(TradeField, Qty, 368);

// One holding: position query reply, position push (item type 15). The log
// labels of SecondVol and ThirdVol are "2ndVol" and "3rdVol".
struct PositionField {
  char BrokerID[11];
  char Acct[16];
  char Pad27[1];
  int32_t Exch;
  char Code[32];
  int32_t Currency;
  int32_t VolMulti;
  double LoanRate;
  int32_t TrdDay;
  char Reserved84[20];
  double OpenPrice;
  double LastPrice;
  double OpenPriceNet;
  char Reserved128[16];
  double SecondVol;
  char Reserved152[8];
  double ThirdVol;
  char Reserved168[40];
  double PreVol;
  double Vol;
  double FrozenVol;
  double CanCloseVol;
  char Reserved240[8];
};
VEKO_WIRE_RECORD(PositionField, 248);
VEKO_WIRE_FIELD(PositionField, BrokerID, 0);
VEKO_WIRE_FIELD(PositionField, Acct, 11);
VEKO_WIRE_FIELD(PositionField, Exch, 28);
VEKO_WIRE_FIELD(PositionField, Code, 32);
VEKO_WIRE_FIELD(PositionField, Currency, 64);
VEKO_WIRE_FIELD(PositionField, VolMulti, 68);
VEKO_WIRE_FIELD(PositionField, LoanRate, 72);
VEKO_WIRE_FIELD(PositionField, TrdDay, 80);
VEKO_WIRE_FIELD(PositionField, OpenPrice, 104);
VEKO_WIRE_FIELD(PositionField, LastPrice, 112);
VEKO_WIRE_FIELD(PositionField, OpenPriceNet, 120);
VEKO_WIRE_FIELD(PositionField, SecondVol, 144);
VEKO_WIRE_FIELD(PositionField, ThirdVol, 160);
VEKO_WIRE_FIELD(PositionField, PreVol, 208);
VEKO_WIRE_FIELD(PositionField, Vol, 216);
VEKO_WIRE_FIELD(PositionField, FrozenVol, 224);
VEKO_WIRE_FIELD(PositionField, CanCloseVol, 232);

// One account and currency: account query reply.
struct AccountField {
  char BrokerID[11];
  char Acct[16];
  char Pad27[1];
  int32_t SubType;
  int32_t AccountType;
  int32_t Currency;
  double CurrencyRate;
  int32_t TradingDay;
  char Reserved52[12];
  double Credit;
  double LoanLimit;
  double PreBalance;
  double PreMargin;
  char Reserved96[32];
  double CloseProfit;
  double Fee;
  double PositionProfit;
  double Balance;
  double Margin;
  double Ipo;
  double Cash;
  double Frozen;
  char Reserved192[16];
  double FrozenFee;
  double FrozenIpo;
  double PositionMortgage;
  double Available;
  char Reserved240[48];
  double Profit;
  double CashAvailable;
  double Arrears;
  char Reserved312[96];
};
VEKO_WIRE_RECORD(AccountField, 408);
VEKO_WIRE_FIELD(AccountField, BrokerID, 0);
VEKO_WIRE_FIELD(AccountField, Acct, 11);
VEKO_WIRE_FIELD(AccountField, SubType, 28);
VEKO_WIRE_FIELD(AccountField, AccountType, 32);
VEKO_WIRE_FIELD(AccountField, Currency, 36);
VEKO_WIRE_FIELD(AccountField, CurrencyRate, 40);
VEKO_WIRE_FIELD(AccountField, TradingDay, 48);
VEKO_WIRE_FIELD(AccountField, Credit, 64);
VEKO_WIRE_FIELD(AccountField, LoanLimit, 72);
VEKO_WIRE_FIELD(AccountField, PreBalance, 80);
VEKO_WIRE_FIELD(AccountField, PreMargin, 88);
VEKO_WIRE_FIELD(AccountField, CloseProfit, 128);
VEKO_WIRE_FIELD(AccountField, Fee, 136);
VEKO_WIRE_FIELD(AccountField, PositionProfit, 144);
VEKO_WIRE_FIELD(AccountField, Balance, 152);
VEKO_WIRE_FIELD(AccountField, Margin, 160);
VEKO_WIRE_FIELD(AccountField, Ipo, 168);
VEKO_WIRE_FIELD(AccountField, Cash, 176);
VEKO_WIRE_FIELD(AccountField, Frozen, 184);
VEKO_WIRE_FIELD(AccountField, FrozenFee, 208);
VEKO_WIRE_FIELD(AccountField, FrozenIpo, 216);
VEKO_WIRE_FIELD(AccountField, PositionMortgage, 224);
VEKO_WIRE_FIELD(AccountField, Available, 232);
VEKO_WIRE_FIELD(AccountField, Profit, 288);
VEKO_WIRE_FIELD(AccountField, CashAvailable, 296);
VEKO_WIRE_FIELD(AccountField, Arrears, 304);

// The four queries. The gateway sets only Acct; note that the account query
// holds it at 27, the others at 11.
struct QryAccountField {
  char Reserved0[27];
  char Acct[16];
  char Reserved43[5];
};
VEKO_WIRE_RECORD(QryAccountField, 48);
VEKO_WIRE_FIELD(QryAccountField, Acct, 27);

struct QryPositionField {
  char Reserved0[11];
  char Acct[16];
  char Reserved27[77];
};
VEKO_WIRE_RECORD(QryPositionField, 104);
VEKO_WIRE_FIELD(QryPositionField, Acct, 11);

struct QryOrderField {
  char Reserved0[11];
  char Acct[16];
  char Reserved27[113];
};
VEKO_WIRE_RECORD(QryOrderField, 140);
VEKO_WIRE_FIELD(QryOrderField, Acct, 11);

struct QryTradeField {
  char Reserved0[11];
  char Acct[16];
  char Reserved27[137];
};
VEKO_WIRE_RECORD(QryTradeField, 164);
VEKO_WIRE_FIELD(QryTradeField, Acct, 11);

}  // namespace Veko
