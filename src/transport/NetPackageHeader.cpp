/*
 * Encodes and decodes the 10-byte frame header with explicit shifts, so the byte order on the wire
 * does not depend on the host's. Neither function checks bounds: the caller provides 10 bytes at
 * the given place.
 */
#include "transport/NetPackageHeader.h"

namespace Veko::Base::Rpc {

namespace {

void putU32BigEndian(uint32_t value, char* out) {
  out[0] = static_cast<char>(value >> 24);
  out[1] = static_cast<char>(value >> 16);
  out[2] = static_cast<char>(value >> 8);
  out[3] = static_cast<char>(value);
}

uint32_t getU32BigEndian(const char* in) {
  // Reading through unsigned char keeps bytes of 0x80 and above from sign-extending; bytes 00 00
  // 01 00 give 256.
  const auto* b = reinterpret_cast<const unsigned char*>(in);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

}  // namespace

void writeHeader(const NetPackageHeader& header, char* out) {
  putU32BigEndian(header.length, out);
  putU32BigEndian(header.timestamp, out + 4);
  out[8] = static_cast<char>(header.type);
  out[9] = static_cast<char>(header.flags);
}

int parseHeader(const char* buffer, int offset, NetPackageHeader& header) {
  const char* in = buffer + offset;
  header.length = getU32BigEndian(in);
  header.timestamp = getU32BigEndian(in + 4);
  header.type = static_cast<uint8_t>(in[8]);
  header.flags = static_cast<uint8_t>(in[9]);
  // With offset 0 the body starts at 10.
  return offset + kHeaderSize;
}

}  // namespace Veko::Base::Rpc
