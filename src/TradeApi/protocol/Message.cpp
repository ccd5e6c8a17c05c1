#include "TradeApi/protocol/Message.h"

#include "TradeApi/protocol/MessageLayout.h"
#include "TradeApi/protocol/WireBytes.h"
#include "common/Log.h"
#include "transport/Compressor.h"
#include "transport/NetPackageHeader.h"

namespace proto {

namespace layout = Veko::MessageLayout;
namespace wire = Veko::wire;

namespace {

// The transport inflates no message beyond the compressor's limit, and an
// uncompressed frame carries less still.
constexpr std::size_t kLargestBody = Veko::Base::Rpc::Compressor::kMaxDeclaredLength;
static_assert(Veko::Base::Rpc::kMaxBodyLength <= kLargestBody, "an uncompressed frame holds a larger body");

// Whether the item starting at `at` lies wholly inside the body: its header
// first, then the payload its header announces.
bool fits(const char* body, std::size_t length, std::size_t at) {
  const std::size_t left = length - at;
  return left >= layout::kItemHeaderSize && left - layout::kItemHeaderSize >= wire::loadU16(body + at + 2);
}

std::size_t itemEnd(const char* body, std::size_t at) {
  return at + layout::kItemHeaderSize + wire::loadU16(body + at + 2);
}

}  // namespace

const std::size_t Message::kMaxItemCount = (kLargestBody - layout::kHeaderSize) / layout::kItemHeaderSize;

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
  // Checked before anything else. Only a count no body could hold is refused:
  // a body cut short keeps a count that its whole could hold, and still
  // delivers the items that did arrive.
  if (itemCount > kMaxItemCount) {
    LOG_WARN_GBK("",
                 "trading message 0x%x of %zu bytes declares %u items, more than any message holds; dropped",
                 message.m_messageId, length, itemCount);
    return std::nullopt;
  }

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

  // Counted before anything is built, so the views take one block of exactly
  // the size needed, whatever the header claims.
  std::size_t whole = 0;
  for (std::size_t next = at; whole < itemCount && fits(body, length, next); next = itemEnd(body, next))
    ++whole;

  if (whole > 0) {
    auto views = std::make_shared<std::vector<StructData>>();
    views->reserve(whole);
    for (std::size_t index = 0; index < whole; ++index) {
      views->push_back(StructData{body + at, body + at + layout::kItemHeaderSize, wire::loadU16(body + at),
                                  wire::loadU16(body + at + 2)});
      at = itemEnd(body, at);
    }
    // Each handle shares the block: no allocation per item, and the views
    // stay where they are for every copy of the message.
    message.m_items.reserve(whole);
    for (StructData& view : *views) {
      message.m_items.emplace_back(views, &view);
      if (view.itemType == Veko::ItemType::kRspInfo) {
        message.m_rspInfo = &view;
      } else {
        message.m_record = &view;
      }
    }
  }
  if (whole < itemCount) {
    message.m_complete = false;
    LOG_WARN_GBK(
        "", "trading message 0x%x of %zu bytes: item %zu of %u runs past the end; it and the rest dropped",
        message.m_messageId, length, whole, itemCount);
  }
  return message;
}

}  // namespace proto
