/*
 * Builds one message in a growing vector: a constructor writes the header and, except for pushes,
 * the request id word; each appendItem adds one item and rewrites the header's item count and body
 * length, so the bytes form a whole message after every call.
 */
#include "TradeApi/protocol/Encoder.h"

#include <cstring>

#include "TradeApi/protocol/WireBytes.h"

namespace Veko {

namespace layout = MessageLayout;

Encoder::Encoder(MessageIDType messageId, int requestId)
    : Encoder(messageId, true, requestId, layout::kLastMark) {}

Encoder Encoder::reply(MessageIDType messageId, int requestId, bool last) {
  return Encoder(messageId, true, requestId, last ? layout::kLastMark : layout::kMoreMark);
}

Encoder Encoder::push(MessageIDType messageId) {
  return Encoder(messageId, false, 0, layout::kLastMark);
}

// The vector starts zero-filled, so the item count and any header byte not set here read 0. A
// request id of -1 lands in the header with all 64 bits set and in the word as 0xFFFFFFFF; the
// body length counts only what follows the header, starting with that word.
Encoder::Encoder(MessageIDType messageId, bool hasRequestId, int requestId, char lastFlag)
    : m_body(layout::kHeaderSize, 0) {
  char* head = m_body.data();
  wire::storeU32(head + layout::kTransportKeyAt, layout::kTransportKey);
  wire::storeU64(head + layout::kRequestSeqAt, static_cast<uint64_t>(static_cast<int64_t>(requestId)));
  head[layout::kLastFlagAt] = lastFlag;
  wire::storeU32(head + layout::kMessageIdAt, static_cast<uint32_t>(messageId));
  if (hasRequestId) {
    head[layout::kReqIdPresentAt] = static_cast<char>(layout::kRequestIdFollows);
    m_body.resize(layout::kHeaderSize + layout::kRequestIdSize);
    wire::storeU32(m_body.data() + layout::kHeaderSize, static_cast<uint32_t>(requestId));
    m_bodyLength = layout::kRequestIdSize;
  }
  wire::storeU32(m_body.data() + layout::kBodyLengthAt, m_bodyLength);
}

// Resized before the item pointer is taken, since resizing may move the buffer. The length check
// keeps the size inside the 16-bit item length field.
bool Encoder::appendItem(uint16_t itemType, const void* record, std::size_t size) {
  if (size > layout::kMaxItemLength || (record == nullptr && size > 0)) return false;
  const std::size_t at = m_body.size();
  m_body.resize(at + layout::kItemHeaderSize + size);
  char* item = m_body.data() + at;
  wire::storeU16(item + layout::kItemTypeAt, itemType);
  wire::storeU16(item + layout::kItemLengthAt, static_cast<uint16_t>(size));
  if (size > 0) std::memcpy(item + layout::kItemHeaderSize, record, size);

  m_itemCount += 1;
  m_bodyLength += static_cast<uint32_t>(layout::kItemHeaderSize + size);
  wire::storeU32(m_body.data() + layout::kItemCountAt, m_itemCount);
  wire::storeU32(m_body.data() + layout::kBodyLengthAt, m_bodyLength);
  return true;
}

std::shared_ptr<Encoder> encodeRequest(MessageIDType messageId, uint16_t itemType, const void* record,
                                       std::size_t size, int requestId) {
  auto encoder = std::make_shared<Encoder>(messageId, requestId);
  if (!encoder->appendItem(itemType, record, size)) return nullptr;
  return encoder;
}

}  // namespace Veko
