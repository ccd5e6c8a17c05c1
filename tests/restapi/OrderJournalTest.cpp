/*
 * Exercises OrderJournal, a SQLite-backed record of order requests and their outcomes, through a
 * fixture that opens a journal file in a fresh temporary directory. Requests are recorded first
 * and return a key; outcomes are recorded against that key; load() streams every request with its
 * latest outcome in the order recorded, and day() renders one UTC day's requests with all their
 * outcomes as JSON. Failure tests provoke real faults: a page cap, a file size limit, a deleted
 * file, foreign or newer databases, and a SIGKILL right after a write. Where the process must
 * change its own limits or die, the test runs in a forked child and then reopens the same path to
 * check what was kept.
 */
#include "RestAPI/OrderJournal.h"

#include "RestAPI/SqliteConnection.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Veko::Gateway {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

// 2026-12-13T00:00:00.000Z
constexpr std::int64_t kDec13 = 1797120000000;

// Turns epoch milliseconds into a system_clock time point, e.g. at(0) is the epoch itself.
Clock::time_point at(std::int64_t millis) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(milliseconds(millis)));
}

// The client order id is written into fieldsJson too, so tests can tell which request's fields
// were kept; the account is always the same.
JournalRequest insertRequest(const std::string& clientOrderId, std::int64_t receivedMillis = kDec13,
                             std::int64_t frontRequestId = 1) {
  JournalRequest request;
  request.operation = JournalOperation::Insert;
  request.clientOrderId = clientOrderId;
  request.account = "DEMO001";
  request.fieldsJson =
      R"({"client_order_id":")" + clientOrderId + R"(","symbol":"600000","qty":100,"price":12.5})";
  request.frontRequestId = frontRequestId;
  request.received = at(receivedMillis);
  return request;
}

// Only state and time are set; every optional field of the outcome stays empty.
JournalOutcome outcome(JournalState state, std::int64_t millis) {
  JournalOutcome result;
  result.state = state;
  result.time = at(millis);
  return result;
}

// Failures are non-fatal expectations, so the caller still gets whatever entries arrived.
std::vector<JournalEntry> loadAll(OrderJournal& journal) {
  std::vector<JournalEntry> entries;
  const JournalResult result = journal.load([&](const JournalEntry& entry) { entries.push_back(entry); });
  EXPECT_TRUE(result.ok()) << result.detail;
  return entries;
}

std::vector<std::string> clientOrderIds(const std::vector<JournalEntry>& entries) {
  std::vector<std::string> ids;
  for (const JournalEntry& entry : entries) ids.push_back(entry.request.clientOrderId);
  return ids;
}

// The journal ids in a day() answer, in order.
std::vector<std::int64_t> journalIds(const std::string& json) {
  // Parses the integer after each "journal_id": key; stoll stops at the following comma, so
  // "journal_id":12,"operation" gives 12, and searching again from one past the match moves on to
  // the next key.
  static const std::string kKey = R"("journal_id":)";
  std::vector<std::int64_t> ids;
  for (std::size_t at = json.find(kKey); at != std::string::npos; at = json.find(kKey, at + 1)) {
    ids.push_back(std::stoll(json.substr(at + kKey.size())));
  }
  return ids;
}

// Runs `body` in a forked child, which reports through the pipe's write end
// and ends the way `body` chooses; returns the child's wait status.
template <typename Body>
int inChild(Body body, std::string& report) {
  // The pipe exists before fork so both processes hold it. The child closes its read end, runs the
  // body and leaves with _exit(0) if the body returns. _exit skips destructors and atexit
  // handlers, so the child's copy of the fixture and its temporary directory is never torn down. A
  // failed pipe returns -1 as the status.
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  // Reads until end of file, which needs the parent's own write end closed first; end of file
  // comes once the child exits or is killed, and waitpid then reaps it.
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fds[0], buffer, sizeof(buffer))) > 0)
    report.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Retries after partial writes and stops quietly on an error or a zero-byte write.
void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// Each test gets its own temporary directory, so the journal file does not exist until the first
// open(). open() and record() report failures as non-fatal expectations and still return their
// result.
class OrderJournalTest : public ::testing::Test {
 protected:
  std::unique_ptr<OrderJournal> open(const OrderJournalSettings& settings = {}) {
    JournalResult result;
    auto journal = OrderJournal::open(m_path, settings, result);
    EXPECT_TRUE(result.ok()) << result.detail;
    EXPECT_NE(journal, nullptr);
    return journal;
  }

  std::int64_t record(OrderJournal& journal, const JournalRequest& request) {
    const JournalResult result = journal.recordRequest(request);
    EXPECT_TRUE(result.ok()) << result.detail;
    // The key returned here is what recordOutcome() takes to attach an outcome to this request.
    return result.key;
  }

  Veko::Test::TempDir m_dir{"order-journal"};
  std::string m_path = m_dir.file("orders.db");
};

TEST_F(OrderJournalTest, LoadGivesEveryRequestWithItsLatestOutcome) {
  auto journal = open();
  const std::int64_t placed = record(*journal, insertRequest("A-1", kDec13 + 1, 7));
  const std::int64_t refused = record(*journal, insertRequest("B-2", kDec13 + 2, 8));
  // A cancel carries the client order id of the order it targets as well as that order's exchange
  // id.
  JournalRequest cancel;
  cancel.operation = JournalOperation::Cancel;
  cancel.clientOrderId = "A-1";
  cancel.account = "DEMO001";
  cancel.targetOrderId = "900001";
  cancel.fieldsJson = R"({"order_id":"900001"})";
  cancel.frontRequestId = 9;
  cancel.received = at(kDec13 + 3);
  const std::int64_t unanswered = record(*journal, cancel);
  JournalRequest anonymous = cancel;  // an order placed elsewhere has no client order id
  // Cancels are accepted with no client order id, unlike inserts, which are refused as Invalid
  // without one.
  anonymous.clientOrderId.clear();
  anonymous.targetOrderId = "900002";
  record(*journal, anonymous);

  JournalOutcome accepted = outcome(JournalState::Accepted, kDec13 + 10);
  accepted.orderId = "900001";
  accepted.httpStatus = 201;
  accepted.httpBody = R"({"order_id":"900001"})";
  ASSERT_TRUE(journal->recordOutcome(placed, accepted).ok());
  // The second outcome recorded for the same request, at +20 ms, is the one load() reports as
  // latest. Outcomes are not merged: the earlier httpStatus 201 does not carry over.
  JournalOutcome filled = outcome(JournalState::Accepted, kDec13 + 20);
  filled.orderId = "900001";
  filled.orderStatus = "filled";
  ASSERT_TRUE(journal->recordOutcome(placed, filled).ok());
  JournalOutcome rejected = outcome(JournalState::Rejected, kDec13 + 11);
  rejected.errorId = 1002;
  rejected.errorMessage = "Invalid Price";
  rejected.httpStatus = 422;
  ASSERT_TRUE(journal->recordOutcome(refused, rejected).ok());

  const auto entries = loadAll(*journal);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].key, placed);
  EXPECT_EQ(entries[0].request.operation, JournalOperation::Insert);
  EXPECT_EQ(entries[0].request.clientOrderId, "A-1");
  EXPECT_EQ(entries[0].request.account, "DEMO001");
  EXPECT_EQ(entries[0].request.fieldsJson, insertRequest("A-1").fieldsJson);
  EXPECT_EQ(entries[0].request.frontRequestId, 7);
  EXPECT_EQ(entries[0].request.received, at(kDec13 + 1));
  EXPECT_FALSE(entries[0].request.targetOrderId);
  ASSERT_TRUE(entries[0].latest);
  EXPECT_EQ(entries[0].latest->time, at(kDec13 + 20));
  EXPECT_EQ(entries[0].latest->orderStatus, "filled");
  EXPECT_FALSE(entries[0].latest->httpStatus);

  ASSERT_TRUE(entries[1].latest);
  EXPECT_EQ(entries[1].latest->state, JournalState::Rejected);
  EXPECT_EQ(entries[1].latest->errorId, 1002);
  EXPECT_EQ(entries[1].latest->errorMessage, "Invalid Price");
  EXPECT_EQ(entries[1].latest->httpStatus, 422);
  EXPECT_FALSE(entries[1].latest->orderId);

  EXPECT_EQ(entries[2].key, unanswered);
  EXPECT_EQ(entries[2].request.operation, JournalOperation::Cancel);
  EXPECT_EQ(entries[2].request.clientOrderId, "A-1");
  EXPECT_EQ(entries[2].request.targetOrderId, "900001");
  // A request with no outcome yet comes back with latest empty.
  EXPECT_FALSE(entries[2].latest);
  EXPECT_EQ(entries[3].request.clientOrderId, "");
}

TEST_F(OrderJournalTest, TimesAreKeptToTheMillisecond) {
  auto journal = open();
  JournalRequest request = insertRequest("T-1");
  // Sub-millisecond parts are dropped, not rounded: +5 ms plus 999 µs reads back as +5 ms, and +6
  // ms plus 1 µs as +6 ms.
  request.received = at(kDec13 + 5) + std::chrono::microseconds(999);
  const std::int64_t key = record(*journal, request);
  JournalOutcome answer = outcome(JournalState::Unknown, 0);
  answer.time = at(kDec13 + 6) + std::chrono::microseconds(1);
  ASSERT_TRUE(journal->recordOutcome(key, answer).ok());
  const auto entries = loadAll(*journal);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].request.received, at(kDec13 + 5));
  EXPECT_EQ(entries[0].latest->time, at(kDec13 + 6));
}

// More requests than one batch of load(), with outcomes on some: every one
// comes exactly once, in order, and the callback may write to the journal.
TEST_F(OrderJournalTest, LoadStreamsLargeJournalsInOrder) {
  auto journal = open();
  // Every third request gets an outcome, so latest must be present exactly when the index is a
  // multiple of 3.
  constexpr int kCount = 10000;
  for (int i = 0; i < kCount; ++i) {
    const std::int64_t key = record(*journal, insertRequest("L-" + std::to_string(i), kDec13 + i));
    if (i % 3 == 0) {
      ASSERT_TRUE(journal->recordOutcome(key, outcome(JournalState::Accepted, kDec13 + i)).ok());
    }
  }
  int seen = 0;
  bool inOrder = true;
  const JournalResult result = journal->load([&](const JournalEntry& entry) {
    inOrder = inOrder && entry.request.clientOrderId == "L-" + std::to_string(seen) &&
              entry.latest.has_value() == (seen % 3 == 0);
    // Writing from inside the callback must succeed while load() is still streaming. Entry 5000
    // had no outcome (5000 % 3 is 2), and the check for it already ran, so inOrder is unaffected.
    if (seen == 5000) {
      EXPECT_TRUE(journal->recordOutcome(entry.key, outcome(JournalState::Unknown, kDec13)).ok());
    }
    ++seen;
  });
  ASSERT_TRUE(result.ok()) << result.detail;
  EXPECT_EQ(seen, kCount);
  EXPECT_TRUE(inOrder);
}

TEST_F(OrderJournalTest, ReopenedJournalHasEverything) {
  std::int64_t key = 0;
  {
    auto journal = open();
    key = record(*journal, insertRequest("R-1"));
    ASSERT_TRUE(journal->recordOutcome(key, outcome(JournalState::Accepted, kDec13 + 1)).ok());
    record(*journal, insertRequest("R-2"));
  }
  auto reopened = open();
  const auto entries = loadAll(*reopened);
  EXPECT_EQ(clientOrderIds(entries), (std::vector<std::string>{"R-1", "R-2"}));
  ASSERT_TRUE(entries[0].latest);
  EXPECT_EQ(entries[0].latest->state, JournalState::Accepted);
  // Ids stay taken across restarts, and keys keep growing.
  EXPECT_EQ(reopened->recordRequest(insertRequest("R-1")).status, JournalStatus::Duplicate);
  EXPECT_GT(record(*reopened, insertRequest("R-3")), entries[1].key);
}

// The process dies right after recordRequest returned, without closing the
// journal (nothing checkpointed, the WAL left behind): a restarted gateway
// still finds the request.
TEST_F(OrderJournalTest, RecordedRequestSurvivesKillNine) {
  // Runs once per sync mode against the same file, so the second reopen also sees the first
  // iteration's request; hence a search, not an exact list.
  for (const JournalSync sync : {JournalSync::Normal, JournalSync::Full}) {
    SCOPED_TRACE(sync == JournalSync::Full ? "full" : "normal");
    const std::string clientOrderId = sync == JournalSync::Full ? "K-full" : "K-normal";
    std::string report;
    const int status = inChild(
        [&](int out) {
          OrderJournalSettings settings;
          settings.sync = sync;
          JournalResult result;
          auto journal = OrderJournal::open(m_path, settings, result);
          // Exit codes 2 and 3 separate an open failure from a refused write in the parent's
          // failure message.
          if (!journal) ::_exit(2);
          if (!journal->recordRequest(insertRequest(clientOrderId)).ok()) ::_exit(3);
          // Reported only after recordRequest returned, so the parent knows the write was
          // acknowledged before SIGKILL, which runs no destructor and closes nothing.
          writeAll(out, "recorded");
          ::raise(SIGKILL);
        },
        report);
    // The child must have died by SIGKILL after reporting, not exited on its own.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    ASSERT_EQ(report, "recorded");

    auto journal = open();
    const auto ids = clientOrderIds(loadAll(*journal));
    EXPECT_NE(std::find(ids.begin(), ids.end(), clientOrderId), ids.end());
    EXPECT_EQ(journal->recordRequest(insertRequest(clientOrderId)).status, JournalStatus::Duplicate);
  }
}

TEST_F(OrderJournalTest, DuplicateInsertIsRefusedAndChangesNothing) {
  auto journal = open();
  const std::int64_t first = record(*journal, insertRequest("D-1", kDec13, 1));
  JournalRequest again = insertRequest("D-1", kDec13 + 1, 2);
  // Same id with different fields: the refusal is decided by the id alone and leaves the first
  // request's fields untouched.
  again.fieldsJson = R"({"qty":999})";
  const JournalResult duplicate = journal->recordRequest(again);
  EXPECT_EQ(duplicate.status, JournalStatus::Duplicate);
  EXPECT_FALSE(duplicate.diskProblem());
  EXPECT_NE(duplicate.detail.find("D-1"), std::string::npos) << duplicate.detail;

  // Modifications and cancellations name the order's id as often as they come.
  JournalRequest modify = insertRequest("D-1", kDec13 + 2, 3);
  // Modifications reuse the id freely; two identical ones are both recorded, giving three entries
  // in all.
  modify.operation = JournalOperation::Modify;
  EXPECT_TRUE(journal->recordRequest(modify).ok());
  EXPECT_TRUE(journal->recordRequest(modify).ok());

  const auto entries = loadAll(*journal);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, first);
  EXPECT_EQ(entries[0].request.fieldsJson, insertRequest("D-1").fieldsJson);
}

TEST_F(OrderJournalTest, CallerMistakesAreInvalidAndWriteNothing) {
  auto journal = open();
  // Unclosed JSON, an empty client order id on an insert, and empty fields are each refused as
  // Invalid, not as a disk problem.
  JournalRequest notJson = insertRequest("I-1");
  notJson.fieldsJson = R"({"qty":100)";
  JournalRequest noId = insertRequest("");
  JournalRequest emptyFields = insertRequest("I-3");
  emptyFields.fieldsJson.clear();
  for (const JournalRequest& request : {notJson, noId, emptyFields}) {
    const JournalResult result = journal->recordRequest(request);
    EXPECT_EQ(result.status, JournalStatus::Invalid) << request.fieldsJson;
    EXPECT_FALSE(result.diskProblem());
  }
  // An outcome for a key that was never issued is refused, and the detail names the key.
  const JournalResult orphan = journal->recordOutcome(12345, outcome(JournalState::Accepted, kDec13));
  EXPECT_EQ(orphan.status, JournalStatus::Invalid);
  EXPECT_NE(orphan.detail.find("12345"), std::string::npos) << orphan.detail;
  EXPECT_TRUE(loadAll(*journal).empty());
}

TEST_F(OrderJournalTest, DayAnswerCarriesRequestsAndOutcomesWithRealTypes) {
  auto journal = open();
  // 3723004 ms is 3600000 + 120000 + 3004, i.e. 01:02:03.004 after midnight UTC on the day.
  const std::int64_t key = record(*journal, insertRequest("J-1", kDec13 + 3723004, 42));  // 01:02:03.004
  JournalOutcome answered = outcome(JournalState::Accepted, kDec13 + 3723010);
  answered.orderId = "900001";
  answered.httpStatus = 201;
  answered.httpBody = R"({"order_id":"900001","state":"accepted"})";
  ASSERT_TRUE(journal->recordOutcome(key, answered).ok());
  JournalOutcome lost = outcome(JournalState::Unknown, kDec13 + 3724000);
  lost.errorId = 14;
  lost.errorMessage = "Req \"Timeout\"";
  lost.httpStatus = 504;
  // A body that is not JSON is kept and rendered as a JSON string rather than refused.
  lost.httpBody = "not json";
  ASSERT_TRUE(journal->recordOutcome(key, lost).ok());

  std::string json;
  ASSERT_TRUE(journal->day(*parseJournalDate("20261213"), json).ok());
  // Fields and a JSON http_body are embedded as objects, absent optionals are null, quotes in the
  // error message are escaped, times are UTC with milliseconds, and both outcomes appear in the
  // order recorded. The first request in a fresh file has journal id 1.
  EXPECT_EQ(
      json,
      R"({"date":"2026-12-13","requests":[{"journal_id":1,"operation":"insert","client_order_id":"J-1",)"
      R"("account":"DEMO001","target_order_id":null,"front_request_id":42,)"
      R"("received":"2026-12-13T01:02:03.004Z",)"
      R"("fields":{"client_order_id":"J-1","symbol":"600000","qty":100,"price":12.5},"outcomes":[)"
      R"({"time":"2026-12-13T01:02:03.010Z","state":"accepted","order_id":"900001","order_status":null,)"
      R"("error_id":null,"error_msg":null,"http_status":201,)"
      R"("http_body":{"order_id":"900001","state":"accepted"}},)"
      R"({"time":"2026-12-13T01:02:04.000Z","state":"unknown","order_id":null,"order_status":null,)"
      R"("error_id":14,"error_msg":"Req \"Timeout\"","http_status":504,"http_body":"not json"}]}]})");

  // A day with no requests still answers, with an empty array.
  ASSERT_TRUE(journal->day(*parseJournalDate("20261214"), json).ok());
  EXPECT_EQ(json, R"({"date":"2026-12-14","requests":[]})");
}

// The day is that of the request's receipt in UTC: the last millisecond of
// the day before and the first of the day after stay out; outcomes come
// with their request whatever day they came on.
TEST_F(OrderJournalTest, DayPicksRequestsReceivedThatUtcDay) {
  auto journal = open();
  // Milliseconds in one day.
  constexpr std::int64_t kDay = 86400000;
  // Journalled out of time order, as a clock step would make it.
  const std::int64_t lastOfDay = record(*journal, insertRequest("B-3", kDec13 + kDay - 1));
  record(*journal, insertRequest("B-1", kDec13 - 1));
  const std::int64_t firstOfDay = record(*journal, insertRequest("B-2", kDec13));
  record(*journal, insertRequest("B-4", kDec13 + kDay));
  ASSERT_TRUE(journal->recordOutcome(lastOfDay, outcome(JournalState::Accepted, kDec13 + kDay + 5)).ok());

  std::string json;
  ASSERT_TRUE(journal->day(*parseJournalDate("20261213"), json).ok());
  // The day lists requests by receipt time, not by key: firstOfDay comes before lastOfDay although
  // it was recorded later. The outcome from the next day is still shown with its request.
  EXPECT_EQ(journalIds(json), (std::vector<std::int64_t>{firstOfDay, lastOfDay}));
  EXPECT_NE(json.find(R"("time":"2026-12-14T00:00:00.005Z")"), std::string::npos) << json;
  ASSERT_TRUE(journal->day(*parseJournalDate("20261212"), json).ok());
  // The day before holds only B-1, received one millisecond before midnight.
  EXPECT_EQ(journalIds(json).size(), 1u);
}

TEST(JournalDateTest, ParsesRealDatesOnly) {
  const struct {
    const char* text;
    // Expected UTC midnight of the date in epoch milliseconds, or -1 where parsing must fail.
    std::int64_t startMillis;  // -1: refused
  } cases[] = {
      {"20261213", kDec13},
      {"20240229", 1709164800000},
      {"19700101", 0},
      {"99991231", 253402214400000},
      {"20230229", -1},  // not a leap year
      {"21000229", -1},  // nor is 2100
      {"20260431", -1},
      {"20261301", -1},
      {"20261200", -1},
      {"20260001", -1},
      {"19691231", -1},
      {"2026121", -1},
      {"202612130", -1},
      {"2026-12-", -1},
      {"+2026121", -1},
      {" 2026121", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = parseJournalDate(c.text);
    ASSERT_EQ(date.has_value(), c.startMillis >= 0);
    if (date) {
      EXPECT_EQ(date->startMillis(), c.startMillis);
    }
  }
  // text() gives the dashed form used as "date" in day() answers.
  EXPECT_EQ(parseJournalDate("20240229")->text(), "2024-02-29");
}

TEST(JournalSyncTest, ParsesBothSettings) {
  // Case does not matter; anything but the two known names, including empty, is refused.
  EXPECT_EQ(parseJournalSync("normal"), JournalSync::Normal);
  EXPECT_EQ(parseJournalSync("FULL"), JournalSync::Full);
  EXPECT_FALSE(parseJournalSync("off"));
  EXPECT_FALSE(parseJournalSync(""));
}

// A full disk made for real: SQLite's page cap. Each refused write leaves
// nothing behind, later writes keep being refused rather than pretending,
// and once there is room the refused id can be placed.
TEST_F(OrderJournalTest, FullDiskRefusesWithClearCauseAndLosesNothing) {
  std::vector<std::string> recorded;
  std::string refusedId;
  {
    OrderJournalSettings settings;
    // Caps the database at 16 pages, so requests carrying 600-character notes fill it after a few
    // writes; the loop stops at the first refusal.
    settings.maxPages = 16;
    auto journal = open(settings);
    for (int i = 0; i < 10000 && refusedId.empty(); ++i) {
      JournalRequest request = insertRequest("F-" + std::to_string(i));
      request.fieldsJson = R"({"note":")" + std::string(600, 'x') + R"("})";
      const JournalResult result = journal->recordRequest(request);
      if (result.ok()) {
        recorded.push_back(request.clientOrderId);
      } else {
        // The refusal names its cause and the file's path.
        EXPECT_EQ(result.status, JournalStatus::DiskFull) << result.detail;
        EXPECT_TRUE(result.diskProblem());
        EXPECT_NE(result.detail.find("disk is full"), std::string::npos) << result.detail;
        EXPECT_NE(result.detail.find(m_path), std::string::npos) << result.detail;
        refusedId = request.clientOrderId;
      }
    }
    ASSERT_FALSE(refusedId.empty());
    ASSERT_FALSE(recorded.empty());
    JournalRequest big = insertRequest("F-again");
    big.fieldsJson = R"({"note":")" + std::string(600, 'y') + R"("})";
    // A later write is still refused rather than appearing to succeed.
    EXPECT_EQ(journal->recordRequest(big).status, JournalStatus::DiskFull);
    // Exactly the accepted requests are present, so the refused write left nothing behind.
    EXPECT_EQ(clientOrderIds(loadAll(*journal)), recorded);
  }
  // Reopened with default settings, without the page cap; the refused id was never taken and can
  // now be inserted.
  auto roomy = open();
  EXPECT_EQ(clientOrderIds(loadAll(*roomy)), recorded);
  EXPECT_TRUE(roomy->recordRequest(insertRequest(refusedId)).ok());
}

// Writes beyond the process's file size limit fail as on a full or broken
// disk, and root cannot ignore the limit. SIGXFSZ is ignored, so write()
// fails with EFBIG instead of killing the process.
TEST_F(OrderJournalTest, FileSizeLimitRefusesWritesAndKeepsWhatWasJournalled) {
  std::string report;
  const int status = inChild(
      [&](int out) {
        JournalResult result;
        // Opened before the limit is set, so opening is not affected by it.
        auto journal = OrderJournal::open(m_path, {}, result);
        if (!journal) ::_exit(2);
        ::signal(SIGXFSZ, SIG_IGN);
        struct stat wal {};
        if (::stat((m_path + "-wal").c_str(), &wal) != 0) wal.st_size = 0;
        // Soft limit of the WAL's current size plus 64 KiB, or just 64 KiB if there is no WAL yet;
        // the hard limit stays infinite.
        const rlimit limit{static_cast<rlim_t>(wal.st_size) + 64 * 1024, RLIM_INFINITY};
        // Exit code 4 tells a failed setrlimit apart from open failure (2).
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        int recorded = 0;
        for (; recorded < 10000; ++recorded) {
          JournalRequest request = insertRequest("Z-" + std::to_string(recorded));
          request.fieldsJson = R"({"note":")" + std::string(600, 'x') + R"("})";
          result = journal->recordRequest(request);
          if (!result.ok()) break;
        }
        // Once refused, always refused while the disk stays as it is.
        const JournalResult again = journal->recordRequest(insertRequest("Z-again"));
        // Report layout: the count of recorded requests, then two digits for the two diskProblem
        // flags, then the detail. For example, 37 requests and two disk problems give "37\n11\n"
        // followed by the detail.
        writeAll(out, std::to_string(recorded) + "\n" + std::to_string(result.diskProblem()) +
                          std::to_string(again.diskProblem()) + "\n" + result.detail);
        ::_exit(0);
      },
      report);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  const std::size_t firstLine = report.find('\n');
  const std::size_t secondLine = report.find('\n', firstLine + 1);
  ASSERT_NE(secondLine, std::string::npos) << report;
  const int recorded = std::stoi(report.substr(0, firstLine));
  EXPECT_GT(recorded, 0);
  EXPECT_LT(recorded, 10000);
  // Both the first refusal and the retry after it must count as disk problems.
  EXPECT_EQ(report.substr(firstLine + 1, 2), "11") << report;
  const std::string detail = report.substr(secondLine + 1);
  EXPECT_NE(detail.find("cannot be written"), std::string::npos) << detail;
  EXPECT_NE(detail.find("File too large"), std::string::npos) << detail;

  // Reopened in the parent, which has no size limit, the journal holds every request acknowledged
  // before the refusal and nothing after it.
  auto journal = open();
  const auto ids = clientOrderIds(loadAll(*journal));
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(recorded));
  EXPECT_EQ(ids.back(), "Z-" + std::to_string(recorded - 1));
}

TEST_F(OrderJournalTest, UnusablePathsAreRefusedWithTheirCause) {
  // A plain file of 8192 bytes that SQLite cannot read as a database.
  m_dir.write("not-a-database", std::string(8192, 'n'));
  const struct {
    std::string path;
    JournalStatus status;
    const char* cause;
  } cases[] = {
      {m_dir.file("missing/orders.db"), JournalStatus::NotWritable, "cannot be opened or created"},
      {m_dir.path(), JournalStatus::NotWritable, "cannot be opened or created"},
      {m_dir.file("not-a-database"), JournalStatus::Unreadable, "not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    JournalResult result;
    EXPECT_EQ(OrderJournal::open(c.path, {}, result), nullptr);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.diskProblem());
    EXPECT_NE(result.detail.find(c.cause), std::string::npos) << result.detail;
    EXPECT_NE(result.detail.find(c.path), std::string::npos) << result.detail;
  }
  // The refused file is left byte for byte as it was.
  EXPECT_EQ(m_dir.read("not-a-database"), std::string(8192, 'n'));
}

// SQLite would go on writing to a deleted file that nobody will read again.
TEST_F(OrderJournalTest, DeletedFileRefusesWrites) {
  auto journal = open();
  const std::int64_t key = record(*journal, insertRequest("V-1"));
  // Once the file is unlinked, both request and outcome writes are refused instead of going to a
  // file that no longer has a name.
  ASSERT_EQ(::unlink(m_path.c_str()), 0);
  const JournalResult request = journal->recordRequest(insertRequest("V-2"));
  EXPECT_EQ(request.status, JournalStatus::NotWritable);
  EXPECT_NE(request.detail.find("deleted or replaced"), std::string::npos) << request.detail;
  EXPECT_EQ(journal->recordOutcome(key, outcome(JournalState::Accepted, kDec13)).status,
            JournalStatus::NotWritable);
}

TEST_F(OrderJournalTest, ForeignDatabasesAreLeftUntouched) {
  const struct {
    const char* name;
    const char* setup;
    JournalStatus status;
    const char* cause;
  } cases[] = {
      {"newer", nullptr, JournalStatus::NewerSchema, "schema version 2"},
      {"other", "CREATE TABLE customers (name TEXT)", JournalStatus::Unreadable,
       "another program's database"},
      {"tagged", "PRAGMA application_id = 7", JournalStatus::Unreadable, "another program's database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.file(std::string(c.name) + ".db");
    // A null setup means the file is first created as a genuine journal.
    if (c.setup == nullptr) {
      JournalResult result;
      ASSERT_NE(OrderJournal::open(path, {}, result), nullptr) << result.detail;
    }
    {
      SqliteConnection db;
      ASSERT_EQ(db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
      ASSERT_EQ(db.exec(c.setup != nullptr ? c.setup : "PRAGMA user_version = 2"), SQLITE_OK);
    }
    JournalResult result;
    EXPECT_EQ(OrderJournal::open(path, {}, result), nullptr);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.detail.find(c.cause), std::string::npos) << result.detail;

    SqliteConnection db;
    ASSERT_EQ(db.open(path, SQLITE_OPEN_READONLY), SQLITE_OK);
    std::string mode;
    ASSERT_EQ(db.queryText("PRAGMA journal_mode", mode), SQLITE_OK);
    // The refused files keep their journal mode: the genuine journal stays in WAL mode, and the
    // foreign ones stay in SQLite's default delete mode, so open() did not switch them before
    // refusing.
    EXPECT_EQ(mode, c.setup == nullptr ? "wal" : "delete");
  }
}

// Operators read the journal with the sqlite3 tool while the gateway runs.
TEST_F(OrderJournalTest, SqliteToolReadsTheRunningJournal) {
  if (::access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "the sqlite3 tool is not installed";
  auto journal = open();
  const std::int64_t key = record(*journal, insertRequest("S-1", kDec13 + 3723004, 42));
  JournalOutcome accepted = outcome(JournalState::Accepted, kDec13 + 3723010);
  accepted.orderId = "900001";
  ASSERT_TRUE(journal->recordOutcome(key, accepted).ok());

  // Reads through the tool's own connection while the journal is open. The row shows that the
  // received and outcome times are stored as ISO text, that fields are stored as JSON json_extract
  // can read, and that outcomes link to requests by request id.
  const std::string command =
      "/usr/bin/sqlite3 -readonly -separator '|' '" + m_path +
      "' \"SELECT r.client_order_id, r.operation, r.received_at, json_extract(r.fields, '$.qty'),"
      " o.state, o.order_id, o.time_at FROM requests r JOIN outcomes o ON o.request = r.id\" 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output, "S-1|insert|2026-12-13T01:02:03.004Z|100|accepted|900001|2026-12-13T01:02:03.010Z\n");
  // The tool's reading did not disturb the writer.
  EXPECT_TRUE(journal->recordRequest(insertRequest("S-2")).ok());
}

// Checkpoints run off the writer's thread, and the WAL stays bounded even
// under a stream of writes that never gives them a quiet moment to finish.
TEST_F(OrderJournalTest, WalStaysBoundedUnderSustainedWrites) {
  auto journal = open();
  const std::string wal = m_path + "-wal";
  const auto walBytes = [&] {
    struct stat status {};
    return ::stat(wal.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1LL;
  };
  // A frame is a 4096-byte page and its 24-byte header; a request writes a
  // few. Three times the writer's threshold, unbounded, would be far above.
  constexpr long long kFrameBytes = 4120;
  // The upper limit allows kWriterFrames frames plus a 200-frame margin.
  constexpr long long kBound = (JournalCheckpointer::kWriterFrames + 200) * kFrameBytes;
  long long largest = 0;
  for (int i = 0; i < JournalCheckpointer::kWriterFrames; ++i) {
    record(*journal, insertRequest("W-" + std::to_string(i)));
    largest = std::max(largest, walBytes());
  }
  // The WAL must have grown past kFrames frames, so checkpointing did not simply keep it tiny, yet
  // never beyond the limit above.
  EXPECT_GT(largest, JournalCheckpointer::kFrames * kFrameBytes);
  EXPECT_LT(largest, kBound);
  // Polls for up to 1000 × 10 ms, i.e. 10 seconds, for a checkpoint counted by the journal.
  for (int waited = 0; journal->checkpoints() == 0 && waited < 1000; ++waited) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_GE(journal->checkpoints(), 1u);
  // Every request written during the checkpointing is still there.
  EXPECT_EQ(loadAll(*journal).size(), static_cast<std::size_t>(JournalCheckpointer::kWriterFrames));
}

// HTTP workers record requests while the trading client's thread records
// outcomes and an operator reads the day: nothing is lost or torn.
TEST_F(OrderJournalTest, ConcurrentWritersAndReaders) {
  auto journal = open();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 150;
  // The reader runs day() and load() in a loop until all writers are done, and counts every failed
  // call.
  std::atomic<bool> writing{true};
  std::atomic<int> readFailures{0};
  std::thread reader([&] {
    std::string json;
    while (writing.load()) {
      if (!journal->day(*parseJournalDate("20261213"), json).ok()) ++readFailures;
      if (!journal->load([](const JournalEntry&) {}).ok()) ++readFailures;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const JournalResult placed = journal->recordRequest(
            insertRequest("C-" + std::to_string(t) + "-" + std::to_string(i), kDec13 + i));
        // ASSERT inside a thread's lambda only returns from that lambda; the counts checked after
        // joining catch any writer that stopped early.
        ASSERT_TRUE(placed.ok()) << placed.detail;
        ASSERT_TRUE(journal->recordOutcome(placed.key, outcome(JournalState::Accepted, kDec13 + i)).ok());
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(readFailures.load(), 0);
  const auto entries = loadAll(*journal);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (const JournalEntry& entry : entries) EXPECT_TRUE(entry.latest) << entry.request.clientOrderId;
  std::string json;
  ASSERT_TRUE(journal->day(*parseJournalDate("20261213"), json).ok());
  // All 600 requests were received within 150 ms of kDec13, so they all fall on that one day.
  EXPECT_EQ(journalIds(json).size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace Veko::Gateway
