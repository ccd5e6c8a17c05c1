/*
 * Builds a message body in one growing byte vector. The constructor writes the fixed header and,
 * for replies, the request id word. Each addBytes appends an item header and the item's bytes,
 * then rewrites the header's item count and body length. The buffer is therefore complete after
 * every call. reply and push differ only in the request id word and the last-message mark.
 */
#include "front-sim/MessageBuilder.h"

#include "TradeApi/protocol/MessageLayout.h"
#include "TradeApi/protocol/WireBytes.h"

#include <cstring>

namespace Veko::FrontSim {

namespace layout = MessageLayout;

namespace {

// Any byte but 'L' tells the client that more messages of the reply follow.
constexpr char kMoreMark = 'M';
// The transport counts every message under this key in its flow statistics.
constexpr uint32_t kTransportKey = 1;

}  // namespace

MessageBuilder MessageBuilder::reply(uint32_t messageId, int requestId, bool last) {
  return MessageBuilder(messageId, true, requestId, last);
}

MessageBuilder MessageBuilder::push(uint32_t messageId) {
  return MessageBuilder(messageId, false, 0, true);
}

MessageBuilder::MessageBuilder(uint32_t messageId, bool hasRequestId, int requestId, bool last)
    : m_body(layout::kHeaderSize, 0) {
  char* head = m_body.data();
  wire::storeU32(head + layout::kTransportKeyAt, kTransportKey);
  // Sign-extended to 64 bits, so a requestId of -1 is stored as all ones rather than as
  // 0xFFFFFFFF.
  wire::storeU64(head + layout::kRequestSeqAt, static_cast<uint64_t>(static_cast<int64_t>(requestId)));
  head[layout::kLastFlagAt] = last ? layout::kLastMark : kMoreMark;
  wire::storeU32(head + layout::kMessageIdAt, messageId);
  if (hasRequestId) {
    head[layout::kReqIdPresentAt] = 1;
    // The request id word follows the header and counts toward the body length, which never
    // includes the header itself.
    m_body.resize(layout::kHeaderSize + layout::kRequestIdSize);
    wire::storeU32(m_body.data() + layout::kHeaderSize, static_cast<uint32_t>(requestId));
    m_bodyLength = layout::kRequestIdSize;
  }
  wire::storeU32(m_body.data() + layout::kBodyLengthAt, m_bodyLength);
}

MessageBuilder& MessageBuilder::addBytes(uint16_t itemType, const void* bytes, std::size_t size) {
  const std::size_t at = m_body.size();
  m_body.resize(at + layout::kItemHeaderSize + size);
  char* item = m_body.data() + at;
  wire::storeU16(item, itemType);
  // The length is stored in 16 bits; add and addRaw keep size at most 65535.
  wire::storeU16(item + 2, static_cast<uint16_t>(size));
  std::memcpy(item + layout::kItemHeaderSize, bytes, size);
  m_itemCount += 1;
  m_bodyLength += static_cast<uint32_t>(layout::kItemHeaderSize + size);
  wire::storeU32(m_body.data() + layout::kItemCountAt, m_itemCount);
  wire::storeU32(m_body.data() + layout::kBodyLengthAt, m_bodyLength);
  return *this;
}

}  // namespace Veko::FrontSim
