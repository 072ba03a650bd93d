#pragma once
// The school server's built-in media server, signalling side: the `/rtc` WebSocket that
// `livekit-client` speaks (binary protobuf, protocol "v0": a publisher and a subscriber peer
// connection), `/rtc/validate`, the refusals of the single-connection `/rtc/v1` paths that make
// the client fall back, rooms and participants, and the calls the school makes on them (mute,
// remove, permissions, delete). Media goes through the media plane; everything runs on the
// server's I/O context.
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/http_types.h"
#include "media/access_token.h"

namespace livekit {
class ParticipantPermission;
}

namespace norvanta::server {

namespace media {
class MediaPlane;
}

struct MediaServerOptions {
  MediaApiKeys apiKeys;
  std::chrono::seconds pingInterval{5};
  std::chrono::seconds pingTimeout{15};
  // How often active speakers and connection quality are judged.
  std::chrono::milliseconds speakerInterval{400};
  std::chrono::milliseconds qualityInterval{2000};
  size_t maxQueuedFrames = 512;
  size_t maxMessageBytes = 1024 * 1024;
};

// What a participant looks like from outside (the school's view; tests).
struct MediaParticipantView {
  std::string sid;
  std::string identity;
  uint32_t version = 0;
  std::vector<std::string> trackSids;
};

class MediaServer {
 public:
  // `plane` carries the media; it must outlive the server.
  MediaServer(boost::asio::io_context& io, media::MediaPlane& plane, MediaServerOptions options);
  ~MediaServer();

  // Whether `path` (without query) is one of the media server's: `/rtc`, `/rtc/validate`,
  // `/rtc/v1`, `/rtc/v1/validate`.
  static bool serves(std::string_view path);
  // The plain HTTP answers: validate, and the 404s of the single-connection paths.
  HttpResponse handle(const HttpRequest& request);
  // A WebSocket upgrade on `/rtc` (a bad token is answered 401 without upgrading) or `/rtc/v1`
  // (404).
  void accept(HttpRequest&& request, boost::beast::tcp_stream&& stream);

  // The school's calls. False when the room or the participant is not there.
  bool muteTrack(const std::string& room, const std::string& identity, const std::string& trackSid, bool muted);
  bool removeParticipant(const std::string& room, const std::string& identity);
  bool updatePermissions(const std::string& room, const std::string& identity, const livekit::ParticipantPermission& permission);
  bool deleteRoom(const std::string& room);

  std::vector<MediaParticipantView> participants(const std::string& room) const;
  // The token metadata of `identity`'s session in `room`, if it has one. Any thread.
  std::optional<std::string> presentMetadata(const std::string& room, const std::string& identity) const;
  // Ends every session (SERVER_SHUTDOWN) and stops accepting.
  void stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace norvanta::server
