#include "media/media_rooms.h"

#include <cmath>

#include "media/rtc_session.h"

namespace norvanta::server {

namespace {

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

livekit::SignalResponse leaveResponse(livekit::DisconnectReason reason) {
  livekit::SignalResponse response;
  auto* leave = response.mutable_leave();
  leave->set_reason(reason);
  leave->set_action(livekit::LeaveRequest::DISCONNECT);
  return response;
}

// The layer a subscriber gets for a quality or a size it asked for.
int layerFor(const MediaTrack& track, const livekit::UpdateTrackSettings& settings) {
  const int top = static_cast<int>(track.rids.size()) - 1;
  if (settings.width() > 0 && track.info.layers_size() > 0) {
    // The smallest layer at least as wide as the tile, else the largest.
    int chosen = top;
    for (int i = top; i >= 0; --i) {
      if (i < track.info.layers_size() && track.info.layers(i).width() >= settings.width()) chosen = i;
    }
    return chosen;
  }
  if (settings.quality() == livekit::OFF) return 0;
  return std::min(static_cast<int>(settings.quality()), top);
}

}  // namespace

bool TrackAudience::allows(const std::string& identity, const std::string& trackSid) const {
  if (everybody) return true;
  const auto it = byIdentity.find(identity);
  if (it == byIdentity.end()) return false;
  return !it->second || it->second->count(trackSid) > 0;
}

livekit::ParticipantInfo MediaParticipant::info(livekit::ParticipantInfo::State state) const {
  livekit::ParticipantInfo out;
  out.set_sid(sid);
  out.set_identity(identity);
  out.set_name(name);
  out.set_metadata(metadata);
  out.set_state(state);
  out.set_joined_at(joinedAtMs / 1000);
  out.set_joined_at_ms(joinedAtMs);
  out.set_version(version);
  *out.mutable_permission() = permission;
  out.set_is_publisher(!tracks.empty());
  for (const auto& [trackSid, track] : tracks) *out.add_tracks() = track.info;
  return out;
}

bool MediaParticipant::wants(const std::string& trackSid) const {
  return autoSubscribe ? unsubscribed.count(trackSid) == 0 : subscribed.count(trackSid) > 0;
}

bool MediaParticipant::mayPublish(livekit::TrackSource source) const {
  if (!permission.can_publish()) return false;
  if (permission.can_publish_sources_size() == 0) return true;
  for (const int allowed : permission.can_publish_sources()) {
    if (allowed == source) return true;
  }
  return false;
}

std::shared_ptr<MediaParticipant> MediaRoom::byIdentity(const std::string& identity) const {
  for (const auto& [sid, p] : participants) {
    if (p->identity == identity) return p;
  }
  return nullptr;
}

void MediaServer::State::send(const MediaParticipant& p, const livekit::SignalResponse& response) {
  if (auto session = p.session.lock()) session->send(response);
}

void MediaServer::State::broadcastInfo(MediaRoom& room, const livekit::ParticipantInfo& info, const std::string& exceptSid) {
  livekit::SignalResponse response;
  *response.mutable_update()->add_participants() = info;
  for (const auto& [sid, other] : room.participants) {
    if (sid != exceptSid) send(*other, response);
  }
}

void MediaServer::State::changed(MediaRoom& room, MediaParticipant& p) {
  ++p.version;
  const auto info = p.info();
  livekit::SignalResponse self;
  *self.mutable_update()->add_participants() = info;
  send(p, self);
  if (!p.permission.hidden()) broadcastInfo(room, info, p.sid);
}

void MediaServer::State::join(const std::shared_ptr<RtcSession>& session, const MediaIdentity& who, bool autoSubscribe,
                              int clientProtocol) {
  // The older session goes first (its room may close with it when it was alone there).
  if (const auto r = rooms.find(who.grant.room); r != rooms.end()) {
    if (auto old = r->second.byIdentity(who.identity)) dismiss(who.grant.room, old, livekit::DUPLICATE_IDENTITY);
  }
  auto& room = rooms[who.grant.room];
  if (room.sid.empty()) {
    room.sid = newMediaSid("RM_");
    room.name = who.grant.room;
    room.createdAtMs = wallMs();
  }

  auto p = std::make_shared<MediaParticipant>();
  p->sid = newMediaSid("PA_");
  p->identity = who.identity;
  p->name = who.name;
  p->metadata = who.metadata;
  p->joinedAtMs = wallMs();
  p->version = 1;
  p->autoSubscribe = autoSubscribe;
  p->clientProtocol = clientProtocol;
  p->lastHeardMs = steadyMs();
  p->permission = permissionOf(who.grant);
  p->session = session;
  const std::string roomName = room.name;
  const std::string sid = p->sid;
  auto weak = weak_from_this();
  auto events = [&](bool publisher) {
    media::TransportEvents e;
    e.onConnected = [] {};
    e.onClosed = [weak, roomName, sid](media::TransportCloseReason reason) {
      auto self = weak.lock();
      if (!self || reason == media::TransportCloseReason::Closed) return;
      // The media path is gone: the client starts again with a full join.
      const auto r = self->rooms.find(roomName);
      if (r == self->rooms.end()) return;
      const auto it = r->second.participants.find(sid);
      if (it == r->second.participants.end()) return;
      auto participant = it->second;
      livekit::SignalResponse response;
      response.mutable_leave()->set_reason(livekit::MEDIA_FAILURE);
      response.mutable_leave()->set_action(livekit::LeaveRequest::RECONNECT);
      self->send(*participant, response);
      if (auto s = participant->session.lock()) s->close();
      self->leave(roomName, sid, livekit::MEDIA_FAILURE);
    };
    if (publisher) {
      e.onData = [weak, roomName, sid](std::string_view payload, bool reliable) {
        if (auto self = weak.lock()) self->onData(roomName, sid, payload, reliable);
      };
    } else {
      e.onData = [](std::string_view, bool) {};
    }
    return e;
  };
  p->publisher = plane.openTransport(events(true));
  p->subscriber = plane.openTransport(events(false));
  room.participants[p->sid] = p;
  session->attach(room.name, p);
  {
    std::lock_guard lock(presenceLock);
    presence[{room.name, p->identity}] = p->metadata;
  }

  livekit::SignalResponse response;
  auto* join = response.mutable_join();
  auto* r = join->mutable_room();
  r->set_sid(room.sid);
  r->set_name(room.name);
  r->set_creation_time(room.createdAtMs / 1000);
  r->set_creation_time_ms(room.createdAtMs);
  r->set_num_participants(static_cast<uint32_t>(room.participants.size()));
  *join->mutable_participant() = p->info(livekit::ParticipantInfo::JOINED);
  for (const auto& [otherSid, other] : room.participants) {
    if (otherSid != p->sid && !other->permission.hidden()) *join->add_other_participants() = other->info();
  }
  join->set_subscriber_primary(false);
  join->set_server_version(kMediaServerVersion);
  join->set_ping_interval(static_cast<int32_t>(options.pingInterval.count()));
  join->set_ping_timeout(static_cast<int32_t>(options.pingTimeout.count()));
  auto* info = join->mutable_server_info();
  info->set_version(kMediaServerVersion);
  info->set_protocol(16);
  info->set_node_id("school");
  // Every failure becomes a full join: the server keeps no state for a resume.
  join->mutable_client_configuration()->set_resume_connection(livekit::DISABLED);
  auto* opus = join->add_enabled_publish_codecs();
  opus->set_mime("audio/opus");
  auto* vp8 = join->add_enabled_publish_codecs();
  vp8->set_mime("video/VP8");
  session->send(response);

  if (!p->permission.hidden()) broadcastInfo(room, p->info(livekit::ParticipantInfo::JOINED), p->sid);
  reconcile(room, *p);
  // The subscriber connection carries the server's data channels even before any track.
  renegotiate(*p);
}

void MediaServer::State::leave(const std::string& roomName, const std::string& sid, livekit::DisconnectReason reason) {
  const auto r = rooms.find(roomName);
  if (r == rooms.end()) return;
  auto& room = r->second;
  const auto it = room.participants.find(sid);
  if (it == room.participants.end()) return;
  auto p = it->second;
  room.participants.erase(it);
  {
    std::lock_guard lock(presenceLock);
    presence.erase({roomName, p->identity});
  }
  for (const auto& [trackSid, track] : p->tracks) {
    for (const auto& [otherSid, other] : room.participants) {
      if (other->forwarded.erase(trackSid) > 0) {
        plane.unsubscribe(trackSid, other->subscriber);
        other->offerWanted = true;
      }
    }
    plane.unpublishTrack(trackSid);
  }
  p->session.reset();
  plane.closeTransport(p->publisher);
  plane.closeTransport(p->subscriber);
  if (!p->permission.hidden()) {
    ++p->version;
    auto info = p->info(livekit::ParticipantInfo::DISCONNECTED);
    info.set_disconnect_reason(reason);
    broadcastInfo(room, info, sid);
  }
  for (const auto& [otherSid, other] : room.participants) {
    if (other->offerWanted) renegotiate(*other);
  }
  if (room.participants.empty()) rooms.erase(r);
}

void MediaServer::State::dismiss(const std::string& roomName, const std::shared_ptr<MediaParticipant>& p,
                                 livekit::DisconnectReason reason) {
  send(*p, leaveResponse(reason));
  if (auto session = p->session.lock()) session->close();
  leave(roomName, p->sid, reason);
}

void MediaServer::State::renegotiate(MediaParticipant& p) {
  if (p.session.expired()) return;
  if (p.offerInFlight) {
    p.offerWanted = true;
    return;
  }
  p.offerWanted = false;
  auto offer = plane.subscriberOffer(p.subscriber);
  if (!offer) return;
  livekit::SignalResponse response;
  auto* sd = response.mutable_offer();
  sd->set_type("offer");
  sd->set_sdp(offer->sdp);
  sd->set_id(++p.offerId);
  for (const auto& [mid, trackSid] : offer->midToTrackSid) (*sd->mutable_mid_to_track_id())[mid] = trackSid;
  p.offerInFlight = true;
  send(p, response);
}

void MediaServer::State::reconcile(MediaRoom& room, MediaParticipant& p) {
  bool renegotiation = false;
  std::set<std::string> present;
  for (const auto& [publisherSid, publisher] : room.participants) {
    if (publisherSid == p.sid) continue;
    for (const auto& [trackSid, track] : publisher->tracks) {
      present.insert(trackSid);
      const bool wanted = p.permission.can_subscribe() && p.wants(trackSid);
      const bool allowed = publisher->audience.allows(p.identity, trackSid);
      if (wanted && !allowed && p.blocked.insert(trackSid).second) {
        livekit::SignalResponse response;
        auto* update = response.mutable_subscription_permission_update();
        update->set_participant_sid(publisherSid);
        update->set_track_sid(trackSid);
        update->set_allowed(false);
        send(p, response);
      } else if (allowed && p.blocked.erase(trackSid) > 0) {
        livekit::SignalResponse response;
        auto* update = response.mutable_subscription_permission_update();
        update->set_participant_sid(publisherSid);
        update->set_track_sid(trackSid);
        update->set_allowed(true);
        send(p, response);
      }
      const bool forwarded = p.forwarded.count(trackSid) > 0;
      if (wanted && allowed && !forwarded) {
        if (plane.subscribe(trackSid, p.subscriber)) {
          p.forwarded.insert(trackSid);
          renegotiation = true;
        }
      } else if (!(wanted && allowed) && forwarded) {
        plane.unsubscribe(trackSid, p.subscriber);
        p.forwarded.erase(trackSid);
        renegotiation = true;
      }
    }
  }
  for (auto it = p.forwarded.begin(); it != p.forwarded.end();) {
    if (present.count(*it) == 0) {
      plane.unsubscribe(*it, p.subscriber);
      it = p.forwarded.erase(it);
      renegotiation = true;
    } else {
      ++it;
    }
  }
  if (renegotiation) renegotiate(p);
}

void MediaServer::State::unpublish(MediaRoom& room, MediaParticipant& publisher, const std::string& trackSid,
                                   bool tellPublisher) {
  if (publisher.tracks.erase(trackSid) == 0) return;
  std::vector<MediaParticipant*> affected;
  for (const auto& [sid, other] : room.participants) {
    if (other->forwarded.erase(trackSid) > 0) {
      plane.unsubscribe(trackSid, other->subscriber);
      affected.push_back(other.get());
    }
    other->blocked.erase(trackSid);
  }
  plane.unpublishTrack(trackSid);
  if (tellPublisher) {
    livekit::SignalResponse response;
    response.mutable_track_unpublished()->set_track_sid(trackSid);
    send(publisher, response);
  }
  changed(room, publisher);
  for (auto* other : affected) renegotiate(*other);
}

void MediaServer::State::onOffer(MediaRoom& room, MediaParticipant& p, const livekit::SessionDescription& offer) {
  auto answer = plane.answerPublisherOffer(p.publisher, offer.sdp());
  if (!answer) return;
  livekit::SignalResponse response;
  auto* sd = response.mutable_answer();
  sd->set_type("answer");
  sd->set_sdp(answer->sdp);
  sd->set_id(offer.id());
  send(p, response);

  std::set<std::string> sendingMids;
  for (const auto& m : answer->media) {
    if (m.kind != media::MediaKind::Data && m.sending && m.accepted) sendingMids.insert(m.mid);
  }
  // A track whose m-line stopped sending was unpublished by the client.
  std::vector<std::string> gone;
  for (const auto& [sid, track] : p.tracks) {
    if (sendingMids.count(track.info.mid()) == 0) gone.push_back(sid);
  }
  for (const auto& sid : gone) unpublish(room, p, sid, false);

  bool published = false;
  for (const auto& m : answer->media) {
    if (sendingMids.count(m.mid) == 0) continue;
    bool bound = false;
    for (const auto& [sid, track] : p.tracks) bound = bound || track.info.mid() == m.mid;
    if (bound) continue;
    // The announced track of this m-line: by its msid (the client's cid), by a simulcast
    // codec's cid, else the oldest announced track of the same kind.
    auto match = p.pending.find(m.trackId);
    if (match == p.pending.end()) {
      for (auto it = p.pending.begin(); it != p.pending.end() && match == p.pending.end(); ++it) {
        for (const auto& codec : it->second.codecs()) {
          if (codec.cid() == m.trackId) match = it;
        }
      }
    }
    const auto wantedType = m.kind == media::MediaKind::Video ? livekit::VIDEO : livekit::AUDIO;
    for (auto it = p.pending.begin(); it != p.pending.end() && match == p.pending.end(); ++it) {
      if (it->second.type() == wantedType) match = it;
    }
    if (match == p.pending.end()) continue;
    MediaTrack track;
    track.info = match->second;
    track.info.set_mid(m.mid);
    track.rids = m.rids;
    media::PublishedTrack forwardable{track.info.sid(), p.sid, p.publisher, m.mid, m.kind, m.rids};
    if (!plane.publishTrack(std::move(forwardable))) continue;
    p.tracks[track.info.sid()] = std::move(track);
    p.pending.erase(match);
    published = true;
  }
  if (!published) return;
  changed(room, p);
  for (const auto& [sid, other] : room.participants) {
    if (sid != p.sid) reconcile(room, *other);
  }
}

void MediaServer::State::onPermission(MediaRoom& room, MediaParticipant& p, const livekit::SubscriptionPermission& permission) {
  TrackAudience audience;
  audience.everybody = permission.all_participants();
  for (const auto& entry : permission.track_permissions()) {
    std::string identity = entry.participant_identity();
    if (identity.empty()) {
      const auto it = room.participants.find(entry.participant_sid());
      if (it == room.participants.end()) continue;
      identity = it->second->identity;
    }
    if (entry.all_tracks()) {
      audience.byIdentity[identity] = std::nullopt;
    } else {
      auto& tracks = audience.byIdentity[identity];
      if (!tracks) tracks.emplace();
      tracks->insert(entry.track_sids().begin(), entry.track_sids().end());
    }
  }
  p.audience = std::move(audience);
  for (const auto& [sid, other] : room.participants) {
    if (sid != p.sid) reconcile(room, *other);
  }
}

void MediaServer::State::onData(const std::string& roomName, const std::string& sid, std::string_view payload, bool reliable) {
  const auto r = rooms.find(roomName);
  if (r == rooms.end()) return;
  const auto it = r->second.participants.find(sid);
  if (it == r->second.participants.end()) return;
  const auto& p = *it->second;
  if (!p.permission.can_publish_data()) return;
  livekit::DataPacket packet;
  if (!packet.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return;
  // The sender is who the server says it is, whatever the packet claims.
  packet.set_participant_identity(p.identity);
  packet.set_participant_sid(p.sid);
  std::set<std::string> destinations(packet.destination_identities().begin(), packet.destination_identities().end());
  if (packet.has_user()) {
    auto* user = packet.mutable_user();
    user->set_participant_identity(p.identity);
    user->set_participant_sid(p.sid);
    destinations.insert(user->destination_identities().begin(), user->destination_identities().end());
    for (const auto& destinationSid : user->destination_sids()) {
      const auto d = r->second.participants.find(destinationSid);
      if (d != r->second.participants.end()) destinations.insert(d->second->identity);
    }
  }
  std::string bytes;
  packet.SerializeToString(&bytes);
  for (const auto& [otherSid, other] : r->second.participants) {
    if (otherSid == sid || !other->permission.can_subscribe()) continue;
    if (!destinations.empty() && destinations.count(other->identity) == 0) continue;
    plane.sendData(other->subscriber, bytes, reliable);
  }
}

void MediaServer::State::onRequest(const std::shared_ptr<MediaParticipant>& participant, const std::string& roomName,
                                   livekit::SignalRequest& request) {
  const auto r = rooms.find(roomName);
  if (r == rooms.end() || r->second.participants.count(participant->sid) == 0) return;
  auto& room = r->second;
  auto& p = *participant;
  p.lastHeardMs = steadyMs();
  switch (request.message_case()) {
    case livekit::SignalRequest::kOffer: return onOffer(room, p, request.offer());
    case livekit::SignalRequest::kAnswer: {
      plane.acceptSubscriberAnswer(p.subscriber, request.answer().sdp());
      p.offerInFlight = false;
      if (p.offerWanted) renegotiate(p);
      return;
    }
    case livekit::SignalRequest::kTrickle: return;  // ICE-lite: the plane learns addresses from checks
    case livekit::SignalRequest::kAddTrack: {
      const auto& add = request.add_track();
      if (!p.mayPublish(add.source()) || add.cid().empty()) {
        livekit::SignalResponse response;
        auto* refusal = response.mutable_request_response();
        refusal->set_reason(livekit::RequestResponse::NOT_ALLOWED);
        refusal->set_message("not allowed to publish this source");
        return send(p, response);
      }
      if (p.pending.count(add.cid()) > 0) return;
      livekit::TrackInfo track;
      track.set_sid(newMediaSid("TR_"));
      track.set_type(add.type());
      track.set_name(add.name());
      track.set_source(add.source());
      track.set_muted(add.muted());
      track.set_width(add.width());
      track.set_height(add.height());
      track.set_disable_dtx(add.disable_dtx());
      track.set_stereo(add.stereo());
      track.set_disable_red(add.disable_red());
      track.set_stream(add.stream());
      *track.mutable_audio_features() = add.audio_features();
      *track.mutable_layers() = add.layers();
      track.set_simulcast(add.layers_size() > 1);
      track.set_mime_type(add.type() == livekit::VIDEO ? "video/VP8" : "audio/opus");
      if (add.type() == livekit::VIDEO) {
        auto* codec = track.add_codecs();
        codec->set_mime_type("video/VP8");
        codec->set_cid(add.cid());
        *codec->mutable_layers() = add.layers();
        for (const auto& simulcast : add.simulcast_codecs()) {
          if (!simulcast.cid().empty() && simulcast.cid() != add.cid()) {
            auto* other = track.add_codecs();
            other->set_mime_type("video/" + simulcast.codec());
            other->set_cid(simulcast.cid());
          }
        }
      }
      p.pending[add.cid()] = track;
      livekit::SignalResponse response;
      auto* published = response.mutable_track_published();
      published->set_cid(add.cid());
      *published->mutable_track() = track;
      return send(p, response);
    }
    case livekit::SignalRequest::kMute: {
      const auto it = p.tracks.find(request.mute().sid());
      if (it == p.tracks.end() || it->second.info.muted() == request.mute().muted()) return;
      it->second.info.set_muted(request.mute().muted());
      return changed(room, p);
    }
    case livekit::SignalRequest::kSubscription: {
      const auto& update = request.subscription();
      std::vector<std::string> sids(update.track_sids().begin(), update.track_sids().end());
      for (const auto& tracks : update.participant_tracks()) sids.insert(sids.end(), tracks.track_sids().begin(), tracks.track_sids().end());
      for (const auto& sid : sids) {
        if (update.subscribe()) {
          p.subscribed.insert(sid);
          p.unsubscribed.erase(sid);
        } else {
          p.unsubscribed.insert(sid);
          p.subscribed.erase(sid);
        }
      }
      return reconcile(room, p);
    }
    case livekit::SignalRequest::kTrackSetting: {
      const auto& settings = request.track_setting();
      for (const auto& trackSid : settings.track_sids()) {
        if (p.forwarded.count(trackSid) == 0) continue;
        plane.setPaused(trackSid, p.subscriber, settings.disabled());
        if (settings.disabled()) continue;
        for (const auto& [publisherSid, publisher] : room.participants) {
          const auto t = publisher->tracks.find(trackSid);
          if (t != publisher->tracks.end() && t->second.rids.size() > 1) {
            plane.setLayer(trackSid, p.subscriber, layerFor(t->second, settings));
          }
        }
      }
      return;
    }
    case livekit::SignalRequest::kLeave: {
      if (auto session = p.session.lock()) session->close();
      return leave(roomName, p.sid, livekit::CLIENT_INITIATED);
    }
    case livekit::SignalRequest::kSubscriptionPermission: return onPermission(room, p, request.subscription_permission());
    case livekit::SignalRequest::kPing: {
      livekit::SignalResponse response;
      response.set_pong(wallMs());
      return send(p, response);
    }
    case livekit::SignalRequest::kPingReq: {
      livekit::SignalResponse response;
      response.mutable_pong_resp()->set_last_ping_timestamp(request.ping_req().timestamp());
      response.mutable_pong_resp()->set_timestamp(wallMs());
      return send(p, response);
    }
    case livekit::SignalRequest::kUpdateMetadata: {
      const auto& update = request.update_metadata();
      livekit::SignalResponse response;
      auto* answer = response.mutable_request_response();
      answer->set_request_id(update.request_id());
      if (!p.permission.can_update_metadata()) {
        answer->set_reason(livekit::RequestResponse::NOT_ALLOWED);
        answer->set_message("not allowed to update metadata");
        return send(p, response);
      }
      if (!update.name().empty()) p.name = update.name();
      if (!update.metadata().empty()) p.metadata = update.metadata();
      send(p, response);
      return changed(room, p);
    }
    default: return;
  }
}

void MediaServer::State::tick() {
  const int64_t now = steadyMs();
  const int64_t timeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(options.pingTimeout).count();
  const bool qualityDue = now - lastQualityMs >= options.qualityInterval.count();
  if (qualityDue) lastQualityMs = now;
  std::vector<std::string> names;
  for (const auto& [name, room] : rooms) names.push_back(name);
  for (const auto& name : names) {
    auto r = rooms.find(name);
    if (r == rooms.end()) continue;
    // A session that stopped pinging is gone.
    std::vector<std::shared_ptr<MediaParticipant>> silent;
    for (const auto& [sid, p] : r->second.participants) {
      if (now - p->lastHeardMs > timeoutMs) silent.push_back(p);
    }
    for (const auto& p : silent) dismiss(name, p, livekit::CONNECTION_TIMEOUT);
    r = rooms.find(name);
    if (r == rooms.end()) continue;
    judgeSpeakers(r->second);
    if (qualityDue) judgeQuality(r->second);
  }
}

// Speaking: audio at or above -35 dBov for at least 40 % of the window. Only changes are sent.
void MediaServer::State::judgeSpeakers(MediaRoom& room) {
  livekit::SignalResponse response;
  auto* changes = response.mutable_speakers_changed();
  for (const auto& [sid, p] : room.participants) {
    bool speaking = false;
    double level = 0;
    for (const auto& [trackSid, track] : p->tracks) {
      if (track.info.type() != livekit::AUDIO) continue;
      const auto activity = plane.takeAudioActivity(trackSid);
      if (track.info.muted() || activity.speakingFraction < 0.4) continue;
      speaking = true;
      level = std::max(level, std::pow(10.0, -activity.loudestDbov / 20.0));
    }
    if (p->speaking == speaking) continue;
    p->speaking = speaking;
    auto* info = changes->add_speakers();
    info->set_sid(sid);
    info->set_active(speaking);
    info->set_level(speaking ? static_cast<float>(level) : 0.0f);
  }
  if (changes->speakers_size() == 0) return;
  for (const auto& [sid, p] : room.participants) send(*p, response);
}

// Quality from what RTCP tells of both connections: loss and round trip. Only changes are sent.
void MediaServer::State::judgeQuality(MediaRoom& room) {
  livekit::SignalResponse response;
  auto* updates = response.mutable_connection_quality();
  for (const auto& [sid, p] : room.participants) {
    double loss = 0;
    double rtt = 0;
    bool known = false;
    for (const auto transport : {p->publisher, p->subscriber}) {
      const auto stats = plane.stats(transport);
      if (!stats || !stats->connected) continue;
      known = true;
      loss = std::max(loss, stats->lossFraction);
      if (stats->rttMs) rtt = std::max(rtt, *stats->rttMs);
    }
    if (!known) continue;
    const auto quality = loss <= 0.02 && rtt < 250 ? livekit::EXCELLENT : loss <= 0.08 && rtt < 600 ? livekit::GOOD : livekit::POOR;
    if (p->quality == quality) continue;
    p->quality = quality;
    auto* info = updates->add_updates();
    info->set_participant_sid(sid);
    info->set_quality(quality);
    info->set_score(quality == livekit::EXCELLENT ? 5.0f : quality == livekit::GOOD ? 3.5f : 2.0f);
  }
  if (updates->updates_size() == 0) return;
  for (const auto& [sid, p] : room.participants) send(*p, response);
}

}  // namespace norvanta::server
