#pragma once
// JSON string literals for text that comes off the wire: valid UTF-8 passes
// through, any other byte is written as the six characters \\xNN (backslash
// escaped) so the line stays valid JSON and the byte stays visible.

#include <string>
#include <string_view>

namespace WireDump {

// The quoted JSON literal of `text`.
std::string jsonString(std::string_view text);

}  // namespace WireDump
