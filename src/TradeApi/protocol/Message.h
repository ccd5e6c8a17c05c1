#pragma once
// A received message body cut into its header values and item views.
//
// The body comes from the network and is trusted for nothing: the cutter never
// reads outside it, and what it builds is bounded by the body, never by the
// counts the body declares. Items that do not fit wholly inside the body are
// dropped with the rest of the message (one WARN line per message). Refused
// outright, with one WARN line: a body shorter than its 32-byte header, and a
// header declaring more items than any body could hold, empty items included
// (a corrupt header: nothing in it can be trusted, so nothing is delivered).
//
// Lifetime: views and every pointer handed out point into the received body or
// into copies owned by this object; they stay valid while both the body and
// this object (or a copy of it) live. The views of one message share a single
// block, so a message of many items costs one allocation, not one per item.
// Not for concurrent use: a message is cut and dispatched on one thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "TradeApi/protocol/ItemLookup.h"
#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/Records.h"
#include "TradeApi/protocol/StructData.h"

namespace proto {

class Message {
 public:
  // The most items a header may declare: what the largest body the transport
  // delivers holds when every item is an empty 4-byte item header.
  static const std::size_t kMaxItemCount;

  // Empty when the body is shorter than its header or declares more than
  // kMaxItemCount items.
  static std::optional<Message> cut(const char* body, std::size_t length);

  uint32_t messageId() const { return m_messageId; }
  // The request id word, or 0 when the message carries none.
  int requestId() const { return m_requestId; }
  bool isLast() const { return m_isLast; }
  // False when items (or the request id word) ran past the body and were dropped.
  bool complete() const { return m_complete; }

  const StructDataList& items() const { return m_items; }
  // The single record: the last item whose type is not 1; null when none.
  const StructData* record() const { return m_record; }
  // The last item of type 1; null when none.
  const StructData* rspInfoItem() const { return m_rspInfo; }

  // The single record as a T readable at its full size; null when none.
  template <class T>
  const T* recordAs() const {
    return m_record ? viewAs<T>(*m_record) : nullptr;
  }
  const Veko::RspInfoField* rspInfo() const {
    return m_rspInfo ? viewAs<Veko::RspInfoField>(*m_rspInfo) : nullptr;
  }

  template <class T>
  const T* firstAs(uint16_t itemType) const {
    const StructData* item = firstOfType(m_items, itemType);
    return item ? viewAs<T>(*item) : nullptr;
  }

  template <class T>
  std::vector<const T*> allAs(uint16_t itemType) const {
    std::vector<const T*> records;
    for (const auto& item : m_items) {
      if (item->itemType == itemType) records.push_back(viewAs<T>(*item));
    }
    return records;
  }

  // The item's payload as a T that may be read at its full size: a pointer
  // into the body when the payload is long enough and suitably aligned,
  // otherwise a zero-extended copy owned by this message.
  template <class T>
  const T* viewAs(const StructData& item) const {
    static_assert(std::is_trivially_copyable_v<T>, "records are raw memory images");
    const auto address = reinterpret_cast<std::uintptr_t>(item.payload);
    if (item.itemLength >= sizeof(T) && address % alignof(T) == 0) {
      return reinterpret_cast<const T*>(item.payload);
    }
    std::shared_ptr<T> copy = decodeCopy<T>(item);
    m_copies.push_back(copy);
    return copy.get();
  }

 private:
  Message() = default;

  uint32_t m_messageId = 0;
  int m_requestId = 0;
  bool m_isLast = false;
  bool m_complete = true;
  StructDataList m_items;
  const StructData* m_record = nullptr;
  const StructData* m_rspInfo = nullptr;
  mutable std::vector<std::shared_ptr<const void>> m_copies;
};

}  // namespace proto
