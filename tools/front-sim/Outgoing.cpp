/*
 * Turns book events, and replies that carry only an RspInfoField, into finished bodies through the
 * protocol Encoder. encodePush dispatches on the BookEvent variant with PushEncoder. Its overloads
 * pick the push id and the reply item type for each kind of record.
 */
#include "front-sim/Outgoing.h"

namespace Veko::FrontSim {

namespace {

struct PushEncoder {
  Body operator()(const OrderField& order) const {
    return push(MessageIDType::PushOrder, ReplyItem::kOrder, order);
  }
  Body operator()(const TradeField& trade) const {
    return push(MessageIDType::PushTrade, ReplyItem::kTrade, trade);
  }
  Body operator()(const PositionField& position) const {
    return push(MessageIDType::PushPosition, ReplyItem::kPosition, position);
  }

  template <class Record>
  static Body push(MessageIDType id, uint16_t itemType, const Record& record) {
    // One message with one item and no request id word.
    return Encoder::push(id).add(itemType, record).take();
  }
};

}  // namespace

Body encodeInfoReply(MessageIDType reply, int requestId, const RspInfoField& info) {
  return Encoder::reply(reply, requestId, true).add(ItemType::kRspInfo, info).take();
}

Body encodeErrorReply(int requestId, const RspInfoField& info) {
  // The error reply has the same shape as an info reply, only under the RspError id.
  return encodeInfoReply(MessageIDType::RspError, requestId, info);
}

Body encodePush(const BookEvent& event) {
  return std::visit(PushEncoder(), event);
}

}  // namespace Veko::FrontSim
