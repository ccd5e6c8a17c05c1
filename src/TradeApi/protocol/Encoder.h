#pragma once
// Builder of one outgoing message: header, request id word, items.
//
// An encoder is made for one request, handed to the transport (which copies
// the bytes) and dropped; it is never reused or shared between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "TradeApi/protocol/MessageId.h"

namespace Veko {

class Encoder {
 public:
  // The header for messageId, then the request id word. A negative request id
  // travels as its two's complement.
  Encoder(MessageIDType messageId, int requestId);

  // Appends one item holding the size bytes at record. Refused (false, nothing
  // appended) when the size does not fit the 16-bit item length or record is
  // null with a non-zero size.
  bool appendItem(uint16_t itemType, const void* record, std::size_t size);

  const char* data() const { return m_body.data(); }
  std::size_t size() const { return m_body.size(); }

 private:
  std::vector<char> m_body;
  uint32_t m_itemCount = 0;
  uint32_t m_bodyLength = 0;
};

// One request message: the header for messageId and requestId and one item
// holding the record. Empty when the item is refused.
std::shared_ptr<Encoder> encodeRequest(MessageIDType messageId, uint16_t itemType, const void* record,
                                       std::size_t size, int requestId);

}  // namespace Veko
