#pragma once
// A browser-like peer for tests of the media plane over real loopback UDP: ICE checks as the
// controlling agent, DTLS as the client, SRTP with the exported keys. Runs the plane's io_context
// while it waits.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <set>

#include "media/plane/dtls.h"
#include "media/plane/media_plane.h"
#include "media/plane/rtcp.h"
#include "media/plane/rtp.h"
#include "media/plane/srtp_session.h"
#include "media/plane/stun.h"
#include "media/media_fixtures.h"

namespace norvanta::server::media::testing {

namespace asio = boost::asio;
using udp = asio::ip::udp;

class PlanePeer {
 public:
  PlanePeer(asio::io_context& io, std::uint16_t planePort, std::string ufrag)
      : io_(io), socket_(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)),
        plane_(asio::ip::address_v4::loopback(), planePort), ufrag_(std::move(ufrag)) {
    socket_.non_blocking(true);
  }

  const std::string& ufrag() const { return ufrag_; }
  const std::string& fingerprint() const { return certificate_->fingerprint(); }
  bool connected() const { return srtp_ != nullptr; }

  void sendRaw(ByteView data) {
    boost::system::error_code ec;
    socket_.send_to(asio::buffer(data.data(), data.size()), plane_, 0, ec);
  }

  Bytes bindingRequest(const LocalDescription& plane, const std::string& pwd, bool nominate = true) {
    TransactionId tx{};
    tx[0] = static_cast<std::uint8_t>(++transactions_);
    StunWriter w(stun::kBindingRequest, tx);
    w.addText(stun::kUsername, plane.iceUfrag + ":" + ufrag_);
    const std::uint8_t priority[] = {0x6e, 0x00, 0x01, 0xff};
    w.add(stun::kPriority, priority);
    const std::uint8_t tie[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    w.add(stun::kIceControlling, tie);
    if (nominate) w.add(stun::kUseCandidate, {});
    return w.finish(std::string_view(pwd));
  }

  // ICE check, then the DTLS handshake as the client, until SRTP is ready or `limit` passes.
  bool connect(const LocalDescription& plane, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    dtls_ = std::make_unique<DtlsEndpoint>(certificate_, DtlsRole::Client, plane.fingerprint);
    sendRaw(bindingRequest(plane, plane.icePwd));
    bool answered = false;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && !srtp_) {
      io_.run_for(std::chrono::milliseconds(2));
      for (auto& d : drain()) {
        if (looksLikeStun(d)) {
          const auto m = parseStun(d);
          if (m && m->type == stun::kBindingSuccess && checkIntegrity(d, *m, plane.icePwd)) {
            answered = true;
            stunAnswers++;
            dtls_->start();
          }
        } else if (d[0] >= 20 && d[0] <= 63) {
          dtls_->receive(d);
        }
      }
      if (answered) {
        for (auto& out : dtls_->takeOutgoing()) sendRaw(out);
        if (auto t = dtls_->timeout(); t && t->count() == 0) dtls_->onTimeout();
        if (dtls_->state() == DtlsState::Connected) srtp_ = SrtpSession::create(*dtls_->keying(), false);
        if (dtls_->state() == DtlsState::Failed) return false;
      }
    }
    return srtp_ != nullptr;
  }

  void sendRtp(Bytes packet) {
    if (srtp_->protectRtp(packet)) sendRaw(packet);
  }
  void sendRtcp(Bytes packet) {
    if (srtp_->protectRtcp(packet)) sendRaw(packet);
  }

  // Runs the loop for `time`, decrypting what arrives: RTP into rtp, RTCP into rtcp.
  void run(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      io_.run_for(std::chrono::milliseconds(2));
      for (auto& d : drain()) {
        if (looksLikeStun(d)) {
          stunAnswers++;
          continue;
        }
        if (d[0] >= 20 && d[0] <= 63 && dtls_) {
          dtls_->receive(d);
          for (auto& out : dtls_->takeOutgoing()) sendRaw(out);
          continue;
        }
        if (!srtp_ || d[0] < 128 || d[0] > 191) continue;
        if (!looksLikeRtcp(d) && d.size() >= 12 && lose.erase(static_cast<std::uint16_t>(d[2] << 8 | d[3]))) continue;
        if (looksLikeRtcp(d)) {
          if (srtp_->unprotectRtcp(d)) rtcp.push_back(d);
        } else if (srtp_->unprotectRtp(d)) {
          rtp.push_back(d);
        }
      }
    }
  }

  // Runs until `done` or `limit`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      run(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::vector<Bytes> drain() {
    std::vector<Bytes> out;
    std::array<std::uint8_t, 2048> buffer;
    for (;;) {
      udp::endpoint from;
      boost::system::error_code ec;
      const std::size_t n = socket_.receive_from(asio::buffer(buffer), from, 0, ec);
      if (ec) break;
      out.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return out;
  }

  std::vector<Bytes> rtp, rtcp;
  int stunAnswers = 0;
  // RTP sequence numbers to treat as lost on the way (each once).
  std::set<std::uint16_t> lose;

 private:
  asio::io_context& io_;
  udp::socket socket_;
  udp::endpoint plane_;
  std::string ufrag_;
  std::shared_ptr<DtlsCertificate> certificate_ = DtlsCertificate::generate();
  std::unique_ptr<DtlsEndpoint> dtls_;
  std::unique_ptr<SrtpSession> srtp_;
  int transactions_ = 0;
};

// A recorded offer as `peer` would have made it: its ICE username fragment and fingerprint.
inline std::string recordedOfferFrom(const PlanePeer& peer, const std::string& file) {
  const std::string sdp = readMediaFixture("offers/" + file);
  return withAttribute(withAttribute(sdp, "a=fingerprint:", peer.fingerprint()), "a=ice-ufrag:", peer.ufrag());
}

// The peer's answer to a subscriber offer: as far as the plane reads it.
inline std::string answerFrom(const PlanePeer& peer) {
  return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=ice-ufrag:" + peer.ufrag() +
         "\r\na=ice-pwd:peerpasswordpeerpassword\r\na=fingerprint:" + peer.fingerprint() + "\r\na=setup:active\r\n";
}

}  // namespace norvanta::server::media::testing
