/*
 * Keeps a rapidxml tree parsed in place from text the object owns, and answers look-ups along a
 * slash-separated path of element names that ends in an item key. load reads a file into that text
 * and hands it to loadText. loadText clears the old tree first and empties it again when parsing
 * fails. getValue then only walks the tree.
 */
#include "common/XmlConfig.h"

#include "common/StringSplit.h"

#include <fstream>
#include <iterator>
#include <rapidxml/rapidxml.hpp>

namespace Veko::Base::Common {
namespace {

using Node = rapidxml::xml_node<char>;

// Compares the length first and then the bytes, so a name that merely starts with `name` does not
// match.
bool nameIs(const Node* node, const std::string& name) {
  return node->name_size() == name.size() && name.compare(0, name.size(), node->name(), node->name_size()) == 0;
}

// The first of `node` and its following siblings that is an element named
// `name`.
const Node* findSibling(const Node* node, const std::string& name) {
  for (; node != nullptr; node = node->next_sibling()) {
    if (node->type() == rapidxml::node_element && nameIs(node, name)) return node;
  }
  return nullptr;
}

std::string attributeValue(const Node* node, const char* attribute) {
  const auto* found = node->first_attribute(attribute);
  if (found == nullptr) return std::string();
  return std::string(found->value(), found->value_size());
}

}  // namespace

XmlConfig::XmlConfig() : m_document(std::make_unique<rapidxml::xml_document<char>>()) {}

XmlConfig::~XmlConfig() { m_document->clear(); }

int XmlConfig::load(const std::string& path) {
  m_document->clear();
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) return -1;
  std::string text(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{});
  file.close();
  return loadText(std::move(text));
}

int XmlConfig::loadText(std::string text) {
  // Clearing before m_content is replaced keeps the tree from pointing into a string that is about
  // to be freed.
  m_document->clear();
  m_content = std::move(text);
  // parse() needs a zero-terminated, writable buffer; c_str() of a
  // std::string is both since C++11.
  try {
    m_document->parse<rapidxml::parse_default>(m_content.data());
  } catch (const rapidxml::parse_error&) {
    m_document->clear();
    return -2;
  }
  return 0;
}

std::string XmlConfig::getValue(const std::string& path, const std::string& defaultValue) const {
  // Empty pieces are dropped, so "/configure/APP/listenAddr" and "configure/APP/listenAddr" both
  // give three pieces; at least one element plus the key are needed.
  const std::vector<std::string> pieces = splitTrimmed(path, '/');
  if (pieces.size() < 2) return defaultValue;

  const Node* current = m_document->first_node();
  const Node* found = nullptr;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    found = findSibling(current, pieces[i]);
    if (found == nullptr) return defaultValue;
    // Only elements before the last one descend into their children; items are then searched under
    // the last element found.
    if (i + 2 < pieces.size()) {
      current = found->first_node();
      if (current == nullptr) return defaultValue;
    }
  }

  const std::string& key = pieces.back();
  for (const Node* item = found->first_node("item"); item != nullptr; item = item->next_sibling("item")) {
    const std::string itemKey = attributeValue(item, "key");
    if (itemKey.empty() || itemKey != key) continue;
    const std::string value = attributeValue(item, "value");
    // An item that has the key but an empty value also answers the default, and later items with
    // the same key are not tried.
    return value.empty() ? defaultValue : value;
  }
  return defaultValue;
}

}  // namespace Veko::Base::Common
