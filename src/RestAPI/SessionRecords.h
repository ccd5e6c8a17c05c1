#pragma once
// The records the gateway builds for its trading session. No I/O.

#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/Records.h"

#include <cstring>
#include <string>

namespace Veko::Gateway {

// The application version the front sees in every login.
inline constexpr const char* kAppVersion = "R_20210409";

ReqUserLoginField makeLoginRecord(const std::string& user, const std::string& password);

// The four start-up queries carry nothing but the account.
template <class QueryRecord>
QueryRecord makeAccountQuery(const std::string& account) {
  QueryRecord record;
  std::memset(&record, 0, sizeof(record));
  copyText(record.Acct, account);
  return record;
}

// How a refused insert is kept for "/query/order": the insert's own fields,
// the front's error, status ERROR.
OrderField makeRejectedOrder(const OrderInsertField& insert, const RspInfoField& info);

}  // namespace Veko::Gateway
