// Where the HTTP server runs the work its handler hands back: quick work at once on the I/O
// thread while the workers are idle, everything else on the workers, where a slow piece of
// work holds up no other request.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

#include "http/http_server.h"
#include "http_test_client.h"

namespace norvanta::server {
namespace {

std::string currentThread() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

HttpResponse textAnswer(std::string body) {
  HttpResponse response(http::status::ok, 11);
  response.body() = std::move(body);
  return response;
}

TEST(HttpServer, RunsQuickWorkOnTheIoThreadWhileTheWorkersAreIdle) {
  boost::asio::io_context io;
  boost::asio::thread_pool workers(2);
  std::promise<void> slowStarted;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Each answer names the thread that made it.
  HttpServer server(io, {boost::asio::ip::make_address("127.0.0.1"), 0}, [&](HttpRequest&& request, const Peer&) -> Reply {
    const std::string target(request.target());
    if (target == "/now") return textAnswer(currentThread());
    if (target == "/quick") return Work{[] { return textAnswer(currentThread()); }, [] { return true; }};
    if (target == "/slow") {
      return Work{[&slowStarted, released] {
        slowStarted.set_value();
        released.wait();
        return textAnswer("slow");
      }, nullptr};
    }
    return Work{[] { return textAnswer(currentThread()); }, nullptr};
  });
  server.setWorkers(workers);
  std::promise<std::string> ioThread;
  boost::asio::post(io, [&] { ioThread.set_value(currentThread()); });
  std::thread loop([&] { io.run(); });
  const std::string onIo = ioThread.get_future().get();
  const auto answerOf = [&](const std::string& target) {
    return testing::httpExchange(server.port(), http::verb::get, target, "", {}).body;
  };

  EXPECT_EQ(answerOf("/now"), onIo);
  EXPECT_EQ(answerOf("/quick"), onIo) << "idle workers: a hop costs more than the work";
  const std::string onWorker = answerOf("/long");
  EXPECT_NE(onWorker, onIo);
  EXPECT_FALSE(onWorker.empty());

  // While a slow piece of work holds a worker, the other requests are still answered, and
  // quick work goes to the workers too (under load every core serves requests).
  std::thread slow([&] { EXPECT_EQ(answerOf("/slow"), "slow"); });
  slowStarted.get_future().wait();
  EXPECT_EQ(answerOf("/now"), onIo);
  EXPECT_NE(answerOf("/quick"), onIo);
  EXPECT_NE(answerOf("/long"), onIo);
  release.set_value();
  slow.join();
  EXPECT_EQ(answerOf("/quick"), onIo);

  boost::asio::post(io, [&] { server.stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the closes go out
  io.stop();
  loop.join();
  workers.join();
}

}  // namespace
}  // namespace norvanta::server
