#pragma once
// The one writer of message bodies: header, request id word, items
// (MessageLayout.h). The client writes requests; the front and the test
// fronts write replies and pushes with it too, so that every side puts the
// same bytes on the wire.
//
//   request  header with the request id, the request id word, marked 'L'
//   reply    as a request, marked 'L' on the last message of the reply and
//            'M' on the others
//   push     answers no request: request id 0 in the header, no request id
//            word, marked 'L'
//
// An encoder builds one message and is dropped once the transport has copied
// its bytes; it is never shared between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/MessageLayout.h"

namespace Veko {

class Encoder {
 public:
  // A request. A negative request id travels as its two's complement, in the
  // header sign-extended to 64 bits.
  Encoder(MessageIDType messageId, int requestId);

  static Encoder request(MessageIDType messageId, int requestId) { return Encoder(messageId, requestId); }
  static Encoder reply(MessageIDType messageId, int requestId, bool last);
  static Encoder push(MessageIDType messageId);

  // Appends one item holding the size bytes at record. Refused (false, nothing
  // appended) when the size does not fit the 16-bit item length or record is
  // null with a non-zero size.
  bool appendItem(uint16_t itemType, const void* record, std::size_t size);

  // Appends one item holding the record's memory image. Cannot be refused:
  // the record's size is checked when this is compiled.
  template <class Record>
  Encoder& add(uint16_t itemType, const Record& record) {
    static_assert(std::is_trivially_copyable_v<Record>, "records travel as their memory image");
    static_assert(sizeof(Record) <= MessageLayout::kMaxItemLength, "an item holds at most 65535 bytes");
    appendItem(itemType, &record, sizeof(Record));
    return *this;
  }

  const char* data() const { return m_body.data(); }
  std::size_t size() const { return m_body.size(); }
  // A copy of the body.
  std::vector<char> bytes() const { return m_body; }
  // The body itself; the encoder is empty afterwards.
  std::vector<char> take() {
    std::vector<char> body;
    body.swap(m_body);
    return body;
  }

 private:
  Encoder(MessageIDType messageId, bool hasRequestId, int requestId, char lastFlag);

  std::vector<char> m_body;
  uint32_t m_itemCount = 0;
  uint32_t m_bodyLength = 0;
};

// One request message: the header for messageId and requestId and one item
// holding the record. Empty when the item is refused.
std::shared_ptr<Encoder> encodeRequest(MessageIDType messageId, uint16_t itemType, const void* record,
                                       std::size_t size, int requestId);

}  // namespace Veko
