#pragma once
// The order journal: every order request of the operator API, written to an
// SQLite database before it is sent, then each answer and state change as
// it comes. After a restart it is what tells the gateway which client order
// ids were ever used, so that a retry is never sent twice.
//
// The database is in WAL mode and readable at any time with the sqlite3
// tool: table requests, one row per request, and table outcomes, one row per
// answer or state change (their columns are the fields of JournalRequest and
// JournalOutcome; the README describes them for operators).
//
// A request with no outcome yet was journalled and perhaps sent, perhaps
// not: the process may have died in between.
//
// Threads: every operation may be called from any thread. Writes go through
// one connection under one mutex; load() and day() read through a second
// connection, so a long audit query does not hold up orders; checkpoints
// run on a thread of their own (JournalCheckpointer).

#include "RestAPI/JournalCheckpointer.h"
#include "RestAPI/JournalDate.h"
#include "RestAPI/SqliteConnection.h"
#include "RestAPI/SqliteStatement.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Veko::Gateway {

enum class JournalOperation { Insert, Modify, Cancel };
enum class JournalState { Accepted, Rejected, Unknown };

// What a recorded write survives once it returns.
//   Normal: a crash of the process (kill -9 included): the write is in the
//           WAL file, in the kernel's cache. A power loss or kernel crash
//           may lose the last writes (the WAL is synced at checkpoints).
//   Full:   a power loss too: the WAL is synced (fsync) at every write,
//           which costs the disk's flush latency on each order.
enum class JournalSync { Normal, Full };

std::string_view journalOperationName(JournalOperation operation);
std::string_view journalStateName(JournalState state);
// "normal" or "full", in any case; anything else is empty.
std::optional<JournalSync> parseJournalSync(std::string_view text);

// A row of table requests; its id is the journal key. Column names in
// brackets.
struct JournalRequest {
  JournalOperation operation = JournalOperation::Insert;  // [operation]
  // [client_order_id] Insert: the new order's, unique among inserts.
  // Modify/cancel: that of the order acted on; empty (NULL) when it has none.
  std::string clientOrderId;
  std::string account;  // [account]
  // [target_order_id] Modify/cancel: the front's id of the order acted on.
  std::optional<std::string> targetOrderId;
  // [fields] The request as the API canonicalised it: a JSON value, the
  // journal refuses anything else.
  std::string fieldsJson;
  // [front_request_id] The request id it went out under.
  std::int64_t frontRequestId = 0;
  // [received_ms] Kept to the millisecond; [received_at] is the same as text.
  std::chrono::system_clock::time_point received;
};

// A row of table outcomes: an answer or state change of a request.
struct JournalOutcome {
  // [time_ms] Kept to the millisecond; [time_at] is the same as text.
  std::chrono::system_clock::time_point time;
  JournalState state = JournalState::Unknown;  // [state]
  // [order_id] The front's, when known.
  std::optional<std::string> orderId;
  // [order_status] The order's status as the API shows it, when the change
  // is one of the order's (filled, cancelled...).
  std::optional<std::string> orderStatus;
  // [error_id], [error_msg] The front's or the API's error, if any.
  std::optional<std::int64_t> errorId;
  std::optional<std::string> errorMessage;
  // [http_status], [http_body] What the API answered the client, if it did.
  std::optional<std::int64_t> httpStatus;
  std::optional<std::string> httpBody;
};

struct JournalEntry {
  std::int64_t key = 0;
  JournalRequest request;
  // The last outcome recorded; empty when none was.
  std::optional<JournalOutcome> latest;
};

enum class JournalStatus {
  Ok,
  Duplicate,    // an insert with a client order id already journalled
  Invalid,      // the caller's mistake: fields not JSON, unknown request key
  DiskFull,     // the disk (or the journal's page cap) is full
  NotWritable,  // the file cannot be opened, written, or has vanished
  Unreadable,   // the file is not an order journal, or is damaged
  NewerSchema,  // written by a newer gateway; this one does not touch it
  Failed,       // anything else (another program holding a lock, say)
};

struct JournalResult {
  JournalStatus status = JournalStatus::Ok;
  // For a person: the cause in plain words, SQLite's own text and the file.
  std::string detail;
  // SQLite's extended result code, 0 when the failure is not SQLite's.
  int sqliteCode = 0;
  // recordRequest: the journal key of the new request.
  std::int64_t key = 0;

  bool ok() const { return status == JournalStatus::Ok; }
  // The journal cannot be relied on for writes: new orders are refused
  // with 503 and `detail`.
  bool diskProblem() const {
    return status == JournalStatus::DiskFull || status == JournalStatus::NotWritable ||
           status == JournalStatus::Unreadable;
  }
};

struct OrderJournalSettings {
  JournalSync sync = JournalSync::Normal;
  // A cap on the database's size in pages (of 4096 bytes); 0 is none but
  // the disk's. A journal at its cap refuses writes as a full disk does.
  std::int64_t maxPages = 0;
  // How long a write waits for another program's lock on the file.
  std::chrono::milliseconds busyTimeout{2000};
};

class OrderJournal {
 public:
  // The schema version this gateway writes (PRAGMA user_version).
  static constexpr std::int64_t kSchemaVersion = 1;

  // Opens the journal at `path`, creating the file and its tables when
  // there is none. Null, with `result` saying why, when it cannot be used.
  static std::unique_ptr<OrderJournal> open(const std::string& path, const OrderJournalSettings& settings,
                                            JournalResult& result);
  ~OrderJournal();
  OrderJournal(const OrderJournal&) = delete;
  OrderJournal& operator=(const OrderJournal&) = delete;

  const std::string& path() const { return m_path; }
  // WAL checkpoints run so far (metrics).
  std::uint64_t checkpoints() const { return m_checkpointer.runs(); }

  // Durable (as the sync setting says) when it returns Ok, with the new
  // request's key in the result. An insert whose client order id is already
  // journalled is Duplicate and changes nothing.
  JournalResult recordRequest(const JournalRequest& request);
  // Appends an answer or state change to the request of journal key `key`.
  JournalResult recordOutcome(std::int64_t key, const JournalOutcome& outcome);

  // Every journalled request with its latest outcome, in journal order,
  // handed to `each` a batch at a time: on the caller's thread, with no
  // lock of the journal held (it may record). Requests journalled while it
  // runs may or may not be included.
  JournalResult load(const std::function<void(const JournalEntry&)>& each);

  // The requests received on `date` (UTC) with all their outcomes, oldest
  // first, as the JSON object `GET /journal` answers:
  //   {"date":"2026-12-13","requests":[{"journal_id":1,"operation":"insert",
  //     "client_order_id":"A-1","account":"...","target_order_id":null,
  //     "front_request_id":7,"received":"2026-12-13T01:04:46.123Z",
  //     "fields":{...},"outcomes":[{"time":"...","state":"accepted",
  //     "order_id":"123","order_status":null,"error_id":null,
  //     "error_msg":null,"http_status":201,"http_body":{...}}]}]}
  // Stored JSON is carried as JSON; a text that is not JSON as a string.
  JournalResult day(const JournalDate& date, std::string& json);

 private:
  OrderJournal(std::string path, std::chrono::milliseconds busyTimeout);

  JournalResult openWriter(const OrderJournalSettings& settings);
  JournalResult openReader();
  JournalResult startCheckpointer();
  JournalResult createSchema();
  // `osError`: errno right after the failed call, when the caller has it.
  JournalResult failure(SqliteConnection& connection, int code, std::string_view doing,
                        int osError = 0) const;
  JournalResult checkStillThere();

  const std::string m_path;
  const std::chrono::milliseconds m_busyTimeout;

  // Declared before the statements, which must be finalised first.
  std::mutex m_writeMutex;
  SqliteConnection m_writer;
  SqliteStatement m_insertRequest;
  SqliteStatement m_insertOutcome;

  std::mutex m_readMutex;
  SqliteConnection m_reader;
  SqliteStatement m_loadBatch;
  SqliteStatement m_dayRows;

  // Last, so that its thread stops before the connections close.
  JournalCheckpointer m_checkpointer;
};

}  // namespace Veko::Gateway
