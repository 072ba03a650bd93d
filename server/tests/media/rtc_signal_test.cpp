// The `/rtc` signalling over loopback: a real media server and media plane on their own I/O
// thread, clients speaking binary protobuf frames as `livekit-client` does.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include <deque>
#include <functional>
#include <thread>

#include "http_test_client.h"
#include "livekit/livekit_subset.pb.h"
#include "loopback_school.h"
#include "media/media_fixtures.h"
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

  // The next response of `kind`; responses of other kinds wait for their own turn. nullopt when
  // the socket closed or nothing came within the wait.
  std::optional<livekit::SignalResponse> next(livekit::SignalResponse::MessageCase kind,
                                              std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
      if (it->message_case() == kind) {
        auto response = std::move(*it);
        backlog_.erase(it);
        return response;
      }
    }
    const auto until = WsTestSocket::Clock::now() + wait;
    while (WsTestSocket::Clock::now() < until) {
      const auto frame = socket_.read(WsTestSocket::left(until));
      if (!frame) return std::nullopt;
      livekit::SignalResponse response;
      if (!response.ParseFromString(*frame)) continue;
      if (response.message_case() == kind) return response;
      backlog_.push_back(std::move(response));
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

  // The participant's departure as this client hears of it.
  std::optional<livekit::ParticipantInfo> departureOf(const std::string& sid) {
    while (auto info = updateOf(sid)) {
      if (info->state() == livekit::ParticipantInfo::DISCONNECTED) return info;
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
  std::deque<livekit::SignalResponse> backlog_;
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

  EXPECT_TRUE(RtcClient(school.port(), good).upgraded());
  const std::map<std::string, std::string> upgrade = {{"Connection", "Upgrade"},
                                                      {"Upgrade", "websocket"},
                                                      {"Sec-WebSocket-Version", "13"},
                                                      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  const std::vector<std::pair<std::string, unsigned>> upgrades = {{"/rtc?access_token=" + forged, 401},
                                                                  {"/rtc?access_token=" + tokenFor(noJoin), 401},
                                                                  {"/rtc?access_token=garbage", 401},
                                                                  {"/rtc", 401},
                                                                  {"/rtc/v1?access_token=" + good, 404}};
  for (const auto& [target, status] : upgrades) {
    EXPECT_EQ(testing::httpExchange(school.port(), http::verb::get, target, "", upgrade).status, status) << target;
  }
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
      const auto gone = watcher.client->departureOf(target.join.participant().sid());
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
    // The watcher pings a second later than the other joined, so that a silent other times out
    // first.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    livekit::SignalRequest ping;
    ping.set_ping(1);
    watcher.client->send(ping);
    c.act(*other.client);
    const auto info = watcher.client->departureOf(other.join.participant().sid());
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

// Chromium's recorded offer with a microphone track (msid names the client's track id).
constexpr const char* kMicCid = "12268877-1d33-4247-8ec0-2f295e366818";

std::string recordedOffer(const char* name) { return media::testing::readMediaFixture(std::string("offers/") + name); }

// Publishes the recorded microphone: AddTrack, then the offer. The track's sid.
std::string publishMicrophone(Joined& publisher) {
  livekit::SignalRequest add;
  add.mutable_add_track()->set_cid(kMicCid);
  add.mutable_add_track()->set_type(livekit::AUDIO);
  add.mutable_add_track()->set_source(livekit::MICROPHONE);
  publisher.client->send(add);
  const auto published = publisher.client->next(livekit::SignalResponse::kTrackPublished);
  EXPECT_TRUE(published);
  livekit::SignalRequest offer;
  offer.mutable_offer()->set_type("offer");
  offer.mutable_offer()->set_sdp(recordedOffer("audio.sdp"));
  offer.mutable_offer()->set_id(7);
  publisher.client->send(offer);
  const auto answer = publisher.client->next(livekit::SignalResponse::kAnswer);
  EXPECT_TRUE(answer);
  if (answer) {
    EXPECT_EQ(answer->answer().id(), 7u);
    EXPECT_NE(answer->answer().sdp().find("a=ice-lite"), std::string::npos);
  }
  return published ? published->track_published().track().sid() : std::string();
}

// The next participant update naming `sid` whose track list satisfies `check`.
std::optional<livekit::ParticipantInfo> infoWhere(RtcClient& client, const std::string& sid,
                                                  const std::function<bool(const livekit::ParticipantInfo&)>& check) {
  while (auto info = client.updateOf(sid)) {
    if (check(*info)) return info;
  }
  return std::nullopt;
}

void answerOffer(RtcClient& client) {
  livekit::SignalRequest answer;
  answer.mutable_answer()->set_type("answer");
  answer.mutable_answer()->set_sdp("v=0\r\n");
  client.send(answer);
}

TEST(RtcSignal, APublishedTrackIsOfferedToOthersAndARevokedSourceIsUnpublished) {
  MediaSchool school;
  auto watcher = join(school, person("teacher"));
  auto student = join(school, person("student"));
  const std::string trackSid = publishMicrophone(student);
  const auto& studentSid = student.join.participant().sid();

  const auto withTrack = infoWhere(*watcher.client, studentSid, [](const auto& info) { return info.tracks_size() == 1; });
  ASSERT_TRUE(withTrack);
  EXPECT_EQ(withTrack->tracks(0).sid(), trackSid);
  EXPECT_EQ(withTrack->tracks(0).mid(), "1");
  EXPECT_EQ(withTrack->tracks(0).source(), livekit::MICROPHONE);
  // The subscriber offer comes after the participant's info that lists the track.
  std::optional<livekit::SignalResponse> offer;
  while ((offer = watcher.client->next(livekit::SignalResponse::kOffer))) {
    if (offer->offer().mid_to_track_id_size() > 0) break;
    answerOffer(*watcher.client);  // one offer at a time: the next waits for this answer
  }
  ASSERT_TRUE(offer);
  bool named = false;
  for (const auto& [mid, sid] : offer->offer().mid_to_track_id()) named = named || sid == trackSid;
  EXPECT_TRUE(named);
  EXPECT_NE(offer->offer().sdp().find(studentSid + "|" + trackSid), std::string::npos);
  answerOffer(*watcher.client);

  // The speak turn ends: the server takes the microphone away itself.
  livekit::ParticipantPermission listenOnly;
  listenOnly.set_can_subscribe(true);
  listenOnly.set_can_publish(true);
  listenOnly.add_can_publish_sources(livekit::CAMERA);
  ASSERT_TRUE(school.onServer([&] { return school.media().updatePermissions("lesson-1", "student", listenOnly); }));
  const auto unpublished = student.client->next(livekit::SignalResponse::kTrackUnpublished);
  ASSERT_TRUE(unpublished);
  EXPECT_EQ(unpublished->track_unpublished().track_sid(), trackSid);
  EXPECT_TRUE(infoWhere(*watcher.client, studentSid, [](const auto& info) { return info.tracks_size() == 0; }));
  EXPECT_TRUE(school.onServer([&] { return school.media().participants("lesson-1"); }).at(0).trackSids.empty() ||
              school.onServer([&] { return school.media().participants("lesson-1"); }).at(1).trackSids.empty());
}

TEST(RtcSignal, ATrackBlockedBySubscriptionPermissionIsNeverOffered) {
  MediaSchool school;
  auto blocked = join(school, person("student-b"));
  auto allowed = join(school, person("student-a"));
  auto teacher = join(school, person("teacher"));
  livekit::SignalRequest permission;
  permission.mutable_subscription_permission()->set_all_participants(false);
  auto* entry = permission.mutable_subscription_permission()->add_track_permissions();
  entry->set_participant_identity("student-a");
  entry->set_all_tracks(true);
  teacher.client->send(permission);
  const std::string trackSid = publishMicrophone(teacher);

  const auto offersTrack = [&](RtcClient& client) {
    std::optional<livekit::SignalResponse> offer;
    while ((offer = client.next(livekit::SignalResponse::kOffer, std::chrono::seconds(2)))) {
      for (const auto& [mid, sid] : offer->offer().mid_to_track_id()) {
        if (sid == trackSid) return true;
      }
      answerOffer(client);
    }
    return false;
  };
  EXPECT_TRUE(offersTrack(*allowed.client));
  const auto refusal = blocked.client->next(livekit::SignalResponse::kSubscriptionPermissionUpdate);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->subscription_permission_update().track_sid(), trackSid);
  EXPECT_FALSE(refusal->subscription_permission_update().allowed());
  EXPECT_FALSE(offersTrack(*blocked.client));
}

TEST(RtcSignal, ASecondSessionReplacesTheOnlyOneInItsRoom) {
  // The room closes with the older session; the newer one must land in a room that exists.
  MediaSchool school;
  auto first = join(school, person("teacher"));
  auto second = join(school, person("teacher"));
  const auto leave = first.client->next(livekit::SignalResponse::kLeave);
  ASSERT_TRUE(leave);
  EXPECT_EQ(leave->leave().reason(), livekit::DUPLICATE_IDENTITY);
  const auto views = school.onServer([&] { return school.media().participants("lesson-1"); });
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].sid, second.join.participant().sid());
  livekit::SignalRequest ping;
  ping.mutable_ping_req()->set_timestamp(5);
  second.client->send(ping);
  EXPECT_TRUE(second.client->next(livekit::SignalResponse::kPongResp));
}

TEST(RtcSignal, ManyBadTokensLeaveTheRunningRoomAlone) {
  MediaSchool school;
  auto teacher = join(school, person("teacher"));
  auto student = join(school, person("student"));
  const std::map<std::string, std::string> upgrade = {{"Connection", "Upgrade"},
                                                      {"Upgrade", "websocket"},
                                                      {"Sec-WebSocket-Version", "13"},
                                                      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  const std::string forged = mintAccessToken("school-key", "guessed", person("intruder"), Clock::systemNow(), 60'000);
  for (int i = 0; i < 500; ++i) {
    const std::string token = i % 2 == 0 ? forged : forged.substr(0, forged.size() - 1 - i % 7);
    ASSERT_EQ(testing::httpExchange(school.port(), http::verb::get, "/rtc?access_token=" + token, "", upgrade).status, 401u);
    if (i % 100 == 0) {
      livekit::SignalRequest ping;
      ping.set_ping(i);
      teacher.client->send(ping);
      student.client->send(ping);
    }
  }
  livekit::SignalRequest ping;
  ping.mutable_ping_req()->set_timestamp(42);
  teacher.client->send(ping);
  const auto pong = teacher.client->next(livekit::SignalResponse::kPongResp);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->pong_resp().last_ping_timestamp(), 42);
  EXPECT_EQ(school.onServer([&] { return school.media().participants("lesson-1"); }).size(), 2u);
}

}  // namespace
}  // namespace norvanta::server
