#pragma once
// A query answer written straight to text: one member naming a list of flat
// objects whose values are all strings.
//
// The text is byte for byte what JsonDoc::toString writes for the same tree
// (pretty form, the tree writer's escapes, an empty list as ""), but no tree
// is built: an answer of many records costs one growing string instead of a
// node, a key and a value per member.

#include <cstddef>
#include <string>
#include <string_view>

namespace Veko::Gateway {

class JsonListWriter {
 public:
  explicit JsonListWriter(std::string_view name);

  // About how many elements will follow, when known: the writer then sizes
  // the text once the first element is written, instead of growing (and
  // copying) it step by step; a list of a hundred thousand orders is tens of
  // megabytes.
  void expectElements(std::size_t elements) { m_expectedElements = elements; }

  // Opens the next element of the list; its members follow.
  void beginElement();

  // JsonDoc's put operations, on the element opened last. Keys are written
  // as given: unlike the tree, the writer does not look for a member of the
  // same key to replace, so callers put each key once.
  bool putString(std::string_view key, std::string_view text);
  bool putInt(std::string_view key, int value);
  bool putDouble(std::string_view key, double value);

  // The whole answer. The writer is spent afterwards.
  std::string finish();

 private:
  void closeElement();
  void reserveLikeTheFirst();

  std::string m_text;
  std::string m_name;
  std::size_t m_expectedElements = 0;
  std::size_t m_elements = 0;  // begun so far
  std::size_t m_firstElementStart = 0;
  bool m_elementEmpty = true;
};

// Appends `text` as the tree writer escapes it: '"', '\\' and '/' behind a
// backslash, the C escapes for \b \f \n \r \t, \u00XX for other bytes below
// 0x20, every other byte (non-ASCII ones included) as it is.
void appendJsonEscaped(std::string& out, std::string_view text);

}  // namespace Veko::Gateway
