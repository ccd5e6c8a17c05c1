/*
 * Tests XmlConfig. load reads a file and loadText reads a string. getValue walks a slash-separated
 * path: its first piece names a top-level element, the middle pieces name child elements, and the
 * last piece names the key attribute of an item. getValue returns the default when any step is
 * missing or the value is empty. load returns 0 on success, including for an empty file, -1 for a
 * file that cannot be read and -2 for text that does not parse, and a failed load leaves nothing
 * readable.
 */
#include "common/XmlConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using Veko::Base::Common::XmlConfig;

namespace {

// A file in the test's own temporary directory, removed afterwards.
class ConfigFile {
 public:
  // mkstemp creates a uniquely named file and writes the name back into pattern. The descriptor is
  // closed and the text is written through a stream under that name, and the destructor removes
  // the file.
  explicit ConfigFile(const std::string& text) {
    char pattern[] = "/tmp/xmlconfig-XXXXXX";
    const int fd = mkstemp(pattern);
    m_path = pattern;
    ::close(fd);
    std::ofstream(m_path, std::ios::binary) << text;
  }
  ~ConfigFile() { std::remove(m_path.c_str()); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// TradeAPI holds a host item without a value before one with a value, an empty passwd and an item
// without a key, so the lookup rule can be checked. &amp; checks entity translation.
const char* const kSample =
    "<configure>\n"
    "  <APP><item key=\"listenAddr\" value=\"tcp://0.0.0.0:8080\"/></APP>\n"
    "  <TradeAPI>\n"
    "    <item key=\"userID\" value=\"demo &amp; co\"/>\n"
    "    <item key=\"host\"/>\n"
    "    <item key=\"host\" value=\"tcp://127.0.0.1:9100\"/>\n"
    "    <item key=\"passwd\" value=\"\"/>\n"
    "    <item value=\"orphan\"/>\n"
    "  </TradeAPI>\n"
    "</configure>\n";

}  // namespace

// Paths are split the way splitTrimmed does, so leading or doubled slashes and blanks around
// pieces make no difference.
TEST(XmlConfig, LookUpRule) {
  ConfigFile file(kSample);
  XmlConfig config;
  ASSERT_EQ(config.load(file.path()), 0);

  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/configure/APP/listenAddr", "tcp://0.0.0.0:8080"},
      {"configure/APP/listenAddr", "tcp://0.0.0.0:8080"},
      {"//configure//APP//listenAddr", "tcp://0.0.0.0:8080"},
      {" / configure / APP / listenAddr ", "tcp://0.0.0.0:8080"},
      {"/configure/app/listenAddr", "default"},       // names are case-sensitive
      {"/configure/APP/listenaddr", "default"},       // keys too
      {"/configure/TradeAPI/userID", "demo & co"},    // entities translated
      {"/configure/TradeAPI/host", "default"},        // first item with the key decides
      {"/configure/TradeAPI/passwd", "default"},      // empty value
      {"/configure/TradeAPI/missing", "default"},
      {"/APP/listenAddr", "default"},                 // walk starts at the top level
      {"listenAddr", "default"},                      // a single piece
      {"/listenAddr", "default"},
      {"", "default"},
      {"/configure/APP/listenAddr/extra", "default"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config.getValue(c.path, "default"), c.expected) << c.path;
  }
}

TEST(XmlConfig, LoadResults) {
  XmlConfig config;
  // Before any load, getValue answers with the default.
  EXPECT_EQ(config.getValue("/configure/APP/listenAddr", "d"), "d");  // nothing loaded yet
  EXPECT_EQ(config.load("/nonexistent/dir/config.xml"), -1);

  ConfigFile good(kSample);
  ASSERT_EQ(config.load(good.path()), 0);
  ConfigFile textBefore(std::string("letters") + kSample);
  // Text in front of the root element makes the parse fail with -2.
  EXPECT_EQ(config.load(textBefore.path()), -2);
  // A failed load leaves an empty reader behind.
  EXPECT_EQ(config.getValue("/configure/APP/listenAddr", "d"), "d");

  ConfigFile unclosed("<configure><APP>");
  EXPECT_EQ(config.load(unclosed.path()), -2);
  ConfigFile empty("");
  // An empty file loads successfully but holds nothing to find.
  EXPECT_EQ(config.load(empty.path()), 0);
  EXPECT_EQ(config.getValue("/configure/APP/listenAddr", "d"), "d");
}

// The byte order mark, declaration, comment and other top-level element are passed over, because
// the first piece picks a top-level element by name.
TEST(XmlConfig, ByteOrderMarkAndSeveralTopLevelElements) {
  ConfigFile file(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- logging --><log4j:configuration/>"
      "<configure><APP><item key=\"listenAddr\" value=\"x\"/></APP></configure>");
  XmlConfig config;
  ASSERT_EQ(config.load(file.path()), 0);
  EXPECT_EQ(config.getValue("/configure/APP/listenAddr", ""), "x");
}

TEST(XmlConfig, FirstPieceIsNotSearchedBelowTopLevel) {
  ConfigFile file("<root><configure><APP><item key=\"listenAddr\" value=\"x\"/></APP></configure></root>");
  XmlConfig config;
  ASSERT_EQ(config.load(file.path()), 0);
  EXPECT_EQ(config.getValue("/configure/APP/listenAddr", "d"), "d");
  EXPECT_EQ(config.getValue("/root/configure/APP/listenAddr", "d"), "x");
}

// Text in memory reads as the same text in a file does, and a reload drops
// what the text before held (its tree pointed into the old text).
TEST(XmlConfig, TextLoadsLikeAFile) {
  XmlConfig fromFile;
  ConfigFile file(kSample);
  ASSERT_EQ(fromFile.load(file.path()), 0);
  XmlConfig fromText;
  // loadText takes the same text straight from memory.
  ASSERT_EQ(fromText.loadText(kSample), 0);
  for (const char* key : {"/configure/APP/listenAddr", "/configure/TradeAPI/userID", "/configure/TradeAPI/host",
                          "/configure/TradeAPI/passwd", "/configure/TradeAPI/none"}) {
    EXPECT_EQ(fromText.getValue(key, "d"), fromFile.getValue(key, "d")) << key;
  }
  // A failed reload clears what the earlier text held.
  EXPECT_EQ(fromText.loadText("<configure><APP>"), -2);
  EXPECT_EQ(fromText.getValue("/configure/APP/listenAddr", "d"), "d");
  ASSERT_EQ(fromText.loadText("<configure><APP><item key=\"listenAddr\" value=\"y\"/></APP></configure>"), 0);
  EXPECT_EQ(fromText.getValue("/configure/APP/listenAddr", "d"), "y");
  // A successful reload keeps nothing from the earlier text, so the old TradeAPI section is gone.
  EXPECT_EQ(fromText.getValue("/configure/TradeAPI/userID", "d"), "d");
}
