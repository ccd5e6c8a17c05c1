/*
 * Table test for splitTrimmed: the text is cut at every separator, blanks around each piece are
 * trimmed, and pieces left empty are dropped, so leading, trailing and doubled separators give no
 * empty entries.
 */
#include "common/StringSplit.h"

#include <gtest/gtest.h>

using Veko::Base::Common::splitTrimmed;

TEST(SplitTrimmed, DropsBlanksAndEmptyPieces) {
  struct Case {
    const char* text;
    char separator;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", '/', {}},
      {"/", '/', {}},
      {"/configure/APP/listenAddr", '/', {"configure", "APP", "listenAddr"}},
      {"configure//APP///listenAddr/", '/', {"configure", "APP", "listenAddr"}},
      {" configure / APP /  listenAddr ", '/', {"configure", "APP", "listenAddr"}},
      {"a b/ c", '/', {"a b", "c"}},
      {"tcp://1.1.1.1:1; ;tcp://2.2.2.2:2;", ';', {"tcp://1.1.1.1:1", "tcp://2.2.2.2:2"}},
      {"\tx\t", '/', {"\tx\t"}},  // only the blank is trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitTrimmed(c.text, c.separator), c.pieces) << '"' << c.text << '"';
  }
}
