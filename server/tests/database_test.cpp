// The database as the server's threads share it: each thread works on its own connection, so a
// transaction open on one thread is invisible to the others until it commits, and what waits
// for a commit waits for its own thread's.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

#include "store/database.h"

using namespace norvanta::server;

namespace {

int64_t countRows(Database& db) {
  auto row = db.prepare("SELECT COUNT(*) FROM notes");
  row.step();
  return row.integer(0);
}

}  // namespace

TEST(Database, EachThreadHasItsOwnConnection) {
  const auto file = std::filesystem::temp_directory_path() / ("norvanta-db-test-" + std::to_string(::getpid()) + ".sqlite3");
  std::filesystem::remove(file);
  {
    Database db(file.string());
    db.execScript("CREATE TABLE notes (text TEXT)");

    std::promise<void> written;
    std::promise<void> checked;
    bool announced = false;
    std::thread writer([&] {
      Database::Transaction transaction(db);
      db.prepare("INSERT INTO notes (text) VALUES (?)").bind(1, std::string("a")).run();
      db.afterCommit([&] { announced = true; });
      written.set_value();
      checked.get_future().wait();
      transaction.commit();
    });
    written.get_future().wait();
    EXPECT_EQ(countRows(db), 0);  // not committed yet
    bool mine = false;
    db.afterCommit([&] { mine = true; });  // this thread has no open transaction: runs at once
    EXPECT_TRUE(mine);
    EXPECT_FALSE(announced);
    checked.set_value();
    writer.join();
    EXPECT_TRUE(announced);
    EXPECT_EQ(countRows(db), 1);
  }
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
}

TEST(Database, AnInMemoryDatabaseIsOneForAllThreads) {
  Database db(":memory:");
  db.execScript("CREATE TABLE notes (text TEXT)");
  std::thread([&] { db.prepare("INSERT INTO notes (text) VALUES ('a')").run(); }).join();
  EXPECT_EQ(countRows(db), 1);
  Database other(":memory:");
  EXPECT_THROW(other.prepare("SELECT COUNT(*) FROM notes"), std::runtime_error);
}
