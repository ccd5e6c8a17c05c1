/*
 * Checks JsonWriter, a compact writer driven by chained begin, key, value and end calls, and its
 * helpers appendJsonString and appendRepairedUtf8, which escape text and turn invalid UTF-8 into
 * U+FFFD. It then writes each record type both through JsonWriter and into a tree document and
 * compares the two parsed results. take hands over the finished text and leaves the writer empty.
 */
#include "RestAPI/JsonWriter.h"

#include "RestAPI/JsonDoc.h"
#include "support/TreeAnswer.h"
#include "RestAPI/RecordJson.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace Veko::Gateway {
namespace {

// U+FFFD encoded in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(JsonWriter, WritesRealTypesCompactly) {
  JsonWriter writer;
  writer.beginObject();
  writer.key("text").string("a b");
  writer.key("negative").integer(-5);
  writer.key("largest").unsignedInteger(std::numeric_limits<std::uint64_t>::max());
  writer.key("amounts").beginArray();
  // Numbers use the four-decimal trimmed form, so 0.00001 becomes 0, and 1e20 is written with all
  // its digits.
  writer.number(12.5).number(100).number(0.0001).number(0.00001).number(-3.25).number(1e20);
  writer.endArray();
  writer.key("not finite").beginArray();
  // NaN and infinity have no JSON form and are written as null.
  writer.number(std::nan("")).number(std::numeric_limits<double>::infinity());
  writer.endArray();
  writer.key("flags").beginArray().boolean(true).boolean(false).null().endArray();
  writer.key("empty").beginObject().endObject();
  writer.key("nested").beginArray().beginArray().endArray().beginObject().key("k").integer(1).endObject().endArray();
  writer.key("raw").raw(R"({"x":[1,2]})");
  // An empty raw value is written as null, so the object stays valid JSON.
  writer.key("no raw").raw("");
  writer.endObject();
  EXPECT_EQ(writer.take(),
            R"({"text":"a b","negative":-5,"largest":18446744073709551615,)"
            R"("amounts":[12.5,100,0.0001,0,-3.25,100000000000000000000],"not finite":[null,null],)"
            R"("flags":[true,false,null],"empty":{},"nested":[[],{"k":1}],"raw":{"x":[1,2]},"no raw":null})");
  EXPECT_EQ(writer.text(), "");
}

TEST(JsonWriter, EscapesWhatJsonRequiresAndNothingElse) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"slash / stays", R"("slash / stays")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("nul \0 unit \x1f", 12), R"("nul \u0000 unit \u001f")"},
      {"del \x7f", "\"del \x7f\""},
      {"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xE2\x80\xA8", "\"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xE2\x80\xA8\""},
  };
  for (const Case& c : cases) {
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Each maximal invalid subpart becomes one U+FFFD, as browsers decode.
TEST(JsonWriter, RepairsInvalidUtf8) {
  const std::string R = kReplacement;
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Traced through the first case: a stays, the cut four-byte F1 80 80 gives one U+FFFD, the cut
  // E1 80 one, the lone C2 one, b stays, 80 gives one, c stays, and 80 and BF give one each, then
  // d. Bytes that can never begin a sequence, such as C0, F5 and FF, each give their own U+FFFD.
  const Case cases[] = {
      {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"overlong", "\xC0\x80", R + R},
      {"overlong three bytes", "\xE0\x80\x80", R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"no lead", "\xF5\xFF", R + R},
      {"cut at the end", "ok\xE2\x82", "ok" + R},
      {"GBK", "\xD6\xD0\xCE\xC4", R + R + R + R},
      {"largest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string repaired;
    appendRepairedUtf8(repaired, c.in);
    EXPECT_EQ(repaired, c.out);
    std::string quoted;
    appendJsonString(quoted, c.in);
    EXPECT_EQ(quoted, "\"" + c.out + "\"");
    // Raw values and keys too.
    JsonWriter writer;
    // Keys and raw values are repaired in the same way as quoted strings.
    writer.beginObject().key(c.in).raw("\"" + c.in + "\"").endObject();
    EXPECT_EQ(writer.text(), "{\"" + c.out + "\":\"" + c.out + "\"}");
  }
}

boost::property_tree::ptree parsed(const std::string& text) {
  boost::property_tree::ptree tree;
  std::istringstream in(text);
  // read_json throws on malformed text, which fails the calling test.
  boost::property_tree::read_json(in, tree);
  return tree;
}

template <class Record, class Write>
void expectSameMembersAsTheQueryAnswers(const Record& record, Write write) {
  Veko::Test::TreeMembers doc;
  write(record, doc);
  JsonWriter writer;
  writer.beginObject();
  write(record, writer);
  writer.endObject();
  // Same keys in the same order, same texts.
  EXPECT_EQ(parsed(writer.text()), parsed(doc.toString())) << writer.text();
  EXPECT_EQ(writer.text().front(), '{');
}

template <typename Record>
Record zeroed() {
  Record record;
  // Zeroing every byte leaves the unset text fields empty and the numbers at 0.
  std::memset(&record, 0, sizeof(record));
  return record;
}

TEST(JsonWriter, RecordMembersMatchTheQueryAnswers) {
  auto order = zeroed<Veko::OrderField>();
  std::strcpy(order.Acct, "ACC1");
  std::strcpy(order.UserOrdID, "my/1");
  std::strcpy(order.OrdID, "O100");
  order.Exch = 1;
  std::strcpy(order.Code, "00700");
  order.Price = 350.2;
  order.Qty = 100;
  order.Extra = 1;
  // The slash, quote and multi-byte UTF-8 in these fields exercise escaping in both writers.
  std::strcpy(order.OrdStatusInfo, "\xE6\x88\x90\xE5\x8A\x9F \"ok\"");
  // A generic lambda lets one callable reach both the TreeMembers and the JsonWriter overloads,
  // which an overloaded function name could not do as a template argument.
  expectSameMembersAsTheQueryAnswers(order, [](const auto& r, auto& m) { writeOrderJson(r, m); });

  auto trade = zeroed<Veko::TradeField>();
  std::strcpy(trade.TrdID, "T9");
  trade.Qty = 12.5;
  expectSameMembersAsTheQueryAnswers(trade, [](const auto& r, auto& m) { writeTradeJson(r, m); });

  auto position = zeroed<Veko::PositionField>();
  std::strcpy(position.Code, "AAPL");
  position.Vol = 300;
  expectSameMembersAsTheQueryAnswers(position, [](const auto& r, auto& m) { writePositionJson(r, m); });

  auto account = zeroed<Veko::AccountField>();
  account.Balance = 1e6;
  account.Arrears = -2.5;
  expectSameMembersAsTheQueryAnswers(account, [](const auto& r, auto& m) { writeAccountJson(r, m); });
}

}  // namespace
}  // namespace Veko::Gateway
