#pragma once
// The answers of the query endpoints as the property tree's JSON writer
// writes them: the reference the fast writers (JsonListWriter) must match
// byte for byte, built without them.

#include "RestAPI/JsonDoc.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace Veko::Test {

// The record writers' interface (RecordJson.h) over a tree: every value a
// string, numbers in the gateway's trimmed fixed form.
class TreeMembers {
 public:
  bool putString(std::string_view key, std::string_view text) {
    m_tree.put(std::string(key), std::string(text));
    return true;
  }
  bool putInt(std::string_view key, int value) { return putString(key, std::to_string(value)); }
  bool putDouble(std::string_view key, double value) {
    return putString(key, Veko::Gateway::trimmedFixed(value));
  }

  // The object in the pretty form.
  std::string toString() const {
    std::ostringstream out;
    boost::property_tree::write_json(out, m_tree, true);
    return out.str();
  }
  // "" when missing.
  std::string getString(const std::string& key) const { return m_tree.get<std::string>(key, ""); }
  const boost::property_tree::ptree& tree() const { return m_tree; }

 private:
  boost::property_tree::ptree m_tree;
};

// {"name": [elements...]} in the pretty form; an empty list as "".
inline std::string treeListAnswer(const std::string& name, const std::vector<TreeMembers>& elements) {
  boost::property_tree::ptree list;
  for (const TreeMembers& element : elements) list.push_back(std::make_pair(std::string(), element.tree()));
  boost::property_tree::ptree root;
  root.put_child(name, list);
  std::ostringstream out;
  boost::property_tree::write_json(out, root, true);
  return out.str();
}

}  // namespace Veko::Test
