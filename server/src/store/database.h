#pragma once
// A thin RAII layer over SQLite: one connection, prepared statements with bound parameters
// only (no SQL is ever built from outside input), and transactions that roll back unless
// committed.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
  // Opens (creating) the file, readable and writable by its owner only (SQLite gives its
  // journal files the same mode); ":memory:" for a private in-memory database.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Statements are prepared once per SQL text and kept; a statement still in use when the same
  // text is asked for again (a nested read) is prepared afresh for that use.
  Statement prepare(std::string_view sql) const;
  // Runs a script of statements without parameters (migrations only).
  void execScript(const std::string& sql);
  int64_t changes() const { return sqlite3_changes64(db_); }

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

  sqlite3* db_ = nullptr;
  std::vector<std::function<void()>> afterCommit_;
  mutable std::unordered_map<std::string, std::unique_ptr<Kept>> kept_;
};

}  // namespace norvanta::server
