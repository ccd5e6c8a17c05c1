#pragma once
// Look-up keys made from the input itself, so that the fuzzer can reach the
// deep paths of the documents it writes: the runs of name characters of the
// input, in order.

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::string> nameWords(const std::string& text, std::size_t maxWords) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
      word += c;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (words.size() >= maxWords) return words;
  }
  if (!word.empty() && words.size() < maxWords) words.push_back(word);
  return words;
}

// "<sep>w[first]<sep>w[first+1]..." of count words (fewer at the end).
inline std::string joinWords(const std::vector<std::string>& words, std::size_t first, std::size_t count,
                             const std::string& separator, bool leading) {
  std::string path;
  for (std::size_t i = first; i < words.size() && i < first + count; ++i) {
    if (leading || i > first) path += separator;
    path += words[i];
  }
  return path;
}

}  // namespace fuzz
