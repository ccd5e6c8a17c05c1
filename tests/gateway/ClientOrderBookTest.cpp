#include "RestAPI/ClientOrderBook.h"

#include "TradeApi/protocol/FieldText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Veko::Gateway {
namespace {

using Admission = ClientOrderBook::Admission;

OrderField orderOnTheFront(const std::string& clientOrderId, const std::string& orderId) {
  OrderField order;
  std::memset(&order, 0, sizeof(order));
  copyText(order.UserOrdID, clientOrderId);
  copyText(order.OrdID, orderId);
  return order;
}

// What each waiter was told, in order.
struct Told {
  std::vector<Intent> intents;
  std::vector<bool> replayed;
  ClientOrderBook::Waiter waiter() {
    return [this](const Intent& intent, bool again) {
      intents.push_back(intent);
      replayed.push_back(again);
    };
  }
};

// Settles and tells the waiters, as the order API does once it journalled.
template <class Settled>
bool tellIf(const Settled& settled) {
  if (settled) ClientOrderBook::tell(*settled);
  return settled.has_value();
}

TEST(ClientOrderBook, AnIdIsSentOnceAndItsRepeatsShareItsOutcome) {
  ClientOrderBook book;
  Told first, repeat;
  EXPECT_EQ(book.admit("a", "F", first.waiter()).admission, Admission::kNew);
  book.sent("a", 7, 1);
  EXPECT_TRUE(book.owns(7));
  EXPECT_FALSE(book.owns(8));
  EXPECT_EQ(book.admit("a", "F", repeat.waiter()).admission, Admission::kWaiting);
  EXPECT_EQ(book.admit("a", "G", repeat.waiter()).admission, Admission::kConflict);
  EXPECT_TRUE(first.intents.empty());

  ASSERT_TRUE(tellIf(book.answered(7, IntentState::kAccepted, "O1", 0, "")));
  ASSERT_EQ(first.intents.size(), 1u);
  EXPECT_EQ(first.intents[0].orderId, "O1");
  EXPECT_FALSE(first.replayed[0]);
  ASSERT_EQ(repeat.intents.size(), 1u);
  EXPECT_TRUE(repeat.replayed[0]);
  EXPECT_EQ(repeat.intents[0].state, IntentState::kAccepted);
  EXPECT_EQ(repeat.intents[0].orderId, "O1");

  // Afterwards: known, the same outcome every time; a second answer changes nothing.
  const auto again = book.admit("a", "F", nullptr);
  EXPECT_EQ(again.admission, Admission::kKnown);
  EXPECT_EQ(again.intent.orderId, "O1");
  EXPECT_FALSE(book.answered(7, IntentState::kRejected, "", 1, "late"));
  EXPECT_EQ(book.find("a")->state, IntentState::kAccepted);
  EXPECT_EQ(book.findByOrderId("O1")->clientOrderId, "a");
  EXPECT_FALSE(book.answered(8, IntentState::kAccepted, "O9", 0, ""));  // not ours
}

TEST(ClientOrderBook, UnknownUntilTheFrontShowsTheOrder) {
  ClientOrderBook book;
  Told repeat;
  ASSERT_EQ(book.admit("b", "F", nullptr).admission, Admission::kNew);
  book.sent("b", 3, 2);
  ASSERT_EQ(book.admit("b", "F", repeat.waiter()).admission, Admission::kWaiting);
  ASSERT_TRUE(tellIf(book.timedOut("b")));
  ASSERT_EQ(repeat.intents.size(), 1u);
  EXPECT_EQ(repeat.intents[0].state, IntentState::kUnknown);
  EXPECT_EQ(book.admit("b", "F", nullptr).intent.state, IntentState::kUnknown);
  EXPECT_FALSE(book.timedOut("b"));

  // Another client id on the front settles nothing; this one does.
  EXPECT_FALSE(book.seen(orderOnTheFront("other", "O7")));
  const auto settled = book.seen(orderOnTheFront("b", "O8"));
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->intent.state, IntentState::kAccepted);
  EXPECT_EQ(book.admit("b", "F", nullptr).intent.orderId, "O8");
  EXPECT_FALSE(book.seen(orderOnTheFront("b", "O8")));  // already known
}

TEST(ClientOrderBook, ALateAnswerSettlesAnUnknownId) {
  ClientOrderBook book;
  ASSERT_EQ(book.admit("c", "F", nullptr).admission, Admission::kNew);
  book.sent("c", 4, 3);
  book.timedOut("c");
  const auto settled = book.answered(4, IntentState::kRejected, "", 20201, "Insufficient cash");
  ASSERT_TRUE(settled);
  const auto known = book.admit("c", "F", nullptr);
  EXPECT_EQ(known.intent.state, IntentState::kRejected);
  EXPECT_EQ(known.intent.errorId, 20201);
  EXPECT_EQ(known.intent.errorMsg, "Insufficient cash");
}

TEST(ClientOrderBook, AnIdThatWasNotSentIsFreeAgain) {
  ClientOrderBook book;
  Told repeat;
  ASSERT_EQ(book.admit("d", "F", nullptr).admission, Admission::kNew);
  ASSERT_EQ(book.admit("d", "F", repeat.waiter()).admission, Admission::kWaiting);
  ASSERT_TRUE(tellIf(book.notSent("d", "the journal is full")));
  ASSERT_EQ(repeat.intents.size(), 1u);
  EXPECT_EQ(repeat.intents[0].requestId, 0);
  EXPECT_EQ(repeat.intents[0].errorMsg, "the journal is full");
  // Free again, with any fields.
  EXPECT_EQ(book.admit("d", "G", nullptr).admission, Admission::kNew);
}

// After a restart the journal brings the ids back; one that was on its way
// is unknown, and the front's order list settles it.
TEST(ClientOrderBook, RestoredIdsAreNeverSentAgain) {
  ClientOrderBook book;
  book.restore(Intent{"e", "F", IntentState::kSending, 5, "", 0, ""});
  book.restore(Intent{"f", "F", IntentState::kAccepted, 6, "O6", 0, ""});
  EXPECT_EQ(book.admit("e", "F", nullptr).intent.state, IntentState::kUnknown);
  EXPECT_EQ(book.admit("f", "F", nullptr).intent.orderId, "O6");
  EXPECT_EQ(book.admit("e", "other", nullptr).admission, Admission::kConflict);
  ASSERT_TRUE(book.seen(orderOnTheFront("e", "O5")));
  EXPECT_EQ(book.find("e")->state, IntentState::kAccepted);
  // Request ids were the stopped process's: an answer under one of them now
  // belongs to another request and settles nothing here.
  book.restore(Intent{"g", "F", IntentState::kSending, 9, "", 0, ""});
  EXPECT_FALSE(book.answered(9, IntentState::kAccepted, "O9", 0, ""));
  EXPECT_EQ(book.find("g")->state, IntentState::kUnknown);
  EXPECT_EQ(book.size(), 3u);
}

}  // namespace
}  // namespace Veko::Gateway
