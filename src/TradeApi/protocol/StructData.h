#pragma once
// View of one item of a received message body.
//
// A view copies nothing: both pointers point into the received body and are
// valid only while that body lives. The cutter creates a view only for an item
// that lies wholly inside the body, so itemLength bytes at payload may always
// be read.

#include <cstdint>
#include <memory>
#include <vector>

namespace proto {

struct StructData {
  const char* header;   // the 4-byte item header, at any alignment
  const char* payload;  // header + 4
  uint16_t itemType;
  uint16_t itemLength;
};

using StructDataList = std::vector<std::shared_ptr<StructData>>;

}  // namespace proto
