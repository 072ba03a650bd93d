#pragma once
// The whole school server on one I/O context and a pool of request workers: storage, the demo
// school, sign-in, GraphQL, the built interface and the demo's static files.
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "demo_school/demo_join_links.h"
#include "demo_school/demo_seed.h"
#include "media/media_access.h"
#include "util/clock.h"

namespace norvanta::server {

struct SchoolServerOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 58081;
  std::filesystem::path dataDir;
  std::filesystem::path webRoot;     // the built interface
  std::filesystem::path staticDir;   // demo files under /edu/static/
  std::filesystem::path seedFile;
  std::filesystem::path schemaFile;
  std::filesystem::path studentSchemaFile;  // the student app's endpoint (/edu/student/graphql)
  std::optional<Millis> fixedNow;    // the server's "now" starts here instead of the real time
  std::optional<std::chrono::milliseconds> realtimeIdleTimeout;  // default 60 s
  // The media server: its key and secret, or an external deployment's URL; the UDP port of the
  // built-in one (0: any free port).
  MediaSettings media;
  unsigned short mediaPort = 0;
  std::optional<std::chrono::seconds> mediaPingTimeout;  // default 15 s (ping every third of it)
};

class SchoolServer {
 public:
  SchoolServer(boost::asio::io_context& io, const SchoolServerOptions& options);
  ~SchoolServer();

  unsigned short port() const;
  const DemoSummary& demo() const;
  const std::vector<DemoJoinLink>& demoJoinLinks() const;
  size_t interfaceFiles() const;
  // GraphQL documents kept prepared (parsed and validated) for the clients that send them again.
  size_t preparedGraphqlDocuments() const;
  // The realtime channel's publish side, for the parts of the school that change session state.
  class RtHub& realtime();
  // The built-in media server: its rooms, and the school's calls on them.
  class MediaServer& media();
  unsigned short mediaPort() const;
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace norvanta::server
