#pragma once
// The media server's shared state: rooms, their participants and the sessions that carry them.
// Only touched on the server's I/O thread.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "livekit/livekit_subset.pb.h"
#include "media/media_server.h"
#include "media/plane/media_plane.h"

namespace norvanta::server {

class RtcSession;

// The version the server reports; the client needs a non-empty one, at least 1.8.
inline constexpr const char* kMediaServerVersion = "1.9.0";

// "RM_", "PA_" or "TR_" and twelve random letters and digits.
std::string newMediaSid(const char* prefix);
// A token's grant as the participant's permission.
livekit::ParticipantPermission permissionOf(const MediaGrant& grant);

struct MediaTrack {
  livekit::TrackInfo info;
  std::vector<std::string> rids;  // simulcast layers as the publisher sends them, low to high
};

// Who may receive a publisher's tracks (its SubscriptionPermission): everybody, or per
// participant all tracks or the listed ones.
struct TrackAudience {
  bool everybody = true;
  std::map<std::string, std::optional<std::set<std::string>>> byIdentity;  // nullopt: all tracks
  bool allows(const std::string& identity, const std::string& trackSid) const;
};

struct MediaParticipant {
  std::string sid;
  std::string identity;
  std::string name;
  std::string metadata;
  int64_t joinedAtMs = 0;
  uint32_t version = 0;
  livekit::ParticipantPermission permission;
  int clientProtocol = 0;
  bool autoSubscribe = true;
  std::map<std::string, MediaTrack> tracks;            // published, by sid
  std::map<std::string, livekit::TrackInfo> pending;  // announced by AddTrackRequest, by cid
  TrackAudience audience;
  // What this participant asked to receive: every track unless unsubscribed (auto-subscribe),
  // or only those it subscribed to.
  std::set<std::string> unsubscribed;
  std::set<std::string> subscribed;
  std::set<std::string> forwarded;  // tracks the plane sends to this participant
  std::set<std::string> blocked;    // wanted but refused by the publisher's audience (told so)
  bool speaking = false;  // as last sent to the room
  std::optional<livekit::ConnectionQuality> quality;
  std::weak_ptr<RtcSession> session;
  media::TransportId publisher = 0;
  media::TransportId subscriber = 0;
  // One subscriber offer at a time.
  bool offerInFlight = false;
  bool offerWanted = false;
  uint32_t offerId = 0;
  int64_t lastHeardMs = 0;

  livekit::ParticipantInfo info(livekit::ParticipantInfo::State state = livekit::ParticipantInfo::ACTIVE) const;
  bool wants(const std::string& trackSid) const;
  bool mayPublish(livekit::TrackSource source) const;
};

struct MediaRoom {
  std::string sid;
  std::string name;
  int64_t createdAtMs = 0;
  std::map<std::string, std::shared_ptr<MediaParticipant>> participants;  // by sid
  std::shared_ptr<MediaParticipant> byIdentity(const std::string& identity) const;
};

struct MediaServer::State : std::enable_shared_from_this<MediaServer::State> {
  State(boost::asio::io_context& context, media::MediaPlane& mediaPlane, MediaServerOptions o)
      : io(context), plane(mediaPlane), options(std::move(o)), ticker(context) {}

  boost::asio::io_context& io;
  media::MediaPlane& plane;
  MediaServerOptions options;
  boost::asio::steady_timer ticker;
  bool stopped = false;
  std::map<std::string, MediaRoom> rooms;
  int64_t lastQualityMs = 0;
  // Who is in which room, for the request workers (the metadata of each session).
  mutable std::mutex presenceLock;
  std::map<std::pair<std::string, std::string>, std::string> presence;

  // A session whose token checked out: into the room (an older session of the same identity
  // leaves with DUPLICATE_IDENTITY).
  void join(const std::shared_ptr<RtcSession>& session, const MediaIdentity& who, bool autoSubscribe, int clientProtocol);
  void onRequest(const std::shared_ptr<MediaParticipant>& p, const std::string& roomName, livekit::SignalRequest& request);
  // The participant leaves: others are told, its tracks stop. `reason` goes to the others.
  void leave(const std::string& roomName, const std::string& sid, livekit::DisconnectReason reason);
  // Tells the participant to go (leave with `reason`, then close) and takes it out.
  void dismiss(const std::string& roomName, const std::shared_ptr<MediaParticipant>& p, livekit::DisconnectReason reason);

  void send(const MediaParticipant& p, const livekit::SignalResponse& response);
  // Bumps the version and sends the participant's info to everyone who sees it (itself too).
  void changed(MediaRoom& room, MediaParticipant& p);
  void broadcastInfo(MediaRoom& room, const livekit::ParticipantInfo& info, const std::string& exceptSid);

  // Brings what the plane forwards to `p` in line with what it wants and may receive.
  void reconcile(MediaRoom& room, MediaParticipant& p);
  void renegotiate(MediaParticipant& p);
  void unpublish(MediaRoom& room, MediaParticipant& publisher, const std::string& trackSid, bool tellPublisher);

  void onOffer(MediaRoom& room, MediaParticipant& p, const livekit::SessionDescription& offer);
  void onData(const std::string& roomName, const std::string& sid, std::string_view payload, bool reliable);
  void onPermission(MediaRoom& room, MediaParticipant& p, const livekit::SubscriptionPermission& permission);

  void tick();
  void judgeSpeakers(MediaRoom& room);
  void judgeQuality(MediaRoom& room);
};

}  // namespace norvanta::server
