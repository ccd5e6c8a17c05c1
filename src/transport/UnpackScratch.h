#pragma once
// Room for one decompressed message.
//
// A compressed body declares its uncompressed length in four bytes, so a
// frame of a few bytes may ask for up to 64 MiB. The room is therefore taken
// without being written: only the pages the decoder really fills become
// resident, and a garbage body that fails after a few bytes costs next to
// nothing. Room above kKeptCapacity is given back once its message has been
// handed on, so one large message does not pin its memory for the life of
// the connection.

#include <cstddef>
#include <memory>

namespace Veko::Base::Rpc {

class UnpackScratch {
 public:
  static constexpr size_t kKeptCapacity = 1024 * 1024;

  // At least `length` bytes; their contents are unspecified.
  char* room(size_t length);

  // Frees the room when it is larger than kKeptCapacity.
  void trim();

  size_t capacity() const { return m_capacity; }

 private:
  std::unique_ptr<char[]> m_data;
  size_t m_capacity = 0;
};

}  // namespace Veko::Base::Rpc
