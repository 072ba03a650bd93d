#pragma once
// The media plane of the built-in media server: one UDP port on the server's loop carrying every
// peer connection (ICE-lite, DTLS-SRTP, RTP/RTCP, SCTP data channels), the SDP each connection
// exchanges, and the forwarder that copies published tracks to their subscribers. It never decodes
// media. The signalling side (rooms, participants, permissions) drives it through this header only.
//
// Workload: one machine or one school LAN — tens of peer connections, a few hundred packets per
// millisecond at most. Everything runs on the io_context given at construction; no call blocks.
//
// Shapes:
// - A transport is one peer connection (a participant has two: publisher and subscriber). It is
//   opened before the SDP exchange, reports `onConnected` when DTLS-SRTP is up, `onClosed` once.
// - A publisher's offer is answered by `answerPublisherOffer`, which also lists its m-lines so the
//   signalling side can match them with the tracks announced by AddTrackRequest (msid = cid).
// - `publishTrack` makes a track forwardable; `subscribe` adds a sender of it on a subscriber
//   transport, and `subscriberOffer` then describes every sender of that transport (the server
//   offers; the client answers; `acceptSubscriberAnswer`). A track that was never subscribed (for
//   example one blocked by subscription permissions) is never forwarded, not even one packet.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace norvanta::server::media {

using TransportId = std::uint64_t;

// A failure as a value: what went wrong, in words for logs and signalling errors.
struct PlaneError {
  std::string reason;
};

template <typename T>
class PlaneResult {
 public:
  PlaneResult(T value) : v_(std::move(value)) {}
  PlaneResult(PlaneError error) : v_(std::move(error)) {}
  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<PlaneError>(v_).reason; }

 private:
  std::variant<T, PlaneError> v_;
};

struct Done {};

enum class MediaKind { Audio, Video, Data };

struct MediaPlaneOptions {
  // Address the UDP socket binds to, and the port (0 picks a free one: tests).
  std::string bindAddress = "0.0.0.0";
  std::uint16_t port = 7882;
  // Addresses announced as host candidates (the port is the socket's). Empty: 127.0.0.1.
  std::vector<std::string> candidateAddresses;
  // A transport whose peer sent nothing valid for this long is closed (ICE consent freshness).
  std::chrono::milliseconds consentTimeout{30000};
  // A transport that never connects is closed after this long.
  std::chrono::milliseconds connectTimeout{20000};
  // Receiver estimated maximum bitrate announced to publishers, bits per second.
  std::uint32_t rembBitsPerSecond = 3'000'000;
};

// Why a transport closed.
enum class TransportCloseReason {
  Closed,          // closeTransport() or the plane stopped
  ConsentTimeout,  // the peer went silent
  ConnectTimeout,  // ICE/DTLS never completed
  DtlsFailed,      // handshake failure, wrong fingerprint, or the peer's close_notify
};

struct TransportEvents {
  // DTLS-SRTP is up: media flows.
  std::function<void()> onConnected;
  // Called once; the id is invalid afterwards.
  std::function<void(TransportCloseReason)> onClosed;
  // A data channel message from this peer (`reliable` tells the channel it came on; the payload is
  // the client's binary DataPacket, untouched).
  std::function<void(std::string_view payload, bool reliable)> onData;
};

// What a transport shows of itself in SDP.
struct LocalDescription {
  std::string iceUfrag;
  std::string icePwd;
  std::string fingerprint;  // "sha-256 AB:CD:..."
  std::vector<std::string> candidates;  // "candidate:1 1 udp 2130706431 127.0.0.1 7882 typ host"
};

// One m-line of a publisher's offer, as answered.
struct OfferedMedia {
  std::string mid;
  MediaKind kind = MediaKind::Audio;
  std::string streamId;            // msid's first part
  std::string trackId;             // msid's second part: the client's cid
  std::vector<std::string> rids;   // simulcast layers as offered, e.g. q, h, f (empty: no simulcast)
  std::vector<std::uint32_t> ssrcs;
  bool sending = false;            // sendonly/sendrecv with a codec we accept
  bool accepted = false;           // port non-zero in the answer
};

struct PublisherAnswer {
  std::string sdp;
  std::vector<OfferedMedia> media;
};

// A published track the forwarder may copy. Video layers: `rids` from low to high quality (empty:
// one layer).
struct PublishedTrack {
  std::string trackSid;       // TR_...
  std::string participantSid; // PA_...
  TransportId from = 0;
  std::string mid;
  MediaKind kind = MediaKind::Audio;
  std::vector<std::string> rids;
};

struct SubscriberOffer {
  std::string sdp;
  std::map<std::string, std::string> midToTrackSid;
};

// Figures for connection quality, from RTCP (receiver reports from subscribers, our own
// reception stats for publishers).
struct TransportStats {
  bool connected = false;
  double lossFraction = 0;      // 0..1, recent
  double jitterMs = 0;
  std::optional<double> rttMs;  // from LSR/DLSR once known
  std::uint64_t packetsIn = 0, packetsOut = 0, bytesIn = 0, bytesOut = 0;
};

// Audio activity of a published track since the last call (weighted by RTP time so DTX silence
// counts as silence).
struct AudioActivity {
  double speakingFraction = 0;  // share of the window with level <= 35 -dBov
  int loudestDbov = 127;        // lowest -dBov value seen (0 is loudest)
};

class MediaPlane {
 public:
  MediaPlane(boost::asio::io_context& io, MediaPlaneOptions options);
  ~MediaPlane();
  MediaPlane(const MediaPlane&) = delete;
  MediaPlane& operator=(const MediaPlane&) = delete;

  // Binds the UDP port and starts receiving. Fails when the port is taken.
  PlaneResult<Done> start();
  // Closes every transport (onClosed(Closed)) and the socket.
  void stop();
  std::uint16_t port() const;

  // Peer connections.
  TransportId openTransport(TransportEvents events);
  void closeTransport(TransportId id);
  std::optional<LocalDescription> localDescription(TransportId id) const;
  std::optional<TransportStats> stats(TransportId id) const;

  // SDP. The publisher offers: answer it (recvonly, BUNDLE, our ICE/DTLS). Renegotiations reuse
  // the same transport.
  PlaneResult<PublisherAnswer> answerPublisherOffer(TransportId id, std::string_view offerSdp);
  // The subscriber transport's offer for its current senders (removed ones become inactive,
  // their m-lines are never reused).
  PlaneResult<SubscriberOffer> subscriberOffer(TransportId id);
  PlaneResult<Done> acceptSubscriberAnswer(TransportId id, std::string_view answerSdp);

  // Forwarding.
  PlaneResult<Done> publishTrack(PublishedTrack track);
  void unpublishTrack(const std::string& trackSid);
  // Adds a sender of the track on `to` (a renegotiation is needed before media flows) and asks
  // the publisher for a keyframe once the subscriber is ready.
  PlaneResult<Done> subscribe(const std::string& trackSid, TransportId to);
  void unsubscribe(const std::string& trackSid, TransportId to);
  // Video layer for one subscriber: 0 lowest .. rids.size()-1; switches at the next keyframe.
  void setLayer(const std::string& trackSid, TransportId to, int layer);
  // A paused sender forwards nothing (UpdateTrackSettings.disabled, a muted track).
  void setPaused(const std::string& trackSid, TransportId to, bool paused);
  void requestKeyframe(const std::string& trackSid);
  AudioActivity takeAudioActivity(const std::string& trackSid);

  // Data channels: to one transport's peer (reliable: the ordered channel, else the lossy one).
  bool sendData(TransportId to, std::string_view payload, bool reliable);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvanta::server::media
