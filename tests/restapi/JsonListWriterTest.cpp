// The list writer must give the very bytes the tree writer gives for the
// same answer: clients compare and parse these texts.

#include "RestAPI/JsonListWriter.h"

#include "RestAPI/RecordJson.h"
#include "support/TreeAnswer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Veko::Gateway {
namespace {

using Element = std::vector<std::pair<std::string, std::string>>;

// The same list written both ways; `expected` is the writer's size hint,
// right or wrong.
std::pair<std::string, std::string> bothWays(const std::string& name, const std::vector<Element>& elements,
                                             std::size_t expected = 0) {
  // One TreeMembers per element is filled with exactly the same puts as the writer, so the two
  // texts can be compared byte for byte.
  std::vector<Veko::Test::TreeMembers> tree;
  JsonListWriter writer(name);
  // The hint is given before any element. Callers pass 0, the exact count, too few and too many,
  // so the output must not depend on it.
  writer.expectElements(expected);
  for (const Element& element : elements) {
    tree.emplace_back();
    writer.beginElement();
    for (const auto& [key, value] : element) {
      tree.back().putString(key, value);
      writer.putString(key, value);
    }
  }
  // treeListAnswer builds the reference text from the tree documents under the same list name.
  return {Veko::Test::treeListAnswer(name, tree), writer.finish()};
}

std::string everyByte() {
  std::string text;
  // The loop starts at 1, so the text holds all other 255 byte values, control and high bytes
  // included, but no NUL.
  for (int c = 1; c < 256; ++c) text += static_cast<char>(c);
  return text;
}

TEST(JsonListWriter, WritesWhatTheTreeWriterWrites) {
  struct Case {
    const char* what;
    std::vector<Element> elements;
  };
  const std::string gbk = "\xb3\xc9\xb9\xa6";  // two GBK characters
  const Case cases[] = {
      {"no element", {}},
      {"one element", {{{"account", "DEMO001"}, {"qty", "100"}}}},
      {"several elements", {{{"a", "1"}}, {{"a", "2"}, {"b", ""}}, {{"c", "3"}}}},
      {"escapes in values", {{{"msg", "a\"b\\c/d\be\ff\ng\rh\ti\x01j\x1f"}}}},
      {"every byte but NUL", {{{"all", everyByte()}}}},
      {"non-ASCII bytes as they are", {{{"error_msg", gbk}}}},
      {"escapes in keys", {{{"k/\"\\\n", "v"}}}},
      {"an element without members", {{}, {{"a", "1"}}, {}}},
  };
  for (const Case& c : cases) {
    // Every case runs with no hint, the exact count, too small a hint and too large a hint.
    for (const std::size_t expected : {std::size_t{0}, c.elements.size(), std::size_t{1}, std::size_t{1000}}) {
      const auto [tree, written] = bothWays("orders", c.elements, expected);
      EXPECT_EQ(written, tree) << c.what << ", " << expected << " expected";
    }
  }
  // The slash and quote in the name check that the list's own key is escaped as the tree writer
  // escapes it.
  const auto [tree, written] = bothWays("odd/\"name", {{{"a", "b"}}});
  EXPECT_EQ(written, tree) << "escapes in the list's name";
}

TEST(JsonListWriter, NumbersAreTheDocumentsTexts) {
  const double doubles[] = {0, 12.5, 100, 0.0001, 0.00001, -3.25, 350.2, 1e300, -1e-300, 2.5e15};
  // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // int.
  const int ints[] = {0, -1, 20261212, 2147483647, -2147483647 - 1};
  JsonListWriter writer("n");
  Veko::Test::TreeMembers doc;
  writer.beginElement();
  int i = 0;
  for (double value : doubles) {
    const std::string key = "d" + std::to_string(i++);
    doc.putDouble(key, value);
    writer.putDouble(key, value);
  }
  for (int value : ints) {
    const std::string key = "i" + std::to_string(i++);
    doc.putInt(key, value);
    writer.putInt(key, value);
  }
  EXPECT_EQ(writer.finish(), Veko::Test::treeListAnswer("n", {doc}));
}

template <typename Record>
Record filledRecord(char fill) {
  Record record;
  // A '\0' fill gives empty texts and zero numbers. Other fills put the same byte throughout every
  // text and number field.
  std::memset(&record, fill, sizeof(record));  // texts without NUL, odd codes and amounts
  return record;
}

template <typename Record>
void expectSameAnswer(void (*toTree)(const Record&, Veko::Test::TreeMembers&),
                      void (*toList)(const Record&, JsonListWriter&)) {
  // The fills are zero, a control byte, an ASCII letter, DEL and a byte above 0x7F.
  for (const char fill : {'\0', '\x01', 'A', '\x7f', '\xb3'}) {
    const Record record = filledRecord<Record>(fill);
    Veko::Test::TreeMembers doc;
    toTree(record, doc);
    JsonListWriter writer("list");
    writer.beginElement();
    toList(record, writer);
    EXPECT_EQ(writer.finish(), Veko::Test::treeListAnswer("list", {doc})) << "fill " << int(fill);
  }
}

TEST(JsonListWriter, RecordAnswersAreTheTreesAnswers) {
  // The same overloaded name resolves to its TreeMembers or JsonListWriter form through the
  // function-pointer parameter types.
  expectSameAnswer<Veko::OrderField>(writeOrderJson, writeOrderJson);
  expectSameAnswer<Veko::TradeField>(writeTradeJson, writeTradeJson);
  expectSameAnswer<Veko::PositionField>(writePositionJson, writePositionJson);
  expectSameAnswer<Veko::AccountField>(writeAccountJson, writeAccountJson);
}

}  // namespace
}  // namespace Veko::Gateway
