#pragma once
// Helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Reads every byte of [data, data + size) so that AddressSanitizer sees an
// access to each of them, and returns something the optimiser must keep.
inline uint32_t touch(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const volatile unsigned char*>(data);
  uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum = sum * 31 + bytes[i];
  return sum;
}

// An invariant of the code under test was broken: report and stop so the
// fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// A small deterministic generator for choices that should not move when the
// fuzzer mutates the payload (chunk sizes, for instance).
class Rng {
 public:
  explicit Rng(uint32_t seed) : m_state(seed | 1u) {}
  uint32_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }

 private:
  uint32_t m_state;
};

}  // namespace fuzz
