/*
 * Wraps SQLite with one connection per thread for each Database, opened on first use and found
 * again through a thread_local fast path. Each connection caches its prepared statements by SQL
 * text. A Statement borrows the cached statement when it is free, or prepares its own when the
 * cached one is taken, and on destruction resets or finalizes it. Transaction runs BEGIN IMMEDIATE
 * on the calling thread's connection and rolls back unless committed. Actions queued with
 * afterCommit run after that connection's commit and are dropped on rollback.
 */
#include "store/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <stdexcept>

namespace norvanta::server {

namespace {
// Turns the connection's latest SQLite error message into a runtime_error, so every failing call
// throws.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}
}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    fail(db, "prepare");
  }
}

// Borrows a cached statement; the flag marks it taken until this Statement is destroyed.
Statement::Statement(sqlite3* db, sqlite3_stmt* kept, bool* inUse) : db_(db), stmt_(kept), inUse_(inUse) {
  *inUse_ = true;
}

// A borrowed statement is reset and unbound for the next borrower; a statement of its own is
// finalized.
Statement::~Statement() {
  if (inUse_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *inUse_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

// The moved-from object is left with a null statement and no flag, so its destructor finalizes
// nothing and cannot clear the flag the new owner holds.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), inUse_(other.inUse_) {
  other.stmt_ = nullptr;
  other.inUse_ = nullptr;
}

Statement& Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else {
    const auto& s = std::get<std::string>(value);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away once bind returns.
    rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bindAll(const std::vector<SqlValue>& values) {
  // SQLite parameters are 1-based: values[0] binds ?1.
  for (size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

// Any result other than a row or done throws, including busy after the connection's 5 second
// timeout.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

// The length comes from column_bytes, so text with embedded NUL bytes is kept whole; a NULL column
// gives an empty string.
std::string Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::string Statement::blob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::optional<int64_t> Statement::optionalInteger(int column) const {
  if (isNull(column)) return std::nullopt;
  return integer(column);
}

void createPrivateDirectory(const std::filesystem::path& folder) {
  const auto dir = folder.has_filename() ? folder : folder.parent_path();  // "data/" is "data"
  if (std::filesystem::exists(dir)) return;
  // Parents get default modes; only the last folder gets 0700, and an existing folder keeps its
  // mode.
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path());
  // EEXIST is accepted when another process made the folder between the exists check and mkdir.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
}

namespace {

// Each Database gets a fresh id, used for its memory path and as the key of the per-thread
// connection cache.
std::atomic<uint64_t> nextDatabaseId{1};

// An in-memory database that every connection of one Database reaches (and nobody else).
std::string memoryPathOf(uint64_t id) {
  // cache=shared with a fixed name lets every per-thread connection of this Database open the same
  // memory database; the id keeps two Databases apart.
  return "file:norvanta-memory-" + std::to_string(id) + "?mode=memory&cache=shared";
}

}  // namespace

Database::Connection::Connection(const std::string& path) {
  // NOMUTEX fits because connection() gives each thread its own connection; URI is needed for the
  // memory path form.
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                      nullptr) != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open database " + path + ": " + message);
  }
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  // Set on every connection, since foreign_keys applies per connection; WAL lets readers on other
  // threads go on while one connection writes.
  if (sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr,
                   nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    sqlite3_close(db);
    throw std::runtime_error("cannot set up database " + path + ": " + message);
  }
}

Database::Connection::~Connection() {
  // Cached statements are finalized first, since sqlite3_close refuses a connection that still has
  // unfinalized statements.
  for (auto& [sql, kept] : this->kept) sqlite3_finalize(kept->stmt);
  sqlite3_close(db);
}

Database::Database(const std::string& path) : id_(nextDatabaseId++) {
  if (path != ":memory:") {
    // The file exists with its owner-only mode before SQLite opens it (SQLite gives its journal
    // files the same mode).
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open database " + path + ": " + std::strerror(errno));
    const int rc = ::fchmod(fd, 0600);
    ::close(fd);
    if (rc != 0) throw std::runtime_error("cannot protect database " + path + ": " + std::strerror(errno));
  }
  // A plain :memory: would give each thread's connection its own empty database, so it becomes a
  // named shared-cache URI.
  path_ = path == ":memory:" ? memoryPathOf(id_) : path;
  connection();  // fails here, not at the first query, when the file cannot be opened
}

Database::~Database() = default;

Database::Connection& Database::connection() const {
  // Most calls come from the thread that asked last: its connection is remembered per thread.
  thread_local uint64_t lastDatabase = 0;
  thread_local Connection* lastConnection = nullptr;
  // A hit skips the mutex. Ids are never reused, so a pointer left from a destroyed Database can
  // never match; alternating between two Databases on one thread takes the lock each time.
  if (lastDatabase == id_) return *lastConnection;
  std::lock_guard lock(mutex_);
  auto& slot = connections_[std::this_thread::get_id()];
  if (!slot) slot = std::make_unique<Connection>(path_);
  lastDatabase = id_;
  lastConnection = slot.get();
  return *slot;
}

// The first prepare of a SQL text on a thread compiles it as PERSISTENT and caches it. If the
// cached one is still held by a live Statement, as with a nested query of the same text, a one-off
// statement is prepared and finalized when it goes away.
Statement Database::prepare(std::string_view sql) const {
  Connection& c = connection();
  auto it = c.kept.find(sql);
  if (it == c.kept.end()) {
    auto kept = std::make_unique<Kept>();
    if (sqlite3_prepare_v3(c.db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &kept->stmt,
                           nullptr) != SQLITE_OK) {
      fail(c.db, "prepare");
    }
    it = c.kept.emplace(std::string(sql), std::move(kept)).first;
  }
  if (it->second->inUse) return Statement(c.db, sql);
  return Statement(c.db, it->second->stmt, &it->second->inUse);
}

void Database::execScript(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(connection().db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sql: " + message);
  }
}

// IMMEDIATE takes the write lock at the start, so two transactions cannot both read and then both
// try to write.
Database::Transaction::Transaction(Database& db) : db_(db) { db_.execScript("BEGIN IMMEDIATE"); }

Database::Transaction::~Transaction() {
  if (!done_) {
    // Queued after-commit actions are dropped; a failing ROLLBACK is swallowed because a
    // destructor must not throw.
    db_.connection().afterCommit.clear();
    try {
      db_.execScript("ROLLBACK");
    } catch (...) {
    }
  }
}

// done_ is set only after COMMIT succeeds, so a throwing COMMIT still rolls back in the
// destructor. The queue is moved out before the actions run; any afterCommit they call then runs
// at once, since autocommit is back on.
void Database::Transaction::commit() {
  db_.execScript("COMMIT");
  done_ = true;
  auto& waiting = db_.connection().afterCommit;
  auto actions = std::move(waiting);
  waiting.clear();
  for (auto& action : actions) action();
}

void Database::afterCommit(std::function<void()> action) {
  Connection& c = connection();
  // Outside a transaction the action runs now; inside one it waits for this connection's commit.
  if (sqlite3_get_autocommit(c.db)) {
    action();
  } else {
    c.afterCommit.push_back(std::move(action));
  }
}

}  // namespace norvanta::server
