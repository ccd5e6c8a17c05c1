/*
 * Builds the fixed-layout login and rejected-order records. Each record starts zeroed, so every
 * field the code does not set, and the bytes after each copied text, read as zero.
 */
#include "RestAPI/SessionRecords.h"

#include "RestAPI/Vocabulary.h"

namespace Veko::Gateway {

namespace {

constexpr int kLoginOption = 1;

}  // namespace

ReqUserLoginField makeLoginRecord(const std::string& user, const std::string& password) {
  ReqUserLoginField record;
  std::memset(&record, 0, sizeof(record));
  copyText(record.User, user);
  copyText(record.Pwd, password);
  record.LoginOption = kLoginOption;
  copyText(record.AppVersion, kAppVersion);
  return record;
}

OrderField makeRejectedOrder(const OrderInsertField& insert, const RspInfoField& info) {
  OrderField order;
  std::memset(&order, 0, sizeof(order));
  // OrderField members that have no counterpart in the insert are left at zero from the memset.
  copyText(order.BrokerID, fieldView(insert.BrokerID));
  copyText(order.User, fieldView(insert.User));
  copyText(order.Acct, fieldView(insert.Acct));
  order.Exch = insert.Exch;
  copyText(order.Code, fieldView(insert.Code));
  copyText(order.UserOrdID, fieldView(insert.UserOrdID));
  order.OpenClose = insert.OpenClose;
  order.Side = insert.Side;
  order.Vol = insert.Vol;
  order.Price = insert.Price;
  order.Qty = insert.Qty;
  order.OrdType = insert.OrdType;
  order.TIF = insert.TIF;
  order.LimitDayFlag = insert.LimitDayFlag;
  copyText(order.Bcan, fieldView(insert.Bcan));
  order.InputWay = insert.InputWay;
  order.Extra = insert.Extra;
  order.DestID = insert.DestID;
  copyText(order.AuxText, fieldView(insert.AuxText));
  order.AuxValue = insert.AuxValue;
  order.ErrorID = info.ErrorID;
  copyText(order.OrdStatusInfo, fieldView(info.ErrorMsg));
  // Carrying the front's ErrorID and message with status ERROR lets a refused insert be shown
  // beside the orders the front accepted.
  order.Status = code(kStatusError);
  return order;
}

}  // namespace Veko::Gateway
