#include "media/media_server.h"

#include <sodium.h>

#include "http/upgrade_refusal.h"
#include "media/media_rooms.h"
#include "media/rtc_session.h"
#include "util/text.h"

namespace norvanta::server {

namespace {

std::map<std::string, std::string> queryOf(std::string_view target) {
  std::map<std::string, std::string> query;
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return query;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    const auto key = percentDecode(pair.substr(0, eq), true);
    const auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (key && value) query[*key] = *value;
  }
  return query;
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

bool isV1(std::string_view path) { return path == "/rtc/v1" || path == "/rtc/v1/validate"; }

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

HttpResponse plain(const HttpRequest& request, http::status status, std::string body) {
  HttpResponse response(status, request.version());
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  // The client reads these answers from any page's origin.
  response.set(http::field::access_control_allow_origin, "*");
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

}  // namespace

std::string newMediaSid(const char* prefix) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string sid(prefix);
  for (int i = 0; i < 12; ++i) sid += kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)];
  return sid;
}

livekit::ParticipantPermission permissionOf(const MediaGrant& grant) {
  livekit::ParticipantPermission permission;
  permission.set_can_publish(grant.canPublish);
  permission.set_can_subscribe(grant.canSubscribe);
  permission.set_can_publish_data(grant.canPublishData);
  permission.set_hidden(grant.hidden);
  for (const auto& source : grant.canPublishSources) {
    livekit::TrackSource value;
    std::string upper;
    for (const char c : source) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (livekit::TrackSource_Parse(upper, &value)) permission.add_can_publish_sources(value);
  }
  return permission;
}

MediaServer::MediaServer(boost::asio::io_context& io, media::MediaPlane& plane, MediaServerOptions options)
    : state_(std::make_shared<State>(io, plane, std::move(options))) {
  // One timer for the rooms: silent sessions, speakers, quality.
  auto schedule = std::make_shared<std::function<void()>>();
  *schedule = [weak = std::weak_ptr<State>(state_), schedule]() {
    auto state = weak.lock();
    if (!state || state->stopped) return;
    state->ticker.expires_after(state->options.speakerInterval);
    state->ticker.async_wait([weak, schedule](boost::system::error_code ec) {
      auto state = weak.lock();
      if (ec || !state || state->stopped) return;
      state->tick();
      (*schedule)();
    });
  };
  (*schedule)();
}

MediaServer::~MediaServer() {
  stop();
}

bool MediaServer::serves(std::string_view path) {
  return path == "/rtc" || path == "/rtc/validate" || isV1(path);
}

HttpResponse MediaServer::handle(const HttpRequest& request) {
  const std::string_view path = pathOf(request.target());
  // Single-connection signalling is not offered: the client falls back to `/rtc`.
  if (isV1(path)) return plain(request, http::status::not_found, "not found");
  if (path != "/rtc/validate") return plain(request, http::status::bad_request, "a WebSocket upgrade is expected");
  const auto query = queryOf(request.target());
  const auto token = query.find("access_token");
  if (token == query.end()) return plain(request, http::status::unauthorized, "no access token");
  auto checked = checkAccessToken(state_->options.apiKeys, token->second, nowMs());
  if (auto* refusal = std::get_if<std::string>(&checked)) return plain(request, http::status::unauthorized, *refusal);
  return plain(request, http::status::ok, "success");
}

void MediaServer::accept(HttpRequest&& request, boost::beast::tcp_stream&& stream) {
  const std::string_view path = pathOf(request.target());
  if (state_->stopped) return refuseUpgrade(std::move(stream), request, http::status::service_unavailable, "stopping");
  if (path != "/rtc") return refuseUpgrade(std::move(stream), request, http::status::not_found, "not found");
  const auto query = queryOf(request.target());
  const auto token = query.find("access_token");
  if (token == query.end()) return refuseUpgrade(std::move(stream), request, http::status::unauthorized, "no access token");
  auto checked = checkAccessToken(state_->options.apiKeys, token->second, nowMs());
  if (auto* refusal = std::get_if<std::string>(&checked)) {
    return refuseUpgrade(std::move(stream), request, http::status::unauthorized, *refusal);
  }
  const auto autoSubscribe = query.find("auto_subscribe");
  const bool subscribeAll = autoSubscribe == query.end() || (autoSubscribe->second != "0" && autoSubscribe->second != "false");
  int protocol = 0;
  if (const auto p = query.find("protocol"); p != query.end()) protocol = std::atoi(p->second.c_str());
  auto session = std::make_shared<RtcSession>(std::move(stream), state_);
  session->start(std::move(request), std::get<MediaIdentity>(std::move(checked)), subscribeAll, protocol);
}

bool MediaServer::muteTrack(const std::string& roomName, const std::string& identity, const std::string& trackSid, bool muted) {
  const auto r = state_->rooms.find(roomName);
  if (r == state_->rooms.end()) return false;
  auto p = r->second.byIdentity(identity);
  if (!p) return false;
  const auto track = p->tracks.find(trackSid);
  if (track == p->tracks.end()) return false;
  livekit::SignalResponse response;
  response.mutable_mute()->set_sid(trackSid);
  response.mutable_mute()->set_muted(muted);
  state_->send(*p, response);
  if (track->second.info.muted() != muted) {
    track->second.info.set_muted(muted);
    state_->changed(r->second, *p);
  }
  return true;
}

bool MediaServer::removeParticipant(const std::string& roomName, const std::string& identity) {
  const auto r = state_->rooms.find(roomName);
  if (r == state_->rooms.end()) return false;
  auto p = r->second.byIdentity(identity);
  if (!p) return false;
  state_->dismiss(roomName, p, livekit::PARTICIPANT_REMOVED);
  return true;
}

bool MediaServer::updatePermissions(const std::string& roomName, const std::string& identity,
                                    const livekit::ParticipantPermission& permission) {
  const auto r = state_->rooms.find(roomName);
  if (r == state_->rooms.end()) return false;
  auto p = r->second.byIdentity(identity);
  if (!p) return false;
  auto& room = r->second;
  p->permission = permission;
  state_->changed(room, *p);
  // The client never unpublishes what it may no longer send: the server does.
  std::vector<std::string> forbidden;
  for (const auto& [sid, track] : p->tracks) {
    if (!p->mayPublish(track.info.source())) forbidden.push_back(sid);
  }
  for (const auto& sid : forbidden) state_->unpublish(room, *p, sid, true);
  for (auto it = p->pending.begin(); it != p->pending.end();) {
    it = p->mayPublish(it->second.source()) ? std::next(it) : p->pending.erase(it);
  }
  state_->reconcile(room, *p);
  return true;
}

bool MediaServer::deleteRoom(const std::string& roomName) {
  const auto r = state_->rooms.find(roomName);
  if (r == state_->rooms.end()) return false;
  std::vector<std::shared_ptr<MediaParticipant>> everyone;
  for (const auto& [sid, p] : r->second.participants) everyone.push_back(p);
  for (const auto& p : everyone) state_->dismiss(roomName, p, livekit::ROOM_DELETED);
  state_->rooms.erase(roomName);
  return true;
}

std::vector<MediaParticipantView> MediaServer::participants(const std::string& roomName) const {
  std::vector<MediaParticipantView> views;
  const auto r = state_->rooms.find(roomName);
  if (r == state_->rooms.end()) return views;
  for (const auto& [sid, p] : r->second.participants) {
    MediaParticipantView view{sid, p->identity, p->version, {}};
    for (const auto& [trackSid, track] : p->tracks) view.trackSids.push_back(trackSid);
    views.push_back(std::move(view));
  }
  return views;
}

std::optional<std::string> MediaServer::presentMetadata(const std::string& room, const std::string& identity) const {
  std::lock_guard lock(state_->presenceLock);
  const auto it = state_->presence.find({room, identity});
  if (it == state_->presence.end()) return std::nullopt;
  return it->second;
}

void MediaServer::stop() {
  if (state_->stopped) return;
  std::vector<std::string> names;
  for (const auto& [name, room] : state_->rooms) names.push_back(name);
  for (const auto& name : names) {
    const auto r = state_->rooms.find(name);
    if (r == state_->rooms.end()) continue;
    std::vector<std::shared_ptr<MediaParticipant>> everyone;
    for (const auto& [sid, p] : r->second.participants) everyone.push_back(p);
    for (const auto& p : everyone) state_->dismiss(name, p, livekit::SERVER_SHUTDOWN);
  }
  state_->stopped = true;
  state_->ticker.cancel();
}

}  // namespace norvanta::server
