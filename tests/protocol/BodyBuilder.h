#pragma once
// Builds received message bodies byte by byte, independently of the Encoder,
// so that the cutter is checked against the wire layout and not against the
// code that writes it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testbody {

inline void putU16(std::string& s, std::size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

inline void putU32(std::string& s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Item {
  uint16_t type;
  std::string payload;
};

template <class Record>
Item itemOf(uint16_t type, const Record& record, std::size_t length = sizeof(Record)) {
  std::string payload(length, '\0');
  std::memcpy(payload.data(), &record, length < sizeof(Record) ? length : sizeof(Record));
  return {type, payload};
}

inline Item itemOfBytes(uint16_t type, std::size_t length, char fill) {
  return {type, std::string(length, fill)};
}

struct Body {
  uint32_t messageId = 0x100001;
  uint8_t reqIdPresent = 1;
  char lastFlag = 'L';
  uint32_t requestId = 0;
  std::vector<Item> items;
  // When set, written instead of items.size().
  int64_t itemCountOverride = -1;

  std::string bytes() const {
    std::string s(32, '\0');
    putU32(s, 0, 1);
    s[16] = static_cast<char>(reqIdPresent);
    s[17] = lastFlag;
    putU32(s, 20,
           itemCountOverride >= 0 ? static_cast<uint32_t>(itemCountOverride)
                                  : static_cast<uint32_t>(items.size()));
    putU32(s, 28, messageId);
    if (reqIdPresent == 1 || reqIdPresent == 2) {
      s.resize(36);
      putU32(s, 32, requestId);
    }
    for (const Item& item : items) {
      const std::size_t at = s.size();
      s.resize(at + 4);
      putU16(s, at, item.type);
      putU16(s, at + 2, static_cast<uint16_t>(item.payload.size()));
      s += item.payload;
    }
    putU32(s, 24, static_cast<uint32_t>(s.size() - 32));
    return s;
  }
};

}  // namespace testbody
