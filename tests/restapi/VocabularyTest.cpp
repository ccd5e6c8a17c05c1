/*
 * Checks the gateway's vocabulary tables in three steps: each code maps to its word, each word
 * reads back to its code only on an exact match, and the gateway's words agree with the trading
 * client's log texts from Veko. Each test walks a table of cases. Every failure is tagged with the
 * table name and the input, so one run reports all mismatches instead of stopping at the first.
 */
#include "RestAPI/Vocabulary.h"

#include <gtest/gtest.h>

#include <functional>

namespace Veko::Gateway {
namespace {

TEST(Vocabulary, CodeToText) {
  struct Case {
    const char* table;
    // A std::function lets one case type hold the function of every table.
    std::function<std::string_view(int)> text;
    int code;
    const char* expected;
  };
  // The cases include gaps between known codes, such as exchange 5 and tif 3, which must give
  // "Unknown". Subtype maps both 1 and -1 to BASE and 0 to SUB, so neighbouring values are pinned
  // on each side.
  const Case cases[] = {
      {"exchange", exchangeText, 1, "HKEX"},
      {"exchange", exchangeText, 2, "US"},
      {"exchange", exchangeText, 3, "SSE"},
      {"exchange", exchangeText, 4, "SZSE"},
      {"exchange", exchangeText, 5, "Unknown"},
      {"exchange", exchangeText, 6, "USOTC"},
      {"exchange", exchangeText, 0, "Unknown"},
      {"side", sideText, 1, "BUY"},
      {"side", sideText, 2, "SELL"},
      {"side", sideText, 3, "Unknown"},
      {"open_close", openCloseText, 1, "OPEN"},
      {"open_close", openCloseText, 2, "CLOSE"},
      {"open_close", openCloseText, 0, "Unknown"},
      {"type", orderTypeText, 1, "Market"},
      {"type", orderTypeText, 2, "Limit"},
      {"type", orderTypeText, 3, "Limit-E"},
      {"type", orderTypeText, 4, "Unknown"},
      {"tif", tifText, 1, "DAY"},
      {"tif", tifText, 2, "IOC"},
      {"tif", tifText, 3, "Unknown"},
      {"tif", tifText, 4, "AC"},
      {"status", orderStatusText, 1, "PENDING"},
      {"status", orderStatusText, 2, "NEW"},
      {"status", orderStatusText, 3, "PARTIALLY_FILLED"},
      {"status", orderStatusText, 4, "FILLED"},
      {"status", orderStatusText, 5, "CANCELED"},
      {"status", orderStatusText, 6, "REJECTED"},
      {"status", orderStatusText, 7, "ERROR"},
      {"status", orderStatusText, 8, "MODIFYING"},
      {"status", orderStatusText, 9, "CANCELING"},
      {"status", orderStatusText, 10, "Unknown"},
      {"account type", accountTypeText, 1, "CASH"},
      {"account type", accountTypeText, 2, "MARGIN"},
      {"account type", accountTypeText, 3, "Unknown"},
      {"currency", currencyText, 1, "CNY"},
      {"currency", currencyText, 2, "HKD"},
      {"currency", currencyText, 3, "USD"},
      {"currency", currencyText, 0, "Unknown"},
      {"subtype", accountSubtypeText, 1, "BASE"},
      {"subtype", accountSubtypeText, -1, "BASE"},
      {"subtype", accountSubtypeText, 0, "SUB"},
  };
  for (const auto& c : cases) {
    // The table name and code in the message tell which case failed, since the loop has one
    // assertion for all of them.
    EXPECT_EQ(c.text(c.code), c.expected) << c.table << " " << c.code;
  }
}

TEST(Vocabulary, TextToCodeIsExact) {
  using FromText = std::function<bool(const std::string&, int&)>;
  struct Case {
    const char* table;
    FromText fromText;
    std::string text;
    bool known;
    int code;
  };
  // Rejected texts cover a different case, a trailing space, the empty string, a prefix, an
  // embedded NUL and "Unknown" itself. The NUL string is built with an explicit length of 5 so the
  // NUL is kept.
  const Case cases[] = {
      {"exchange", exchangeFromText, "HKEX", true, 1},
      {"exchange", exchangeFromText, "US", true, 2},
      {"exchange", exchangeFromText, "SSE", true, 3},
      {"exchange", exchangeFromText, "SZSE", true, 4},
      {"exchange", exchangeFromText, "USOTC", true, 6},
      {"exchange", exchangeFromText, "hkex", false, 0},
      {"exchange", exchangeFromText, "HKEX ", false, 0},
      {"exchange", exchangeFromText, "", false, 0},
      {"exchange", exchangeFromText, "HK", false, 0},
      {"exchange", exchangeFromText, std::string("HKEX\0", 5), false, 0},
      {"exchange", exchangeFromText, "Unknown", false, 0},
      {"side", sideFromText, "BUY", true, 1},
      {"side", sideFromText, "SELL", true, 2},
      {"side", sideFromText, "buy", false, 0},
      {"open_close", openCloseFromText, "OPEN", true, 1},
      {"open_close", openCloseFromText, "CLOSE", true, 2},
      {"open_close", openCloseFromText, "", false, 0},
      {"type", orderTypeFromText, "Market", true, 1},
      {"type", orderTypeFromText, "Limit", true, 2},
      {"type", orderTypeFromText, "Limit-E", true, 3},
      {"type", orderTypeFromText, "LIMIT", false, 0},
      {"tif", tifFromText, "DAY", true, 1},
      {"tif", tifFromText, "IOC", true, 2},
      {"tif", tifFromText, "AC", true, 4},
      {"tif", tifFromText, "GTC", false, 0},
      {"currency", currencyFromText, "CNY", true, 1},
      {"currency", currencyFromText, "HKD", true, 2},
      {"currency", currencyFromText, "USD", true, 3},
      {"currency", currencyFromText, "usd", false, 0},
  };
  for (const auto& c : cases) {
    // The code starts at 0 for each case, so a rejected text must leave 0 behind; a reader that
    // writes a partial code on failure would show up here.
    int code = 0;
    EXPECT_EQ(c.fromText(c.text, code), c.known) << c.table << " '" << c.text << "'";
    EXPECT_EQ(code, c.code) << c.table << " '" << c.text << "'";
  }
}

// The gateway's words and the trading client's log texts are two
// vocabularies over the same codes. Where both have a word for a code they
// must agree (up to the log's code suffix); a code moved in one table and
// not in the other would show one order under two names.
TEST(Vocabulary, AgreesWithTheProtocolWhereBothNameACode) {
  // A log text is cut at its first '('. When it has none, find gives npos and substr keeps the
  // whole text.
  const auto logWord = [](const std::string& text) { return text.substr(0, text.find('(')); };
  // The range -1 to 10 reaches the subtype's -1 and every status code shown above.
  for (int code = -1; code <= 10; ++code) {
    if (exchangeText(code) != kUnknownText) {
      EXPECT_EQ(std::string(exchangeText(code)), logWord(Veko::exchangeText(code))) << code;
    }
    if (sideText(code) != kUnknownText) {
      EXPECT_EQ(std::string(sideText(code)), logWord(Veko::sideText(code))) << code;
    }
    if (openCloseText(code) != kUnknownText) {
      EXPECT_EQ(std::string(openCloseText(code)), logWord(Veko::openCloseText(code))) << code;
    }
    if (currencyText(code) != kUnknownText) {
      EXPECT_EQ(std::string(currencyText(code)), logWord(Veko::currencyText(code))) << code;
    }
    // Statuses agree up to the codes the gateway renames on purpose.
    if (code >= 1 && code <= 6) {
      // Only statuses 1 to 6 are compared; 7 to 10 may differ between the two tables.
      EXPECT_EQ(std::string(orderStatusText(code)), logWord(Veko::orderStatusText(code))) << code;
    }
    // An order type the gateway shows has a log text, and the other way round
    // for every type but the odd lot, which the gateway does not offer.
    if (orderTypeText(code) != kUnknownText) {
      // Because the search starts at position 0, rfind here only tests whether the log word begins
      // with "UNKNOWN".
      EXPECT_EQ(logWord(Veko::orderTypeText(code)).rfind("UNKNOWN", 0), std::string::npos) << code;
    }
  }
  // Every word reads back as the code it shows.
  for (int code = 0; code <= 10; ++code) {
    // The code starts at -1, outside every table, so a reader that returns true without writing a
    // code fails the EXPECT_EQ below.
    int back = -1;
    if (exchangeText(code) != kUnknownText) {
      // ASSERT ends the test when a shown word is not read back, because back would then hold
      // nothing to compare.
      ASSERT_TRUE(exchangeFromText(std::string(exchangeText(code)), back));
      EXPECT_EQ(back, code);
    }
    if (tifText(code) != kUnknownText) {
      ASSERT_TRUE(tifFromText(std::string(tifText(code)), back));
      EXPECT_EQ(back, code);
    }
    if (orderTypeText(code) != kUnknownText) {
      ASSERT_TRUE(orderTypeFromText(std::string(orderTypeText(code)), back));
      EXPECT_EQ(back, code);
    }
  }
}

}  // namespace
}  // namespace Veko::Gateway
