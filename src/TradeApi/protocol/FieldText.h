#pragma once
// Reading and writing the fixed-width text fields of the trading records.
//
// A received text field is trusted for nothing: it is read up to its first NUL
// and never past its own span, so a field that the sender filled completely
// yields the whole span and no byte of the next field. Written text is cut to
// leave the terminating NUL inside the field.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace Veko {

template <std::size_t N>
std::string_view fieldView(const char (&field)[N]) {
  const void* nul = std::memchr(field, '\0', N);
  return std::string_view(field, nul ? static_cast<const char*>(nul) - field : N);
}

template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(fieldView(field));
}

// Writes at most N - 1 bytes of text and zero-fills the rest of the field.
template <std::size_t N>
void copyText(char (&field)[N], std::string_view text) {
  static_assert(N > 0, "a text field holds at least its NUL");
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n > 0) std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

}  // namespace Veko
