#pragma once
// The messages of the simulated front, as bodies ready for the transport.
//
// Records the client takes by position travel under the item type of their
// request plus one (login reply 3, order 9, account 11, position 15, trade
// 21); echoed requests under their own request's type.

#include "TradeApi/protocol/Encoder.h"
#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/Records.h"
#include "front-sim/BookEvent.h"

#include <cstdint>
#include <vector>

namespace Veko::FrontSim {

using Body = std::vector<char>;

namespace ReplyItem {
inline constexpr uint16_t kRspUserLogin = 3;
inline constexpr uint16_t kOrder = 9;
inline constexpr uint16_t kAccount = 11;
inline constexpr uint16_t kPosition = ItemType::kPosition;
inline constexpr uint16_t kTrade = 21;
}  // namespace ReplyItem

// One message marked 'L' holding the record and the error information.
template <class Record>
Body encodeReply(MessageIDType reply, int requestId, uint16_t itemType, const Record& record,
                 const RspInfoField& info) {
  return Encoder::reply(reply, requestId, true).add(itemType, record).add(ItemType::kRspInfo, info).take();
}

// One message marked 'L' holding only the error information.
Body encodeInfoReply(MessageIDType reply, int requestId, const RspInfoField& info);

// The general error reply (identifier 3) to a request the front does not serve.
Body encodeErrorReply(int requestId, const RspInfoField& info);

// A query answer: one message per record, each with an RspInfoField of
// ErrorID 0, the last marked 'L'; no records give one message with only the
// RspInfoField.
template <class Record>
std::vector<Body> encodeSeries(MessageIDType reply, int requestId, uint16_t itemType,
                               const std::vector<Record>& records) {
  const RspInfoField ok{};
  std::vector<Body> bodies;
  if (records.empty()) {
    bodies.push_back(encodeInfoReply(reply, requestId, ok));
    return bodies;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool last = i + 1 == records.size();
    bodies.push_back(
        Encoder::reply(reply, requestId, last).add(itemType, records[i]).add(ItemType::kRspInfo, ok).take());
  }
  return bodies;
}

// Order push 0x100030, trade push 0x100031 or position push 0x100034.
Body encodePush(const BookEvent& event);

}  // namespace Veko::FrontSim
