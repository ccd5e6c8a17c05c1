#pragma once
// Compile-time pins of the wire layout of a record.
//
// Records travel as their raw memory image, so the struct is the format: a
// field moved by a compiler, a typo in a width or a forgotten padding byte
// must fail the build, not the exchange with the trading front.

#include <cstddef>
#include <type_traits>

#define VEKO_WIRE_RECORD(Record, size)                                                  \
  static_assert(sizeof(Record) == (size), #Record " has the wrong size");               \
  static_assert(std::is_standard_layout_v<Record>, #Record " must be standard layout"); \
  static_assert(std::is_trivially_copyable_v<Record>, #Record " must be trivially copyable")

#define VEKO_WIRE_FIELD(Record, field, offset) \
  static_assert(offsetof(Record, field) == (offset), #Record "." #field " is at the wrong offset")
