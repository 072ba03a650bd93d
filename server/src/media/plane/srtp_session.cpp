// libsrtp2 sessions made from DTLS-exported keys.
#include "media/plane/srtp_session.h"

#include <srtp2/srtp.h>


namespace norvanta::server::media {

struct SrtpSession::Sessions {
  srtp_t inbound = nullptr;
  srtp_t outbound = nullptr;
  ~Sessions() {
    if (inbound) srtp_dealloc(inbound);
    if (outbound) srtp_dealloc(outbound);
  }
};

namespace {
bool makeSession(srtp_t* out, const SrtpKeying& keying, const Bytes& keySalt, srtp_ssrc_type_t direction) {
  srtp_policy_t policy{};
  if (keying.profile == SrtpKeying::Profile::AeadAes128Gcm) {
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
  } else {
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
  }
  policy.ssrc.type = direction;
  policy.key = const_cast<unsigned char*>(keySalt.data());
  policy.window_size = 1024;
  // Retransmissions (NACK answers) repeat sequence numbers on purpose.
  policy.allow_repeat_tx = 1;
  policy.next = nullptr;
  return srtp_create(out, &policy) == srtp_err_status_ok;
}

bool libraryReady() {
  static const bool ok = srtp_init() == srtp_err_status_ok;
  return ok;
}
}  // namespace

std::unique_ptr<SrtpSession> SrtpSession::create(const SrtpKeying& keying, bool localIsServer) {
  if (!libraryReady()) return nullptr;
  std::unique_ptr<SrtpSession> session(new SrtpSession());
  session->s_ = std::make_unique<Sessions>();
  const Bytes& local = localIsServer ? keying.serverKeySalt : keying.clientKeySalt;
  const Bytes& remote = localIsServer ? keying.clientKeySalt : keying.serverKeySalt;
  if (!makeSession(&session->s_->inbound, keying, remote, ssrc_any_inbound)) return nullptr;
  if (!makeSession(&session->s_->outbound, keying, local, ssrc_any_outbound)) return nullptr;
  return session;
}

SrtpSession::~SrtpSession() = default;

namespace {
// Runs one libsrtp call in place; `room` is how much the packet may grow.
template <typename Call>
bool inPlace(Bytes& p, std::size_t minimum, std::size_t room, Call call) {
  if (p.size() < minimum) return false;
  int len = static_cast<int>(p.size());
  p.resize(p.size() + room);
  const bool ok = call(p.data(), &len) == srtp_err_status_ok;
  p.resize(ok ? static_cast<std::size_t>(len) : 0);
  return ok;
}
}  // namespace

bool SrtpSession::protectRtp(Bytes& p) {
  return inPlace(p, 12, SRTP_MAX_TRAILER_LEN, [&](void* d, int* n) { return srtp_protect(s_->outbound, d, n); });
}
bool SrtpSession::protectRtcp(Bytes& p) {
  return inPlace(p, 8, SRTP_MAX_TRAILER_LEN + 4, [&](void* d, int* n) { return srtp_protect_rtcp(s_->outbound, d, n); });
}
bool SrtpSession::unprotectRtp(Bytes& p) {
  return inPlace(p, 12, 0, [&](void* d, int* n) { return srtp_unprotect(s_->inbound, d, n); });
}
bool SrtpSession::unprotectRtcp(Bytes& p) {
  return inPlace(p, 8, 0, [&](void* d, int* n) { return srtp_unprotect_rtcp(s_->inbound, d, n); });
}

}  // namespace norvanta::server::media
