#pragma once
// Log texts of the trading records: bracketed label/value pairs such as
// "[ErrorID|0] [ErrorMsg|]", one function per record. Text fields are printed
// up to their first NUL and never past their span; enumeration fields through
// their texts (Enums.h). Passwords are never printed.

#include <string>

#include "TradeApi/protocol/CondOrderRecords.h"
#include "TradeApi/protocol/IpoRecords.h"
#include "TradeApi/protocol/PasswordRecords.h"
#include "TradeApi/protocol/Records.h"
#include "TradeApi/protocol/StockLoanRecords.h"

namespace Veko {

std::string recordText(const RspInfoField& r);
std::string recordText(const ReqModifyPassword& r);
std::string recordText(const RespModifyPassword& r);
std::string recordText(const PositionField& r);
std::string recordText(const OrderField& r);
std::string recordText(const TradeField& r);
std::string recordText(const QryIPOInstrumentQtyField& r);
std::string recordText(const ReqCondOrderInsert& r);
std::string recordText(const RespCondOrderInsert& r);
std::string recordText(const ReqQueryCondOrderDetail& r);
std::string recordText(const ConditionOrderDetail& r);
std::string recordText(const ReqStockLoanOrderInsert& r);
std::string recordText(const RespStockLoanOrderInsert& r);
std::string recordText(const RespStockLoanOrderCancel& r);
std::string recordText(const ReqStockLoanOrderCancel& r);
std::string recordText(const ReqQueryStockLoanOrder& r);
std::string recordText(const ReqQueryStockLoanTrade& r);
std::string recordText(const ReqQueryStockLoanPosition& r);
std::string recordText(const StockLoanOrderInsertError& r);
std::string recordText(const StockLoanOrderCancelError& r);
std::string recordText(const StockLoanOrder& r);
std::string recordText(const StockLoanTrade& r);
std::string recordText(const StockLoanPosition& r);

}  // namespace Veko
