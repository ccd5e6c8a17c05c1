#pragma once
// Builder of the messages the front sends: the 32-byte header, the request id
// word for replies, then any number of items.
//
// Replies echo the request id and mark only their last message 'L' (the
// others 'M'); pushes answer no request and carry no request id word.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace Veko::FrontSim {

class MessageBuilder {
 public:
  static MessageBuilder reply(uint32_t messageId, int requestId, bool last);
  static MessageBuilder push(uint32_t messageId);

  template <class Record>
  MessageBuilder& add(uint16_t itemType, const Record& record) {
    static_assert(std::is_trivially_copyable_v<Record>, "records are raw memory images");
    static_assert(sizeof(Record) <= 0xFFFF, "an item holds at most 65535 bytes");
    return addBytes(itemType, &record, sizeof(Record));
  }

  // An item of any length up to 65535 bytes (for echoing what a peer sent).
  MessageBuilder& addRaw(uint16_t itemType, const char* bytes, uint16_t size) {
    return addBytes(itemType, bytes, size);
  }

  // The finished body; the builder is empty afterwards.
  std::vector<char> take() { return std::move(m_body); }

 private:
  MessageBuilder(uint32_t messageId, bool hasRequestId, int requestId, bool last);
  MessageBuilder& addBytes(uint16_t itemType, const void* bytes, std::size_t size);

  std::vector<char> m_body;
  uint32_t m_itemCount = 0;
  uint32_t m_bodyLength = 0;
};

}  // namespace Veko::FrontSim
