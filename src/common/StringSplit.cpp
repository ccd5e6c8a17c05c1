/*
 * Splits text at each separator, trims spaces and drops empty pieces: " a, ,b " at ',' gives "a"
 * and "b".
 */
#include "common/StringSplit.h"

namespace Veko::Base::Common {

std::vector<std::string> splitTrimmed(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The <= lets the loop visit the piece after a trailing separator and run once on empty text.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    const std::size_t first = text.find_first_not_of(' ', start);
    if (first != std::string::npos && first < end) {
      const std::size_t last = text.find_last_not_of(' ', end - 1);
      pieces.push_back(text.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return pieces;
}

}  // namespace Veko::Base::Common
