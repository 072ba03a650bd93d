#include "api/school_server.h"

#include <boost/asio/thread_pool.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "api/graphql_endpoint.h"
#include "auth/sign_in_service.h"
#include "board_store/board_reads.h"
#include "board_store/board_uploads.h"
#include "board_socket/collab_hub.h"
#include "classroom/class_room.h"
#include "http/http_server.h"
#include "http/web_content.h"
#include "media/media_server.h"
#include "media/plane/media_plane.h"
#include "realtime/rt_hub.h"
#include "store/database.h"
#include "store/migrations.h"

namespace norvanta::server {

namespace {
// Threads that run GraphQL requests (the slow ones always, all of them under load): one per
// core of the machines the server is built for (two), beside the I/O thread that reads and
// writes every socket.
constexpr std::size_t kRequestWorkers = 2;

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

HttpResponse notFound(const HttpRequest& request) {
  HttpResponse response(http::status::not_found, request.version());
  response.set(http::field::content_type, "application/json");
  response.body() = R"({"errors":[{"message":"not found","extensions":{"code":"NOT_FOUND"}}]})";
  return response;
}
}  // namespace

struct SchoolServer::Parts {
  Parts(boost::asio::io_context& io, const SchoolServerOptions& o)
      : clock(o.fixedNow ? Clock::startingAt(*o.fixedNow) : Clock()),
        db((createPrivateDirectory(o.dataDir), (o.dataDir / "school.sqlite3").string())),
        signIn((migrate(db), db), clock),
        demo(seedDemoSchool(db, o.seedFile, clock.now())),
        joinLinks(db, clock, signIn),
        demoJoinLinks(issueDemoJoinLinks(db, joinLinks, clock.now())),
        runner(makeGraphqlRunner(readText(o.schemaFile), resolvers())),
        studentRunner(makeGraphqlRunner(readText(o.studentSchemaFile), studentResolvers())),
        web(o.webRoot),
        files(o.staticDir, "/edu/static"),
        endpoint(*runner, cors(o), db, signIn, joinLinks, clock),
        studentEndpoint(*studentRunner, cors(o), db, signIn, joinLinks, clock),
        realtime(io, db, signIn, clock, realtimeOptions(o)),
        room(db, clock,
             [this](const std::string& sessionId, nlohmann::json message, std::vector<std::string> accounts,
                    std::string deviceId) {
               realtime.publish(sessionId, std::move(message), RtAudience{std::move(accounts), std::move(deviceId)});
             }),
        reads(db, signIn, clock, cors(o)),
        uploads(db, clock, o.dataDir / "uploads", cors(o)),
        collab(io, db, signIn, clock, collabOptions(o)),
        mediaSettings(withSecret(o.media)),
        plane(io, planeOptions(o)),
        mediaServer(io, plane, mediaServerOptions(o, mediaSettings)),
        http(io, {boost::asio::ip::make_address(o.address), o.port},
             [this](HttpRequest&& request, const Peer& peer) { return route(std::move(request), peer); }, httpLimits()),
        mediaAccess(mediaSettings, "ws://" + hostOf(o.address) + ":" + std::to_string(http.port()),
                    [this](const std::string& room, const std::string& identity) {
                      return mediaServer.presentMetadata(room, identity);
                    }) {
    if (auto started = plane.start(); !started) throw std::runtime_error("media port: " + started.error());
    http.setUpgradeHandler([this](HttpRequest& request, boost::beast::tcp_stream& stream, const Peer& peer) {
      const std::string_view target = request.target();
      const std::string_view path = target.substr(0, target.find('?'));
      if (path == "/edu/ws") {
        realtime.accept(std::move(request), std::move(stream), peer);
        return true;
      }
      if (MediaServer::serves(path)) {
        mediaServer.accept(std::move(request), std::move(stream));
        return true;
      }
      if (path == "/edu/collab") {
        collab.accept(std::move(request), std::move(stream), peer);
        return true;
      }
      return false;
    });
    endpoint.setAnnouncer([this](const std::string& sessionId, nlohmann::json message) {
      realtime.publish(sessionId, std::move(message));
    });
    endpoint.setBoardUploads(&uploads);
    endpoint.setClassRoom(&room);
    endpoint.setMediaAccess(&mediaAccess);
    endpoint.setCollab(&collab);
    studentEndpoint.serveStudents();
    studentEndpoint.setClassRoom(&room);
    studentEndpoint.setAnnouncer([this](const std::string& sessionId, nlohmann::json message) {
      realtime.publish(sessionId, std::move(message));
    });
    room.onLeftRoom([this](const std::string& sessionId, const std::string& accountId) {
      collab.dropStudent(sessionId, accountId);
    });
    // GraphQL work runs on the workers, apart from a quick request while the server has nothing
    // else in progress: a slow request holds up neither the other requests nor the sockets.
    // Everything it reaches is safe there (a database connection per thread, locked rate limits,
    // realtime publishes delivered on the I/O thread).
    http.setWorkers(workers);
    uploads.setPublicBase("http://" + hostOf(o.address) + ":" + std::to_string(http.port()));
  }

  static std::string hostOf(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
  }

  static media::MediaPlaneOptions planeOptions(const SchoolServerOptions& o) {
    media::MediaPlaneOptions options;
    options.bindAddress = o.address;
    options.port = o.mediaPort;
    options.candidateAddresses = {o.address};
    return options;
  }

  static MediaServerOptions mediaServerOptions(const SchoolServerOptions& o, const MediaSettings& settings) {
    MediaServerOptions options;
    options.apiKeys = {{settings.apiKey, settings.apiSecret}};
    if (o.mediaPingTimeout) {
      options.pingTimeout = *o.mediaPingTimeout;
      options.pingInterval = std::max(std::chrono::seconds(1), *o.mediaPingTimeout / 3);
    }
    return options;
  }

  static CollabOptions collabOptions(const SchoolServerOptions& o) {
    CollabOptions options;
    const auto origins = cors(o).allowedOrigins;
    options.allowedOrigins.assign(origins.begin(), origins.end());
    if (o.realtimeIdleTimeout) options.idleTimeout = *o.realtimeIdleTimeout;
    return options;
  }

  static HttpLimits httpLimits() {
    HttpLimits limits;
    limits.uploadPrefix = std::string(kUploadPrefix);
    limits.maxUploadBytes = BOARD_IMAGE_MAX_BYTES + 1;
    // The media client's first, single-connection attempt carries its whole join request (with
    // an SDP offer) in the query of `/rtc/v1` and of its validate request; both must be read to
    // be answered with the 404 that makes the client fall back to `/rtc`.
    limits.maxHeaderBytes = 64 * 1024;
    return limits;
  }

  static RtOptions realtimeOptions(const SchoolServerOptions& o) {
    RtOptions options;
    const auto origins = cors(o).allowedOrigins;
    options.allowedOrigins.assign(origins.begin(), origins.end());
    if (o.realtimeIdleTimeout) options.idleTimeout = *o.realtimeIdleTimeout;
    return options;
  }

  static ResolverTable resolvers() {
    ResolverTable table;
    addSignInResolvers(table);
    addJoinLinkResolvers(table);
    addMyDayResolvers(table);
    addBoardResolvers(table);
    addBoardUploadResolvers(table);
    addClassControlResolvers(table);
    addMediaResolvers(table);
    addMaterialTabResolvers(table);
    return table;
  }

  static ResolverTable studentResolvers() {
    ResolverTable table;
    addStudentSignInResolvers(table);
    addStudentRoomResolvers(table);
    return table;
  }

  static CorsPolicy cors(const SchoolServerOptions& o) {
    const std::string port = std::to_string(o.port);
    return CorsPolicy{{"norvanta-app://localhost", "http://127.0.0.1:" + port, "http://localhost:" + port}};
  }

  Reply route(HttpRequest&& request, const Peer& peer) {
    std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == "/edu/graphql") return endpoint.handle(std::move(request), peer);
    if (path == "/edu/student/graphql") return studentEndpoint.handle(std::move(request), peer);
    if (path.starts_with(kCollabHttpPrefix)) return reads.handle(request);
    if (path.starts_with(kUploadPrefix)) return uploads.handle(request);
    if (path.starts_with("/edu/static/")) return files.serve(request);
    if (path.starts_with("/edu/")) return notFound(request);
    if (MediaServer::serves(path)) return mediaServer.handle(request);
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      HttpResponse response(http::status::method_not_allowed, request.version());
      response.set(http::field::allow, "GET, HEAD");
      return response;
    }
    return web.serve(request);
  }

  Clock clock;
  Database db;
  SignInService signIn;
  DemoSummary demo;
  JoinLinkService joinLinks;
  std::vector<DemoJoinLink> demoJoinLinks;
  std::unique_ptr<GraphqlRunner> runner;
  std::unique_ptr<GraphqlRunner> studentRunner;
  WebContent web;
  WebContent files;
  GraphqlEndpoint endpoint;
  GraphqlEndpoint studentEndpoint;
  RtHub realtime;
  ClassRoom room;
  BoardReads reads;
  BoardUploads uploads;
  CollabHub collab;
  MediaSettings mediaSettings;
  media::MediaPlane plane;
  MediaServer mediaServer;
  HttpServer http;
  MediaAccess mediaAccess;
  // Last, so that it is joined first: its work uses everything above.
  boost::asio::thread_pool workers{kRequestWorkers};
};

SchoolServer::SchoolServer(boost::asio::io_context& io, const SchoolServerOptions& options)
    : parts_(std::make_unique<Parts>(io, options)) {}

SchoolServer::~SchoolServer() = default;

unsigned short SchoolServer::port() const { return parts_->http.port(); }
const DemoSummary& SchoolServer::demo() const { return parts_->demo; }
const std::vector<DemoJoinLink>& SchoolServer::demoJoinLinks() const { return parts_->demoJoinLinks; }
size_t SchoolServer::interfaceFiles() const { return parts_->web.fileCount(); }
size_t SchoolServer::preparedGraphqlDocuments() const { return parts_->runner->preparedDocuments(); }
RtHub& SchoolServer::realtime() { return parts_->realtime; }
MediaServer& SchoolServer::media() { return parts_->mediaServer; }
unsigned short SchoolServer::mediaPort() const { return parts_->plane.port(); }
void SchoolServer::stop() {
  parts_->http.stop();
  parts_->realtime.stop();
  parts_->collab.stop();
  parts_->mediaServer.stop();
  parts_->plane.stop();
}

}  // namespace norvanta::server
