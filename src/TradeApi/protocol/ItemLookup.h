#pragma once
// Look-ups among the item views of a received message.
//
// Decoded copies are new zero-filled records with min(itemLength, record size)
// bytes of the payload: a short payload leaves the rest zero, a long one is cut
// at the record size. They do not depend on the received body and may be kept.

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/Records.h"
#include "TradeApi/protocol/StructData.h"

namespace proto {

template <class Record>
std::shared_ptr<Record> decodeCopy(const StructData& item) {
  static_assert(std::is_trivially_copyable_v<Record>, "records are raw memory images");
  auto record = std::make_shared<Record>();  // value-initialised: all bytes zero
  const std::size_t n = item.itemLength < sizeof(Record) ? item.itemLength : sizeof(Record);
  if (n > 0) std::memcpy(static_cast<void*>(record.get()), item.payload, n);
  return record;
}

inline const StructData* firstOfType(const StructDataList& items, uint16_t itemType) {
  for (const auto& item : items) {
    if (item->itemType == itemType) return item.get();
  }
  return nullptr;
}

// Copy of the first item of the type, or empty when there is none.
template <class Record>
std::shared_ptr<Record> decodeFirst(const StructDataList& items, uint16_t itemType) {
  const StructData* item = firstOfType(items, itemType);
  return item ? decodeCopy<Record>(*item) : nullptr;
}

// Copies of every item of the type, in item order.
template <class Record>
std::vector<std::shared_ptr<Record>> decodeAll(const StructDataList& items, uint16_t itemType) {
  std::vector<std::shared_ptr<Record>> records;
  for (const auto& item : items) {
    if (item->itemType == itemType) records.push_back(decodeCopy<Record>(*item));
  }
  return records;
}

// Copy of the first error information item (type 1), or empty.
inline std::shared_ptr<Veko::RspInfoField> findRspInfo(const StructDataList& items) {
  return decodeFirst<Veko::RspInfoField>(items, Veko::ItemType::kRspInfo);
}

// The payloads of every item of the type, in item order, without copies. Each
// holds only its view's itemLength bytes; proto::Message::allAs gives typed
// pointers that are safe to read at the record's full size.
inline std::vector<const char*> allOfTypeInPlace(const StructDataList& items, uint16_t itemType) {
  std::vector<const char*> payloads;
  for (const auto& item : items) {
    if (item->itemType == itemType) payloads.push_back(item->payload);
  }
  return payloads;
}

}  // namespace proto
