#pragma once
// A thin RAII layer over SQLite: prepared statements with bound parameters only (no SQL is
// ever built from outside input), and transactions that roll back unless committed.
//
// Several threads use one Database (the I/O thread and the request workers): each thread gets
// its own connection to the file, opened on first use, so statements, transactions and what
// waits for a commit belong to the thread that runs them. The file is in WAL mode (readers do
// not wait for a writer), transactions take the write lock when they begin, and a writer waits
// up to a busy timeout for another one to finish.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace norvanta::server {

using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  // A statement the database keeps prepared: released, it is reset for the next use.
  Statement(sqlite3* db, sqlite3_stmt* kept, bool* inUse);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;

  Statement& bind(int index, const SqlValue& value);
  Statement& bindAll(const std::vector<SqlValue>& values);
  // Binary bytes (encoded messages, compressed bodies), stored as a BLOB.
  Statement& bindBlob(int index, std::string_view bytes);

  // Advances to the next row; false when done. Throws on an error.
  bool step();
  // Runs to completion (for statements without rows).
  void run();
  void reset();

  bool isNull(int column) const;
  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::optional<int64_t> optionalInteger(int column) const;
  std::string blob(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool* inUse_ = nullptr;  // set for a kept statement
};

// Creates a folder for the server's own files (and its missing parents), readable by its owner
// only; a folder that is already there is left as it is.
void createPrivateDirectory(const std::filesystem::path& dir);

class Database {
 public:
  // Opens (creating) the file, readable and writable by its owner only; ":memory:" for an
  // in-memory database of this object alone (every thread's connection reaches the same one).
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Statements are prepared once per SQL text and kept; a statement still in use when the same
  // text is asked for again (a nested read) is prepared afresh for that use.
  Statement prepare(std::string_view sql) const;
  // Runs a script of statements without parameters (migrations only).
  void execScript(const std::string& sql);
  int64_t changes() const { return sqlite3_changes64(connection().db); }

  // Runs `action` once what is being written is durable: at once outside a transaction, else
  // right after the open transaction commits (dropped when it rolls back). Announcements of a
  // change go through here so that nobody hears of a change that may still be undone.
  void afterCommit(std::function<void()> action);

  class Transaction {
   public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

   private:
    Database& db_;
    bool done_ = false;
  };

 private:
  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };

  // One thread's connection with its prepared statements and what waits for its commit.
  struct Connection {
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db = nullptr;
    std::vector<std::function<void()>> afterCommit;
    // By SQL text, found without copying the text the caller asks with.
    struct TextHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::unique_ptr<Kept>, TextHash, std::equal_to<>> kept;
  };

  // The calling thread's connection, opened on its first use.
  Connection& connection() const;

  std::string path_;
  const uint64_t id_;  // tells this database from a later one at the same address
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::thread::id, std::unique_ptr<Connection>> connections_;
};

}  // namespace norvanta::server
