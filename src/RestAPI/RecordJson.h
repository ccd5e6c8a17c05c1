#pragma once
// The JSON objects of the query answers, one per trading record. Members are
// written in a fixed order; texts are read up to their first NUL within
// their field, codes are shown in the gateway's words.
//
// `Members` is where the members go: a JsonDoc, or the element a
// JsonListWriter has open (the answers take that path).

#include "RestAPI/JsonDoc.h"
#include "RestAPI/JsonListWriter.h"
#include "TradeApi/protocol/Records.h"

namespace Veko::Gateway {

template <class Members>
void writeOrderJson(const Veko::OrderField& order, Members& doc);
template <class Members>
void writeTradeJson(const Veko::TradeField& trade, Members& doc);
template <class Members>
void writePositionJson(const Veko::PositionField& position, Members& doc);
template <class Members>
void writeAccountJson(const Veko::AccountField& account, Members& doc);

}  // namespace Veko::Gateway
