#pragma once
// Layout of a message body: the 32-byte header, the optional request id word
// and the items, each a 4-byte item header and its payload.
//
//   0  u32  transportKey   the transport's statistics key (1 on every message)
//   4       reserved
//   8  i64  requestSeq     request id sign-extended; not read on receipt
//  16  u8   reqIdPresent   1 or 2: a u32 request id follows the header
//  17  u8   lastFlag       'L' on the last message of a reply
//  18       reserved
//  20  u32  itemCount
//  24  u32  bodyLength     bytes after the header; not read on receipt
//  28  u32  messageId
//
// Every number is little-endian. Item header: u16 itemType, u16 itemLength.

#include <cstddef>
#include <cstdint>

namespace Veko::MessageLayout {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kTransportKeyAt = 0;
inline constexpr std::size_t kRequestSeqAt = 8;
inline constexpr std::size_t kReqIdPresentAt = 16;
inline constexpr std::size_t kLastFlagAt = 17;
inline constexpr std::size_t kItemCountAt = 20;
inline constexpr std::size_t kBodyLengthAt = 24;
inline constexpr std::size_t kMessageIdAt = 28;

inline constexpr std::size_t kRequestIdSize = 4;
inline constexpr std::size_t kItemHeaderSize = 4;
inline constexpr std::size_t kItemTypeAt = 0;
inline constexpr std::size_t kItemLengthAt = 2;
inline constexpr std::size_t kMaxItemLength = 0xFFFF;

// Every message counts under this key in the transport's flow statistics.
inline constexpr uint32_t kTransportKey = 1;
// reqIdPresent as written: the request id word follows the header.
inline constexpr uint8_t kRequestIdFollows = 1;

inline constexpr char kLastMark = 'L';
// Any byte but 'L' tells the receiver that more messages of the reply follow;
// this is the one written.
inline constexpr char kMoreMark = 'M';

inline bool hasRequestId(uint8_t reqIdPresent) {
  return reqIdPresent == 1 || reqIdPresent == 2;
}

}  // namespace Veko::MessageLayout
