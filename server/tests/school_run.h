#pragma once
// One whole school server (as `make run` starts it) on its own I/O thread over a data folder
// that outlives it, with its clock fixed at a given instant, for tests over loopback.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "api/school_server.h"
#include "demo_server_options.h"
#include "http_test_client.h"

namespace norvanta::server::testing {

// One school server on its own I/O thread over a data folder that outlives it.
class SchoolRun {
 public:
  SchoolRun(const std::filesystem::path& dataDir, const std::string& now) {
    server_ = std::make_unique<SchoolServer>(io_, norvanta::server::testing::demoServerOptions(dataDir, now));
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SchoolRun() {
    boost::asio::post(io_, [this] {
      server_->stop();
      io_.stop();
    });
    thread_.join();
  }

  SchoolServer& server() { return *server_; }
  unsigned short port() { return server_->port(); }

  HttpTestReply graphql(const std::string& query, const nlohmann::json& variables,
                        const std::map<std::string, std::string>& headers, const std::string& target = "/edu/graphql") {
    return httpExchange(port(), boost::beast::http::verb::post, target,
                        nlohmann::json{{"query", query}, {"variables", variables}}.dump(), headers);
  }

 private:
  boost::asio::io_context io_{1};
  std::unique_ptr<SchoolServer> server_;
  std::thread thread_;
};

}  // namespace norvanta::server::testing
