#include "TradeApi/protocol/Message.h"

#include <algorithm>

#include "TradeApi/protocol/MessageLayout.h"
#include "TradeApi/protocol/WireBytes.h"
#include "common/Log.h"

namespace proto {

namespace layout = Veko::MessageLayout;
namespace wire = Veko::wire;

namespace {

// Whether the item starting at `at` lies wholly inside the body: its header
// first, then the payload its header announces.
bool fits(const char* body, std::size_t length, std::size_t at) {
  const std::size_t left = length - at;
  return left >= layout::kItemHeaderSize && left - layout::kItemHeaderSize >= wire::loadU16(body + at + 2);
}

}  // namespace

std::optional<Message> Message::cut(const char* body, std::size_t length) {
  if (body == nullptr || length < layout::kHeaderSize) {
    LOG_WARN_GBK("", "trading message of %zu bytes is shorter than its %zu-byte header; dropped", length,
                 layout::kHeaderSize);
    return std::nullopt;
  }

  Message message;
  message.m_messageId = wire::loadU32(body + layout::kMessageIdAt);
  message.m_isLast = body[layout::kLastFlagAt] == layout::kLastMark;
  const uint32_t itemCount = wire::loadU32(body + layout::kItemCountAt);

  std::size_t at = layout::kHeaderSize;
  if (layout::hasRequestId(static_cast<uint8_t>(body[layout::kReqIdPresentAt]))) {
    if (length < at + layout::kRequestIdSize) {
      message.m_complete = false;
      LOG_WARN_GBK("", "trading message 0x%x of %zu bytes ends inside its request id; %u item(s) dropped",
                   message.m_messageId, length, itemCount);
      return message;
    }
    message.m_requestId = static_cast<int>(wire::loadU32(body + at));
    at += layout::kRequestIdSize;
  }

  // Every item takes at least its header, so the body bounds the count even
  // when itemCount is garbage.
  message.m_items.reserve(std::min<std::size_t>(itemCount, (length - at) / layout::kItemHeaderSize));
  for (uint32_t index = 0; index < itemCount; ++index) {
    if (!fits(body, length, at)) {
      message.m_complete = false;
      LOG_WARN_GBK(
          "", "trading message 0x%x of %zu bytes: item %u of %u runs past the end; it and the rest dropped",
          message.m_messageId, length, index, itemCount);
      break;
    }
    const uint16_t itemType = wire::loadU16(body + at);
    const uint16_t itemLength = wire::loadU16(body + at + 2);
    auto item = std::make_shared<StructData>(
        StructData{body + at, body + at + layout::kItemHeaderSize, itemType, itemLength});
    if (itemType == Veko::ItemType::kRspInfo) {
      message.m_rspInfo = item.get();
    } else {
      message.m_record = item.get();
    }
    message.m_items.push_back(std::move(item));
    at += layout::kItemHeaderSize + itemLength;
  }
  return message;
}

}  // namespace proto
