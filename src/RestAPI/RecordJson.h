#pragma once
// The JSON objects of the query answers, one per trading record. Members are
// written in a fixed order; texts are read up to their first NUL within
// their field, codes are shown in the gateway's words.

#include "RestAPI/JsonDoc.h"
#include "TradeApi/protocol/Records.h"

namespace Veko::Gateway {

void writeOrderJson(const Veko::OrderField& order, JsonDoc& doc);
void writeTradeJson(const Veko::TradeField& trade, JsonDoc& doc);
void writePositionJson(const Veko::PositionField& position, JsonDoc& doc);
void writeAccountJson(const Veko::AccountField& account, JsonDoc& doc);

}  // namespace Veko::Gateway
