#pragma once

#include <string>
#include <vector>

namespace Veko::Base::Common {

// Splits at every occurrence of `separator`, removes blanks (code 32 only)
// from both ends of each piece and drops pieces that are then empty.
std::vector<std::string> splitTrimmed(const std::string& text, char separator);

}  // namespace Veko::Base::Common
