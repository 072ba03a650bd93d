#pragma once
// Data channels: one SCTP association (usrsctp, userspace, no threads of its own) over a DTLS
// endpoint, with the data channel establishment protocol. The side that offers opens the
// server's own channels ("_reliable" ordered, "_lossy" unordered without retransmissions);
// channels the peer opens are acknowledged. Messages are delivered whole, up to 256 KiB.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "media/plane/stun.h"

struct socket;

namespace norvanta::server::media {

class SctpAssociation {
 public:
  struct Events {
    std::function<void(ByteView packet)> output;  // an SCTP packet for DTLS
    std::function<void(std::string_view payload, bool reliable)> message;
  };
  // `evenStreams`: the DTLS client's side uses even stream ids for the channels it opens.
  SctpAssociation(Events events, bool evenStreams, bool openOwnChannels);
  ~SctpAssociation();
  SctpAssociation(const SctpAssociation&) = delete;
  SctpAssociation& operator=(const SctpAssociation&) = delete;

  void start();
  // An SCTP packet that came out of DTLS.
  void input(ByteView packet);
  bool send(std::string_view payload, bool reliable);
  bool established() const { return established_; }
  // Channels by label, once open.
  std::vector<std::string> channels() const;

  // Runs usrsctp's timers; call every few tens of milliseconds from the loop.
  static void handleTimers();

  static constexpr std::size_t kMaxMessage = 256 * 1024;
  // Unfinished messages held at once, all streams together.
  static constexpr std::size_t kMaxPartialBytes = 1024 * 1024;

 private:
  struct Channel {
    std::string label;
    bool reliable = true;
    bool ordered = true;
  };
  friend struct SctpReceive;
  void onNotification(const std::uint8_t* data, std::size_t length);
  void onMessage(std::uint16_t stream, std::uint32_t ppid, std::string message);
  bool sendOn(std::uint16_t stream, std::uint32_t ppid, std::string_view payload, bool ordered, bool reliable);
  void openOwnChannels();
  void runPending();

  Events events_;
  bool evenStreams_;
  bool openOwn_;
  struct socket* socket_ = nullptr;
  bool established_ = false;
  std::map<std::uint16_t, Channel> channels_;
  std::map<std::uint16_t, std::string> partial_;  // message pieces until end of record
  std::size_t partialBytes_ = 0;
  std::set<std::uint16_t> oversized_;  // streams whose current message is being dropped
  std::vector<std::function<void()>> pending_;
  bool inCallback_ = false;
};

}  // namespace norvanta::server::media
