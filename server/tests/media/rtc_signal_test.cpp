// The `/rtc` signalling over loopback: a real media server and media plane on their own I/O
// thread, clients speaking binary protobuf frames as `livekit-client` does.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include <functional>

#include "http_test_client.h"
#include "livekit/livekit_subset.pb.h"
#include "loopback_school.h"
#include "media/media_server.h"
#include "media/plane/media_plane.h"
#include "ws_test_socket.h"

namespace norvanta::server {
namespace {

using testing::WsTestSocket;

const MediaApiKeys kKeys = {{"school-key", "the-school-servers-media-secret"}};

MediaIdentity person(const std::string& identity, const std::string& room = "lesson-1") {
  MediaIdentity who;
  who.identity = identity;
  who.name = identity;
  who.grant.room = room;
  who.grant.roomJoin = true;
  return who;
}

std::string tokenFor(const MediaIdentity& who) {
  return mintAccessToken("school-key", kKeys.at("school-key"), who, Clock::systemNow(), 3'600'000);
}

class MediaSchool : public testing::LoopbackSchool {
 public:
  MediaSchool() : MediaSchool(std::filesystem::temp_directory_path() / ("media-" + newRequestId() + ".sqlite3")) {}
  explicit MediaSchool(std::filesystem::path file) : LoopbackSchool(file), file_(std::move(file)) { start(); }
  ~MediaSchool() override {
    shutdown();
    std::filesystem::remove(file_);
  }
  MediaServer& media() { return *server_; }

 protected:
  void mount(boost::asio::io_context& io, Database&, SignInService&, const Clock&) override {
    media::MediaPlaneOptions planeOptions;
    planeOptions.bindAddress = "127.0.0.1";
    planeOptions.port = 0;
    plane_ = std::make_unique<media::MediaPlane>(io, planeOptions);
    if (!plane_->start()) throw std::runtime_error("media plane did not start");
    MediaServerOptions options;
    options.apiKeys = kKeys;
    options.pingInterval = std::chrono::seconds(1);
    options.pingTimeout = std::chrono::seconds(2);
    server_ = std::make_unique<MediaServer>(io, *plane_, options);
  }
  HttpResponse serve(HttpRequest&& request) override { return server_->handle(request); }
  void upgrade(HttpRequest& request, boost::beast::tcp_stream& stream, const Peer&) override {
    server_->accept(std::move(request), std::move(stream));
  }
  void stopEndpoints() override {
    server_->stop();
    plane_->stop();
  }
  void unmount() override {
    server_.reset();
    plane_.reset();
  }

 private:
  std::filesystem::path file_;
  std::unique_ptr<media::MediaPlane> plane_;
  std::unique_ptr<MediaServer> server_;
};

// A signalling client: sends requests, reads responses until the one a test waits for.
class RtcClient {
 public:
  RtcClient(unsigned short port, const std::string& token, const std::string& extraQuery = "") {
    handshake_ = socket_.connect(port, {"/rtc?access_token=" + token + "&protocol=16&sdk=js" + extraQuery, "", "", ""});
  }
  bool upgraded() const { return handshake_.upgraded; }
  unsigned status() const { return handshake_.status; }

  void send(const livekit::SignalRequest& request) {
    std::string bytes;
    request.SerializeToString(&bytes);
    socket_.write(bytes, true);
  }

  // The next response of `kind`, skipping others; nullopt when the socket closed or nothing
  // came within the wait.
  std::optional<livekit::SignalResponse> next(livekit::SignalResponse::MessageCase kind,
                                              std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const auto until = WsTestSocket::Clock::now() + wait;
    while (WsTestSocket::Clock::now() < until) {
      const auto frame = socket_.read(WsTestSocket::left(until));
      if (!frame) return std::nullopt;
      livekit::SignalResponse response;
      if (!response.ParseFromString(*frame)) continue;
      seen_.push_back(response);
      if (response.message_case() == kind) return response;
    }
    return std::nullopt;
  }

  // The next participant update that names `sid`.
  std::optional<livekit::ParticipantInfo> updateOf(const std::string& sid) {
    while (auto update = next(livekit::SignalResponse::kUpdate)) {
      for (const auto& info : update->update().participants()) {
        if (info.sid() == sid) return info;
      }
    }
    return std::nullopt;
  }

  // Reads until the server closes; true when it did.
  bool closedByServer() {
    while (socket_.read(std::chrono::seconds(5))) {
    }
    return socket_.closed();
  }
  void drop() { socket_.close(); }

 private:
  WsTestSocket socket_;
  testing::WsHandshake handshake_;
  std::vector<livekit::SignalResponse> seen_;
};

struct Joined {
  std::unique_ptr<RtcClient> client;
  livekit::JoinResponse join;
};

Joined join(MediaSchool& school, const MediaIdentity& who) {
  Joined joined{std::make_unique<RtcClient>(school.port(), tokenFor(who)), {}};
  EXPECT_TRUE(joined.client->upgraded());
  const auto response = joined.client->next(livekit::SignalResponse::kJoin);
  EXPECT_TRUE(response.has_value()) << who.identity << " got no join";
  if (response) joined.join = response->join();
  return joined;
}

TEST(RtcSignal, HttpAnswersAndRefusedUpgrades) {
  MediaSchool school;
  auto noJoin = person("t1");
  noJoin.grant.roomJoin = false;
  const std::string good = tokenFor(person("t1"));
  const std::string forged = mintAccessToken("school-key", "not-the-secret", person("t1"), Clock::systemNow(), 3'600'000);

  struct Case {
    std::string target;
    unsigned status;
    std::string bodyHas;
  };
  const std::vector<Case> cases = {
      // The single-connection paths are refused so that the client falls back.
      {"/rtc/v1/validate?access_token=" + good, 404, ""},
      {"/rtc/validate?access_token=" + good, 200, "success"},
      {"/rtc/validate", 401, "no access token"},
      {"/rtc/validate?access_token=" + forged, 401, "signature"},
      {"/rtc/validate?access_token=" + tokenFor(noJoin), 401, "roomJoin"},
  };
  for (const auto& c : cases) {
    const auto response = testing::httpExchange(school.port(), http::verb::get, c.target, "", {});
    EXPECT_EQ(response.status, c.status) << c.target;
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*") << c.target;
    EXPECT_NE(response.body.find(c.bodyHas), std::string::npos) << c.target << ": " << response.body;
  }

  EXPECT_EQ(RtcClient(school.port(), good).status(), 101u);
  const std::vector<std::pair<std::string, unsigned>> upgrades = {
      {forged, 401}, {tokenFor(noJoin), 401}, {"garbage", 401}};
  for (const auto& [token, status] : upgrades) {
    RtcClient refused(school.port(), token);
    EXPECT_FALSE(refused.upgraded());
    EXPECT_EQ(refused.status(), status);
  }
  WsTestSocket v1;
  EXPECT_EQ(v1.connect(school.port(), {"/rtc/v1?access_token=" + good, "", "", ""}).status, 404u);
}

TEST(RtcSignal, JoinDescribesTheRoomAndOthersSeeTheNewcomer) {
  MediaSchool school;
  auto first = join(school, person("teacher"));
  const auto& j = first.join;
  EXPECT_EQ(j.room().name(), "lesson-1");
  EXPECT_EQ(j.room().sid().rfind("RM_", 0), 0u);
  EXPECT_EQ(j.participant().identity(), "teacher");
  EXPECT_EQ(j.participant().sid().rfind("PA_", 0), 0u);
  EXPECT_TRUE(j.participant().has_permission());
  EXPECT_TRUE(j.participant().permission().can_publish());
  EXPECT_FALSE(j.subscriber_primary());
  EXPECT_EQ(j.ping_interval(), 1);
  EXPECT_EQ(j.ping_timeout(), 2);
  EXPECT_FALSE(j.server_info().version().empty());
  EXPECT_EQ(j.client_configuration().resume_connection(), livekit::DISABLED);
  ASSERT_EQ(j.enabled_publish_codecs_size(), 2);
  EXPECT_EQ(j.other_participants_size(), 0);

  auto hiddenWho = person("recorder");
  hiddenWho.grant.hidden = true;
  auto hidden = join(school, hiddenWho);
  auto second = join(school, person("student"));
  // The hidden participant is nobody's business.
  ASSERT_EQ(second.join.other_participants_size(), 1);
  EXPECT_EQ(second.join.other_participants(0).identity(), "teacher");
  const auto seen = first.client->updateOf(second.join.participant().sid());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->identity(), "student");
  EXPECT_NE(seen->state(), livekit::ParticipantInfo::DISCONNECTED);
}

TEST(RtcSignal, LeaveReasons) {
  struct Case {
    const char* name;
    std::function<void(MediaSchool&, Joined& target)> act;
    livekit::DisconnectReason reason;
  };
  const std::vector<Case> cases = {
      {"duplicate identity", [](MediaSchool& s, Joined&) { join(s, person("student")); }, livekit::DUPLICATE_IDENTITY},
      {"removed",
       [](MediaSchool& s, Joined&) { EXPECT_TRUE(s.onServer([&] { return s.media().removeParticipant("lesson-1", "student"); })); },
       livekit::PARTICIPANT_REMOVED},
      {"room deleted", [](MediaSchool& s, Joined&) { EXPECT_TRUE(s.onServer([&] { return s.media().deleteRoom("lesson-1"); })); },
       livekit::ROOM_DELETED},
      {"shutdown", [](MediaSchool& s, Joined&) { s.onServer([&] { s.media().stop(); }); }, livekit::SERVER_SHUTDOWN},
  };
  for (const auto& c : cases) {
    MediaSchool school;
    auto watcher = join(school, person("teacher"));
    auto target = join(school, person("student"));
    c.act(school, target);
    const auto leave = target.client->next(livekit::SignalResponse::kLeave);
    ASSERT_TRUE(leave) << c.name;
    EXPECT_EQ(leave->leave().reason(), c.reason) << c.name;
    EXPECT_EQ(leave->leave().action(), livekit::LeaveRequest::DISCONNECT) << c.name;
    EXPECT_TRUE(target.client->closedByServer()) << c.name;
    if (c.reason == livekit::DUPLICATE_IDENTITY) {
      const auto gone = watcher.client->updateOf(target.join.participant().sid());
      ASSERT_TRUE(gone) << c.name;
      EXPECT_EQ(gone->state(), livekit::ParticipantInfo::DISCONNECTED);
      EXPECT_EQ(gone->disconnect_reason(), livekit::DUPLICATE_IDENTITY);
      EXPECT_GT(gone->version(), target.join.participant().version());
    }
  }
}

TEST(RtcSignal, OthersSeeALeaveAnAbruptCloseAndSilence) {
  MediaSchool school;
  auto watcher = join(school, person("teacher"));
  struct Case {
    const char* identity;
    std::function<void(RtcClient&)> act;
    livekit::DisconnectReason reason;
  };
  const std::vector<Case> cases = {
      {"a", [](RtcClient& c) {
         livekit::SignalRequest leave;
         leave.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
         c.send(leave);
       }, livekit::CLIENT_INITIATED},
      {"b", [](RtcClient& c) { c.drop(); }, livekit::SIGNAL_CLOSE},
      // Neither pings nor leaves: gone after the ping timeout.
      {"c", [](RtcClient&) {}, livekit::CONNECTION_TIMEOUT},
  };
  for (const auto& c : cases) {
    auto other = join(school, person(c.identity));
    // Keep the watcher alive while waiting.
    livekit::SignalRequest ping;
    ping.set_ping(1);
    watcher.client->send(ping);
    c.act(*other.client);
    std::optional<livekit::ParticipantInfo> info;
    for (int i = 0; i < 10 && !(info && info->state() == livekit::ParticipantInfo::DISCONNECTED); ++i) {
      watcher.client->send(ping);
      info = watcher.client->updateOf(other.join.participant().sid());
    }
    ASSERT_TRUE(info) << c.identity;
    EXPECT_EQ(info->state(), livekit::ParticipantInfo::DISCONNECTED) << c.identity;
    EXPECT_EQ(info->disconnect_reason(), c.reason) << c.identity;
  }
}

TEST(RtcSignal, PingsAreAnswered) {
  MediaSchool school;
  auto p = join(school, person("teacher"));
  livekit::SignalRequest ping;
  ping.set_ping(1234);
  p.client->send(ping);
  const auto pong = p.client->next(livekit::SignalResponse::kPong);
  ASSERT_TRUE(pong);
  EXPECT_GT(pong->pong(), 0);
  livekit::SignalRequest pingReq;
  pingReq.mutable_ping_req()->set_timestamp(987654321);
  p.client->send(pingReq);
  const auto pongResp = p.client->next(livekit::SignalResponse::kPongResp);
  ASSERT_TRUE(pongResp);
  EXPECT_EQ(pongResp->pong_resp().last_ping_timestamp(), 987654321);
  EXPECT_GT(pongResp->pong_resp().timestamp(), 0);
}

TEST(RtcSignal, PublishingFollowsThePermission) {
  MediaSchool school;
  auto student = person("student");
  student.grant.canPublishSources = {"microphone"};
  auto p = join(school, student);
  auto add = [&](const char* cid, livekit::TrackSource source, livekit::TrackType type) {
    livekit::SignalRequest request;
    auto* track = request.mutable_add_track();
    track->set_cid(cid);
    track->set_source(source);
    track->set_type(type);
    p.client->send(request);
  };
  add("cam-1", livekit::CAMERA, livekit::VIDEO);
  const auto refused = p.client->next(livekit::SignalResponse::kRequestResponse);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->request_response().reason(), livekit::RequestResponse::NOT_ALLOWED);
  add("mic-1", livekit::MICROPHONE, livekit::AUDIO);
  const auto published = p.client->next(livekit::SignalResponse::kTrackPublished);
  ASSERT_TRUE(published);
  EXPECT_EQ(published->track_published().cid(), "mic-1");
  EXPECT_EQ(published->track_published().track().sid().rfind("TR_", 0), 0u);
  EXPECT_EQ(published->track_published().track().source(), livekit::MICROPHONE);

  // The school revokes the microphone: the participant hears its new permission at once.
  livekit::ParticipantPermission revoked;
  revoked.set_can_subscribe(true);
  revoked.set_can_publish(false);
  ASSERT_TRUE(school.onServer([&] { return school.media().updatePermissions("lesson-1", "student", revoked); }));
  const auto self = p.client->updateOf(p.join.participant().sid());
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->permission().can_publish());
  EXPECT_GT(self->version(), p.join.participant().version());
  add("mic-2", livekit::MICROPHONE, livekit::AUDIO);
  const auto again = p.client->next(livekit::SignalResponse::kRequestResponse);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->request_response().reason(), livekit::RequestResponse::NOT_ALLOWED);
}

}  // namespace
}  // namespace norvanta::server
