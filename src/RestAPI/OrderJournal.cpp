/*
 * Keeps a SQLite file of order requests and, for each, a growing list of outcomes, and reads it
 * back either whole, for bringing the ids back at start, or as one day for the operator. open()
 * runs three steps in order: a read-write connection checks the file, sets it up and creates the
 * tables; a read-only connection prepares the two queries; then the checkpointer starts. All
 * writes go through the writer connection under m_writeMutex, and all reads go through the reader
 * connection under m_readMutex. Outcomes are only ever added, and the latest one for a request is
 * the one with the highest id. Every SQLite failure becomes a JournalResult whose detail names the
 * file, the cause and what was being done.
 */
#include "RestAPI/OrderJournal.h"

#include "RestAPI/JsonWriter.h"
#include "common/Clock.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace Veko::Gateway {

namespace {

// PRAGMA application_id: marks the file as an order journal ("VKOJ"), so
// that another program's database is never taken for one.
constexpr std::int64_t kApplicationId = 0x564B4F4A;

// Requests handed to load()'s callback per read transaction.
constexpr std::int64_t kLoadBatch = 4096;

// Turns an integer millisecond column into UTC text for a virtual generated column. Dividing by
// 1000.0 keeps the fraction, so %f shows the milliseconds: 1500 becomes
// "1970-01-01T00:00:01.500Z". received_at and time_at are computed on read and are never bound.
#define JOURNAL_TIME_TEXT(column) "strftime('%Y-%m-%dT%H:%M:%fZ', " column " / 1000.0, 'unixepoch')"

// Version 1. A later version migrates from this one in createSchema's
// transaction and raises user_version.
constexpr const char* kSchema =
    "CREATE TABLE requests ("
    " id INTEGER PRIMARY KEY,"
    " operation TEXT NOT NULL CHECK (operation IN ('insert', 'modify', 'cancel')),"
    " client_order_id TEXT"
    "  CHECK (operation <> 'insert' OR (client_order_id IS NOT NULL AND client_order_id <> '')),"
    " account TEXT NOT NULL,"
    " target_order_id TEXT,"
    " fields TEXT NOT NULL CHECK (json_valid(fields)),"
    " front_request_id INTEGER NOT NULL,"
    " received_ms INTEGER NOT NULL,"
    " received_at TEXT GENERATED ALWAYS AS (" JOURNAL_TIME_TEXT("received_ms") ") VIRTUAL);"
    // An id is placed at most once, ever; modifications and cancellations
    // name an order that already has one.
    "CREATE UNIQUE INDEX requests_insert_client_order_id ON requests (client_order_id)"
    " WHERE operation = 'insert';"
    "CREATE INDEX requests_received ON requests (received_ms);"
    "CREATE TABLE outcomes ("
    " id INTEGER PRIMARY KEY,"
    " request INTEGER NOT NULL REFERENCES requests (id),"
    " time_ms INTEGER NOT NULL,"
    " time_at TEXT GENERATED ALWAYS AS (" JOURNAL_TIME_TEXT("time_ms") ") VIRTUAL,"
    " state TEXT NOT NULL CHECK (state IN ('accepted', 'rejected', 'unknown')),"
    " order_id TEXT,"
    " order_status TEXT,"
    " error_id INTEGER,"
    " error_msg TEXT,"
    " http_status INTEGER,"
    " http_body TEXT);"
    // Both the latest outcome of a request (load) and all of them (day).
    "CREATE INDEX outcomes_request ON outcomes (request);";

// The parameter numbers match the bind calls in recordRequest. received_at is left out because
// SQLite computes it.
constexpr const char* kInsertRequest =
    "INSERT INTO requests (operation, client_order_id, account, target_order_id, fields, front_request_id,"
    " received_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// Each outcome is a new row. An earlier outcome of the same request is kept, so the day view shows
// the whole history.
constexpr const char* kInsertOutcome =
    "INSERT INTO outcomes (request, time_ms, state, order_id, order_status, error_id, error_msg, http_status,"
    " http_body) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// Columns 0-7 the request, 8-15 an outcome (NULL when there is none).
#define JOURNAL_ROW_COLUMNS                                                                                 \
  "r.id, r.operation, r.client_order_id, r.account, r.target_order_id, r.fields, r.front_request_id,"       \
  " r.received_ms, o.time_ms, o.state, o.order_id, o.order_status, o.error_id, o.error_msg, o.http_status," \
  " o.http_body"

// Pages by key: ?1 is the last id already handed out, so each batch starts where the last one
// ended. The subquery picks the outcome with the highest id, which is the latest recorded. The
// LEFT JOIN still returns requests that have no outcome, with columns 8-15 NULL. Example: ?1 = 0
// returns ids 1 to 4096, and the next batch uses ?1 = 4096.
constexpr const char* kLoadBatchQuery =
    "SELECT " JOURNAL_ROW_COLUMNS
    " FROM requests AS r"
    " LEFT JOIN outcomes AS o ON o.id = (SELECT max(id) FROM outcomes WHERE request = r.id)"
    " WHERE r.id > ?1 ORDER BY r.id LIMIT ?2";

// Columns 16 and 17 say whether the stored texts are JSON.
constexpr const char* kDayQuery = "SELECT " JOURNAL_ROW_COLUMNS
                                  ", json_valid(r.fields), json_valid(o.http_body)"
                                  " FROM requests AS r"
                                  " LEFT JOIN outcomes AS o ON o.request = r.id"
                                  " WHERE r.received_ms >= ?1 AND r.received_ms < ?2"
                                  " ORDER BY r.received_ms, r.id, o.id";

// A name's position is its enum value in both directions: enumNamed casts the index to the enum,
// and journalOperationName and journalStateName index by it. The names must also match the CHECK
// lists in kSchema.
constexpr std::string_view kOperationNames[] = {"insert", "modify", "cancel"};
constexpr std::string_view kStateNames[] = {"accepted", "rejected", "unknown"};

// A linear search that is case sensitive. "Insert" or an unknown state gives nullopt, which
// readEntry reports as a file this code does not understand.
template <typename Enum, std::size_t N>
std::optional<Enum> enumNamed(const std::string_view (&names)[N], std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// floor rounds toward earlier times, not toward zero, so a time 1.5 ms before the epoch becomes -2
// and not -1.
std::int64_t toMillis(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// The inverse of toMillis. Anything finer than a millisecond was already dropped when the value
// was stored.
std::chrono::system_clock::time_point fromMillis(std::int64_t millis) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::milliseconds(millis)));
}

// errno values that can only come from the failing write itself: SQLite
// does not always keep the reason (sqlite3_system_errno is then 0), and
// errno after a step may also hold a harmless ENOENT of a probe.
bool diskErrno(int error) {
  // Only these values are taken from errno; any other value, such as a probe's ENOENT, is ignored.
  return error == ENOSPC || error == EFBIG || error == EDQUOT || error == EIO || error == EROFS;
}

// A default JournalResult is the success value. recordRequest adds its key to this value and
// returns it.
JournalResult okResult() {
  return {};
}

// Used for values the journal refused; there is no SQLite code to report.
JournalResult invalid(std::string detail) {
  JournalResult result;
  result.status = JournalStatus::Invalid;
  result.detail = std::move(detail);
  return result;
}

// The columns of JOURNAL_ROW_COLUMNS as an entry; false when the stored
// names are not ours (a hand-edited file).
bool readEntry(const SqliteStatement& row, JournalEntry& entry) {
  // The key is set before anything can fail, so load's error message can name the offending row.
  entry.key = row.integer(0);
  const auto operation = enumNamed<JournalOperation>(kOperationNames, row.text(1));
  if (!operation) return false;
  entry.request.operation = *operation;
  entry.request.clientOrderId = std::string(row.text(2));
  entry.request.account = std::string(row.text(3));
  entry.request.targetOrderId = row.optionalText(4);
  entry.request.fieldsJson = std::string(row.text(5));
  entry.request.frontRequestId = row.integer(6);
  entry.request.received = fromMillis(row.integer(7));
  // Clears any outcome the entry held before, so an entry whose request has no outcome ends up
  // with none.
  entry.latest.reset();
  // outcomes.state is NOT NULL, so a NULL in column 9 can only mean the LEFT JOIN found no
  // outcome.
  if (row.isNull(9)) return true;
  const auto state = enumNamed<JournalState>(kStateNames, row.text(9));
  if (!state) return false;
  JournalOutcome& outcome = entry.latest.emplace();
  outcome.time = fromMillis(row.integer(8));
  outcome.state = *state;
  outcome.orderId = row.optionalText(10);
  outcome.orderStatus = row.optionalText(11);
  outcome.errorId = row.optionalInteger(12);
  outcome.errorMessage = row.optionalText(13);
  outcome.httpStatus = row.optionalInteger(14);
  outcome.httpBody = row.optionalText(15);
  return true;
}

// SQL NULL becomes JSON null, so every key is present in every object.
void writeOptionalText(JsonWriter& json, const SqliteStatement& row, int column) {
  if (row.isNull(column)) {
    json.null();
  } else {
    json.string(row.text(column));
  }
}

void writeOptionalInteger(JsonWriter& json, const SqliteStatement& row, int column) {
  if (row.isNull(column)) {
    json.null();
  } else {
    json.integer(row.integer(column));
  }
}

// A stored JSON text as JSON when SQLite finds it well formed (the request
// fields always are: the schema checks them); otherwise as a string, so that
// the answer stays JSON whatever the file holds.
void writeStoredJson(JsonWriter& json, const SqliteStatement& row, int column, int validColumn) {
  // The NULL check comes first because json_valid(NULL) is NULL and not 0.
  if (row.isNull(column)) {
    json.null();
  } else if (row.integer(validColumn) == 1) {
    json.raw(row.text(column));
  } else {
    json.string(row.text(column));
  }
}

}  // namespace

std::string_view journalOperationName(JournalOperation operation) {
  return kOperationNames[static_cast<std::size_t>(operation)];
}

std::string_view journalStateName(JournalState state) {
  return kStateNames[static_cast<std::size_t>(state)];
}

// Not case sensitive: "FULL", "Full" and "full" all give Full. Any other text gives nullopt.
std::optional<JournalSync> parseJournalSync(std::string_view text) {
  std::string lower;
  for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "normal") return JournalSync::Normal;
  if (lower == "full") return JournalSync::Full;
  return std::nullopt;
}

OrderJournal::OrderJournal(std::string path, std::chrono::milliseconds busyTimeout)
    : m_path(std::move(path)), m_busyTimeout(busyTimeout) {}

OrderJournal::~OrderJournal() = default;

// Each step runs only if the one before succeeded, and on any failure the journal is destroyed, so
// the caller gets null together with the result. The writer goes first because it creates the file
// and the tables: a read-only open of a missing file fails, and the reader's queries need the
// tables to exist.
std::unique_ptr<OrderJournal> OrderJournal::open(const std::string& path,
                                                 const OrderJournalSettings& settings,
                                                 JournalResult& result) {
  std::unique_ptr<OrderJournal> journal(new OrderJournal(path, settings.busyTimeout));
  result = journal->openWriter(settings);
  if (result.ok()) result = journal->openReader();
  if (result.ok()) result = journal->startCheckpointer();
  if (!result.ok()) journal.reset();
  return journal;
}

// Masking with 0xFF reduces an extended code to its primary code. For example, SQLITE_IOERR_WRITE
// (778) gives SQLITE_IOERR (10), which means NotWritable. The detail then reads, for example,
// "order journal j.db: the disk is full when recording a request (database or disk is full: No
// space left on device)".
JournalResult OrderJournal::failure(SqliteConnection& connection, int code, std::string_view doing,
                                    int osError) const {
  JournalResult result;
  result.sqliteCode = code;
  const char* cause;
  switch (code & 0xFF) {
    case SQLITE_FULL:
      result.status = JournalStatus::DiskFull;
      cause = "the disk is full";
      break;
    case SQLITE_CANTOPEN:
      result.status = JournalStatus::NotWritable;
      cause = "the file cannot be opened or created";
      break;
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_PERM:
      result.status = JournalStatus::NotWritable;
      cause = "the file cannot be written";
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      result.status = JournalStatus::Unreadable;
      cause = "the file is damaged or is not a database";
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      result.status = JournalStatus::Failed;
      cause = "another program holds a lock on the file";
      break;
    case SQLITE_CONSTRAINT:
      result.status = JournalStatus::Invalid;
      cause = "the journal refused the values";
      break;
    default:
      result.status = JournalStatus::Failed;
      cause = "the database failed";
      break;
  }
  result.detail = "order journal " + m_path + ": " + cause + " when " + std::string(doing) + " (" +
                  connection.errorText();
  // The operating system's reason says more than "disk I/O error". Only
  // asked for failures of a system call: for the others it may be stale.
  const int primary = code & 0xFF;
  // osError is used only when SQLite kept no reason of its own, and only if it is one of the disk
  // errors.
  int systemError = 0;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL) {
    if (connection.isOpen()) systemError = sqlite3_system_errno(connection.handle());
    if (systemError == 0 && diskErrno(osError)) systemError = osError;
  }
  if (systemError != 0) {
    result.detail += ": ";
    result.detail += std::strerror(systemError);
  }
  result.detail += ")";
  return result;
}

JournalResult OrderJournal::openWriter(const OrderJournalSettings& settings) {
  // CREATE makes a missing file. The file stays empty until the first write, so the header reads
  // below return zeros for it.
  int rc = m_writer.open(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (rc != SQLITE_OK) return failure(m_writer, rc, "opening it");
  sqlite3_busy_timeout(m_writer.handle(), static_cast<int>(m_busyTimeout.count()));

  // Reading the header is the first access to the file: a file that is not
  // a database fails here, before anything is written to it.
  std::int64_t applicationId = 0;
  std::int64_t version = 0;
  std::int64_t objects = 0;
  // For a new or empty file all three values are 0.
  rc = m_writer.queryInt("PRAGMA application_id", applicationId);
  if (rc == SQLITE_OK) rc = m_writer.queryInt("PRAGMA user_version", version);
  if (rc == SQLITE_OK) rc = m_writer.queryInt("SELECT count(*) FROM sqlite_schema", objects);
  if (rc != SQLITE_OK) return failure(m_writer, rc, "reading it");
  if (version > kSchemaVersion) {
    JournalResult result;
    result.status = JournalStatus::NewerSchema;
    result.detail = "order journal " + m_path + ": written by a newer gateway (schema version " +
                    std::to_string(version) + "; this one knows up to " + std::to_string(kSchemaVersion) +
                    "); it is left untouched";
    return result;
  }
  // The file is accepted when it carries our id, or when its id is 0 and it holds no objects,
  // which is a new file. A file with id 0 and one table of its own is refused.
  if (applicationId != kApplicationId && (applicationId != 0 || objects != 0)) {
    JournalResult result;
    result.status = JournalStatus::Unreadable;
    result.detail =
        "order journal " + m_path + ": the file is another program's database, not an order journal";
    return result;
  }

  std::string mode;
  rc = m_writer.queryText("PRAGMA journal_mode = WAL", mode);
  if (rc != SQLITE_OK) return failure(m_writer, rc, "switching it to WAL mode");
  if (mode != "wal") {
    JournalResult result;
    result.status = JournalStatus::NotWritable;
    result.detail =
        "order journal " + m_path + ": the file system does not support WAL mode (journal mode " + mode + ")";
    return result;
  }
  // In WAL mode, FULL syncs the log at every commit. NORMAL syncs only at checkpoints, so a power
  // loss can lose the latest commits, though the file stays consistent.
  rc = m_writer.exec(settings.sync == JournalSync::Full ? "PRAGMA synchronous = FULL"
                                                        : "PRAGMA synchronous = NORMAL");
  // Foreign keys are enforced per connection. recordOutcome needs this to get
  // SQLITE_CONSTRAINT_FOREIGNKEY for an unknown key.
  if (rc == SQLITE_OK) rc = m_writer.exec("PRAGMA foreign_keys = ON");
  if (rc == SQLITE_OK && settings.maxPages > 0) {
    std::int64_t pages = 0;
    rc = m_writer.queryInt(("PRAGMA max_page_count = " + std::to_string(settings.maxPages)).c_str(), pages);
  }
  if (rc != SQLITE_OK) return failure(m_writer, rc, "setting it up");
  // After each commit on the writer, SQLite calls the hook with the checkpointer as its context.
  sqlite3_wal_hook(m_writer.handle(), &JournalCheckpointer::walHook, &m_checkpointer);

  // Version 0, a new file, also takes this path. createSchema checks the version again under its
  // lock.
  if (version < kSchemaVersion) {
    JournalResult created = createSchema();
    if (!created.ok()) return created;
  }

  // The statements name the tables, so they can only be prepared after createSchema.
  rc = m_insertRequest.prepare(m_writer.handle(), kInsertRequest);
  if (rc == SQLITE_OK) rc = m_insertOutcome.prepare(m_writer.handle(), kInsertOutcome);
  if (rc != SQLITE_OK) return failure(m_writer, rc, "preparing its statements");
  return okResult();
}

JournalResult OrderJournal::createSchema() {
  // IMMEDIATE takes the write lock at once: of two gateways starting on one
  // new file, the second waits and then finds the tables made.
  int rc = m_writer.exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return failure(m_writer, rc, "creating its tables");
  std::int64_t version = 0;
  // Read again inside the transaction: another gateway may have created the tables while this one
  // waited. In that case nothing is created and the COMMIT ends an empty transaction.
  rc = m_writer.queryInt("PRAGMA user_version", version);
  if (rc == SQLITE_OK && version == 0) {
    rc = m_writer.exec(kSchema);
    // The application id and version are set in the same transaction as the tables, so a crash
    // leaves the file with either all of them or none.
    const std::string stamp = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (rc == SQLITE_OK) rc = m_writer.exec(stamp.c_str());
  }
  if (rc == SQLITE_OK) rc = m_writer.exec("COMMIT");
  if (rc != SQLITE_OK) {
    JournalResult result = failure(m_writer, rc, "creating its tables");
    // The error is read before the rollback, so the detail describes the failing statement and not
    // the rollback.
    m_writer.rollbackOpenTransaction();
    return result;
  }
  return okResult();
}

JournalResult OrderJournal::openReader() {
  // A separate connection, so reads run under m_readMutex and never wait on m_writeMutex. It gets
  // the same busy timeout as the writer.
  int rc = m_reader.open(m_path, SQLITE_OPEN_READONLY);
  if (rc != SQLITE_OK) return failure(m_reader, rc, "opening it for reading");
  sqlite3_busy_timeout(m_reader.handle(), static_cast<int>(m_busyTimeout.count()));
  rc = m_loadBatch.prepare(m_reader.handle(), kLoadBatchQuery);
  if (rc == SQLITE_OK) rc = m_dayRows.prepare(m_reader.handle(), kDayQuery);
  if (rc != SQLITE_OK) return failure(m_reader, rc, "preparing its queries");
  return okResult();
}

// The checkpointer opens the path with its own handle; if it cannot, the journal is reported as
// NotWritable.
JournalResult OrderJournal::startCheckpointer() {
  const int rc = m_checkpointer.start(m_path);
  if (rc == SQLITE_OK) return okResult();
  JournalResult result;
  result.status = JournalStatus::NotWritable;
  result.sqliteCode = rc;
  result.detail = "order journal " + m_path + ": the file cannot be opened for checkpoints (" +
                  m_checkpointer.errorText() + ")";
  return result;
}

JournalResult OrderJournal::checkStillThere() {
  // Runs under the write mutex before each write. A file that was deleted or replaced would
  // otherwise take writes that no later reader finds.
  if (!m_writer.fileHasMoved()) return okResult();
  JournalResult result;
  result.status = JournalStatus::NotWritable;
  result.detail =
      "order journal " + m_path +
      ": the file was deleted or replaced after the gateway opened it; what is written now would be lost";
  return result;
}

JournalResult OrderJournal::recordRequest(const JournalRequest& request) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  JournalResult result = checkStillThere();
  if (!result.ok()) return result;

  const auto use = m_insertRequest.use();
  m_insertRequest.bind(1, journalOperationName(request.operation));
  // An empty id is stored as NULL. For an insert, the CHECK then refuses the row, and that failure
  // is reported as Invalid below.
  if (request.clientOrderId.empty()) {
    m_insertRequest.bindNull(2);
  } else {
    m_insertRequest.bind(2, std::string_view(request.clientOrderId));
  }
  m_insertRequest.bind(3, std::string_view(request.account));
  m_insertRequest.bind(4, request.targetOrderId);
  m_insertRequest.bind(5, std::string_view(request.fieldsJson));
  m_insertRequest.bind(6, request.frontRequestId);
  m_insertRequest.bind(7, toMillis(request.received));
  // errno is cleared first so that osError reflects only this step.
  errno = 0;
  const int rc = m_insertRequest.step();
  const int osError = errno;
  if (rc == SQLITE_DONE) {
    // The rowid is requests.id, the key that recordOutcome and the day view's journal_id use.
    result.key = sqlite3_last_insert_rowid(m_writer.handle());
    return result;
  }
  // The partial unique index covers only inserts. Placing "A1" a second time writes no row and
  // returns Duplicate; modifies and cancels never collide.
  if (rc == SQLITE_CONSTRAINT_UNIQUE) {
    result.status = JournalStatus::Duplicate;
    result.sqliteCode = rc;
    result.detail =
        "order journal " + m_path + ": client order id " + request.clientOrderId + " is already journalled";
    return result;
  }
  if (rc == SQLITE_CONSTRAINT_CHECK || rc == SQLITE_CONSTRAINT_NOTNULL) {
    return invalid(
        "order journal " + m_path +
        ": refused a request whose fields are not JSON or that places an order without a client order id");
  }
  // Any transaction the failed step left open is rolled back so the next write starts clean.
  result = failure(m_writer, rc, "recording a request", osError);
  m_writer.rollbackOpenTransaction();
  return result;
}

JournalResult OrderJournal::recordOutcome(std::int64_t key, const JournalOutcome& outcome) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  JournalResult result = checkStillThere();
  if (!result.ok()) return result;

  const auto use = m_insertOutcome.use();
  m_insertOutcome.bind(1, key);
  m_insertOutcome.bind(2, toMillis(outcome.time));
  m_insertOutcome.bind(3, journalStateName(outcome.state));
  m_insertOutcome.bind(4, outcome.orderId);
  m_insertOutcome.bind(5, outcome.orderStatus);
  m_insertOutcome.bind(6, outcome.errorId);
  m_insertOutcome.bind(7, outcome.errorMessage);
  m_insertOutcome.bind(8, outcome.httpStatus);
  m_insertOutcome.bind(9, outcome.httpBody);
  errno = 0;
  const int rc = m_insertOutcome.step();
  const int osError = errno;
  if (rc == SQLITE_DONE) return result;
  // The key names no row in requests; foreign keys were turned on in openWriter.
  if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) {
    return invalid("order journal " + m_path + ": no request has journal key " + std::to_string(key));
  }
  result = failure(m_writer, rc, "recording an outcome", osError);
  m_writer.rollbackOpenTransaction();
  return result;
}

// The read lock is held only while a batch is read, and the callback runs without it. Each batch
// therefore comes from its own read, and other reads can run in between. With 8192 rows there are
// two full batches, then a third, empty batch ends the loop with success.
JournalResult OrderJournal::load(const std::function<void(const JournalEntry&)>& each) {
  std::vector<JournalEntry> batch;
  std::int64_t after = 0;
  for (;;) {
    batch.clear();
    {
      std::lock_guard<std::mutex> lock(m_readMutex);
      const auto use = m_loadBatch.use();
      m_loadBatch.bind(1, after);
      m_loadBatch.bind(2, kLoadBatch);
      int rc;
      while ((rc = m_loadBatch.step()) == SQLITE_ROW) {
        JournalEntry& entry = batch.emplace_back();
        // Returns at once: this batch's entries have not reached the callback, but earlier
        // batches' entries have.
        if (!readEntry(m_loadBatch, entry)) {
          JournalResult result;
          result.status = JournalStatus::Unreadable;
          result.detail = "order journal " + m_path + ": request " + std::to_string(entry.key) +
                          " holds an operation or state this gateway does not know";
          return result;
        }
      }
      if (rc != SQLITE_DONE) return failure(m_reader, rc, "loading it");
    }
    for (const JournalEntry& entry : batch) each(entry);
    if (static_cast<std::int64_t>(batch.size()) < kLoadBatch) return okResult();
    after = batch.back().key;
  }
}

// Rows come sorted by received time, then request id, then outcome id. The rows of one request are
// therefore adjacent and become one object with an outcomes array. For example, request 5 with
// outcomes 9 and 12 gives a single object for request 5 holding two outcomes.
JournalResult OrderJournal::day(const JournalDate& date, std::string& json) {
  const std::int64_t start = date.startMillis();
  JsonWriter writer;
  writer.beginObject().key("date").string(date.text()).key("requests").beginArray();

  // Held from the first step to the last, so the statement serves one call at a time.
  std::lock_guard<std::mutex> lock(m_readMutex);
  const auto use = m_dayRows.use();
  m_dayRows.bind(1, start);
  // Half-open range: a request received at exactly start + 86400000 belongs to the next day.
  m_dayRows.bind(2, start + 86400000);
  std::optional<std::int64_t> current;
  int rc;
  while ((rc = m_dayRows.step()) == SQLITE_ROW) {
    const SqliteStatement& row = m_dayRows;
    const std::int64_t key = row.integer(0);
    // On the first row, current is nullopt, so this comparison opens a new object without closing
    // one.
    if (current != key) {
      if (current) writer.endArray().endObject();
      current = key;
      writer.beginObject();
      writer.key("journal_id").integer(key);
      writer.key("operation").string(row.text(1));
      writer.key("client_order_id");
      writeOptionalText(writer, row, 2);
      writer.key("account").string(row.text(3));
      writer.key("target_order_id");
      writeOptionalText(writer, row, 4);
      writer.key("front_request_id").integer(row.integer(6));
      writer.key("received").string(Base::Common::rfc3339Millis(fromMillis(row.integer(7))));
      writer.key("fields");
      writeStoredJson(writer, row, 5, 16);
      writer.key("outcomes").beginArray();
    }
    // time_ms is NOT NULL, so NULL here means the request has no outcome. Its object is still
    // written, with an empty outcomes array.
    if (row.isNull(8)) continue;  // no outcome yet
    writer.beginObject();
    writer.key("time").string(Base::Common::rfc3339Millis(fromMillis(row.integer(8))));
    writer.key("state").string(row.text(9));
    writer.key("order_id");
    writeOptionalText(writer, row, 10);
    writer.key("order_status");
    writeOptionalText(writer, row, 11);
    writer.key("error_id");
    writeOptionalInteger(writer, row, 12);
    writer.key("error_msg");
    writeOptionalText(writer, row, 13);
    writer.key("http_status");
    writeOptionalInteger(writer, row, 14);
    writer.key("http_body");
    writeStoredJson(writer, row, 15, 17);
    writer.endObject();
  }
  // On failure json is left as it was, and the partly built text is dropped.
  if (rc != SQLITE_DONE) return failure(m_reader, rc, "reading a day of it");
  // Closes the last request's outcomes array and object, if any row was read.
  if (current) writer.endArray().endObject();
  writer.endArray().endObject();
  json = writer.take();
  return okResult();
}

}  // namespace Veko::Gateway
