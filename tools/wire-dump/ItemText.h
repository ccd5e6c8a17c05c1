#pragma once
// Log texts of the items of a received message, for the dump.

#include <optional>
#include <string>

#include "TradeApi/protocol/Message.h"

namespace WireDump {

// The log text of `item`: by its item type when that type names a record
// with a text, else, for the message's single record, by the record the
// message identifier delivers by position. Empty when neither applies.
std::optional<std::string> itemText(const proto::Message& message, const proto::StructData& item);

}  // namespace WireDump
