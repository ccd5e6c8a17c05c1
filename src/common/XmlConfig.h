#pragma once

#include <memory>
#include <string>

namespace rapidxml {
template <class Ch> class xml_document;
}

namespace Veko::Base::Common {

// Read-once configuration file. A look-up path such as
// "/configure/APP/listenAddr" walks top-level element `configure`, its child
// `APP`, and takes the `value` of the first `item` child whose `key` is
// "listenAddr":
//
//   <configure><APP><item key="listenAddr" value="tcp://0.0.0.0:8080"/></APP></configure>
//
// load() (or loadText()) must finish before any getValue(); after that getValue() only reads
// and may be called from several threads at once.
class XmlConfig {
 public:
  XmlConfig();
  ~XmlConfig();
  XmlConfig(const XmlConfig&) = delete;
  XmlConfig& operator=(const XmlConfig&) = delete;

  // 0 loaded; -1 the file cannot be opened; -2 not well-formed XML (the
  // reader is then empty and every getValue() answers its default).
  int load(const std::string& path);
  // The same from text already in memory: 0 or -2.
  int loadText(std::string text);

  std::string getValue(const std::string& path, const std::string& defaultValue) const;

 private:
  // rapidxml parses in place: every name and value of the tree points into
  // `m_content`, which is replaced only together with the tree.
  std::unique_ptr<rapidxml::xml_document<char>> m_document;
  std::string m_content;
};

}  // namespace Veko::Base::Common
