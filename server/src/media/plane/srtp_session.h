#pragma once
// SRTP and SRTCP for one peer connection (libsrtp2): inbound with the peer's keys, outbound with
// ours, for any SSRC. Packets are protected and unprotected in place.
#include <memory>

#include "media/plane/dtls.h"

namespace norvanta::server::media {

class SrtpSession {
 public:
  // `localIsServer`: our DTLS role (the server's key encrypts what the server sends).
  static std::unique_ptr<SrtpSession> create(const SrtpKeying& keying, bool localIsServer);
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  // Each returns false (and leaves the packet unusable) when the packet is refused.
  bool protectRtp(Bytes& packet);
  bool protectRtcp(Bytes& packet);
  bool unprotectRtp(Bytes& packet);
  bool unprotectRtcp(Bytes& packet);

 private:
  SrtpSession() = default;
  struct Sessions;
  std::unique_ptr<Sessions> s_;
};

}  // namespace norvanta::server::media
