// The media plane: the UDP socket and its demultiplexing, ICE-lite (binding requests answered,
// the peer's address learnt only from a check that passes MESSAGE-INTEGRITY), DTLS-SRTP per
// transport, and forwarding from publishers to subscribers with RTCP both ways.
//
// Workload: tens of transports, each receiving at most a few hundred packets per second. One
// housekeeping tick (50 ms) drives DTLS retransmission, consent and connect timeouts, keyframe
// requests and the periodic reports; everything else happens per datagram.
#include "media/plane/media_plane.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>

#include "media/plane/dtls.h"
#include "media/plane/rtcp.h"
#include "media/plane/rtp.h"
#include "media/plane/sctp_association.h"
#include "media/plane/sdp.h"
#include "media/plane/srtp_session.h"
#include "media/plane/stun.h"

namespace norvanta::server::media {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {
constexpr std::size_t kMaxDatagram = 1500;
constexpr std::size_t kRingSize = 512;
constexpr std::int64_t kKeyframeRequestGapMs = 500;
constexpr std::int64_t kReportGapMs = 1000;
constexpr std::int64_t kLayerStaleMs = 1500;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::uint32_t randomU32() {
  std::uint32_t v = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
  return v;
}

std::string randomText(std::size_t n) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(n, 'A');
  std::vector<unsigned char> r(n);
  RAND_bytes(r.data(), static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i) s[i] = kAlphabet[r[i] % 64];
  return s;
}

// Reception statistics of one incoming SSRC (RFC 3550 appendix A.3 and A.8).
struct ReceiveStats {
  bool started = false;
  std::uint16_t maxSeq = 0;
  std::uint32_t cycles = 0, baseSeq = 0, received = 0, expectedPrior = 0, receivedPrior = 0;
  double jitter = 0;
  std::int64_t lastTransit = 0;
  std::uint32_t lastSrMiddle = 0;
  std::int64_t lastSrArrivalMs = 0;
  std::int64_t lastPacketMs = 0;

  void onPacket(std::uint16_t seq, std::uint32_t ts, std::uint32_t clock, std::int64_t now) {
    lastPacketMs = now;
    if (!started) {
      started = true;
      maxSeq = seq;
      baseSeq = seq;
    } else if (static_cast<std::uint16_t>(seq - maxSeq) < 0x8000) {
      if (seq < maxSeq) cycles += 65536;
      maxSeq = seq;
    }
    ++received;
    const std::int64_t arrival = now * clock / 1000;
    const std::int64_t transit = arrival - static_cast<std::int64_t>(ts);
    if (received > 1) {
      const double d = static_cast<double>(std::llabs(transit - lastTransit));
      jitter += (d - jitter) / 16.0;
    }
    lastTransit = transit;
  }

  ReportBlock report(std::uint32_t ssrc, std::int64_t now) {
    ReportBlock b;
    b.ssrc = ssrc;
    const std::uint32_t extended = cycles + maxSeq;
    const std::uint32_t expected = extended - baseSeq + 1;
    const std::int64_t lost = static_cast<std::int64_t>(expected) - received;
    b.cumulativeLost = static_cast<std::int32_t>(std::clamp<std::int64_t>(lost, -0x800000, 0x7FFFFF));
    const std::uint32_t expectedInterval = expected - expectedPrior;
    const std::uint32_t receivedInterval = received - receivedPrior;
    expectedPrior = expected;
    receivedPrior = received;
    const std::int64_t lostInterval = static_cast<std::int64_t>(expectedInterval) - receivedInterval;
    b.fractionLost = expectedInterval == 0 || lostInterval <= 0
                         ? 0
                         : static_cast<std::uint8_t>(std::min<std::int64_t>(255, (lostInterval << 8) / expectedInterval));
    b.highestSequence = extended;
    b.jitter = static_cast<std::uint32_t>(jitter);
    b.lastSr = lastSrMiddle;
    b.delaySinceSr = lastSrArrivalMs ? static_cast<std::uint32_t>((now - lastSrArrivalMs) * 65536 / 1000) : 0;
    return b;
  }
};
}  // namespace

struct Sender {
  std::string trackSid;
  std::string mid;
  MediaKind kind = MediaKind::Audio;
  std::uint32_t ssrc = 0;
  std::string cname;
  std::string participantSid;
  RtpRewriter rewriter;
  bool active = true;
  bool paused = false;
  int requestedLayer = 2;
  std::array<Bytes, kRingSize> ring;  // plain outgoing packets by sequence number
  Sender(std::uint32_t s, Codec c) : ssrc(s), rewriter(s, c == Codec::Opus ? kOpusPayloadType : kVp8PayloadType, c) {}
};

struct IncomingStream {
  std::string mid;
  int layer = 0;
  ReceiveStats stats;
};

struct Transport {
  TransportId id = 0;
  TransportEvents events;
  std::string ufrag, pwd;
  std::string remoteUfrag, remoteFingerprint;
  DtlsRole role = DtlsRole::Server;
  std::optional<udp::endpoint> remote;
  std::int64_t openedMs = 0, lastHeardMs = 0, lastReportMs = 0;
  std::unique_ptr<DtlsEndpoint> dtls;
  std::deque<Bytes> earlyDtls;  // handshake packets that came before the peer's fingerprint
  std::unique_ptr<SrtpSession> srtp;
  std::unique_ptr<SctpAssociation> sctp;
  bool wantsData = false;     // an m=application was answered or offered
  bool offersData = false;    // we offered it: we open the server's channels
  bool connected = false;
  std::uint32_t rtcpSsrc = randomU32();
  std::uint64_t sessionId = randomU32();
  std::uint64_t sdpVersion = 1;
  // Publisher side: header extension ids of the last offer and the SSRCs learnt from packets.
  int midExt = 0, ridExt = 0, audioLevelExt = 0;
  std::map<std::string, std::vector<std::string>> ridsByMid;
  std::map<std::string, MediaKind> kindByMid;
  std::map<std::string, std::string> trackByMid;
  std::unordered_map<std::uint32_t, IncomingStream> incoming;
  // Subscriber side.
  std::vector<std::unique_ptr<Sender>> senders;  // in m-line order; mids never reused
  int nextMid = 1;  // "0" is the data channels' m-line
  TransportStats stats;
};

struct Track {
  PublishedTrack info;
  Codec codec = Codec::Opus;
  std::vector<std::pair<TransportId, Sender*>> subscribers;
  std::map<int, std::uint32_t> ssrcByLayer;
  std::map<std::uint32_t, std::int64_t> lastKeyframeRequestMs;
  // Audio activity since the last take.
  double speakingUnits = 0, totalUnits = 0;
  int loudest = 127;
  bool haveLevel = false;
  int lastLevel = 127;
  std::uint32_t lastLevelTs = 0;
};

class MediaPlane::Impl {
 public:
  Impl(asio::io_context& io, MediaPlaneOptions options)
      : io_(io), options_(std::move(options)), socket_(io), tick_(io), certificate_(DtlsCertificate::generate()) {
    if (options_.candidateAddresses.empty()) options_.candidateAddresses.push_back("127.0.0.1");
  }

  PlaneResult<Done> start() {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(options_.bindAddress, ec);
    if (ec) return PlaneError{"bad bind address: " + options_.bindAddress};
    socket_.open(address.is_v6() ? udp::v6() : udp::v4(), ec);
    if (!ec) socket_.bind(udp::endpoint(address, options_.port), ec);
    if (ec) return PlaneError{"media port " + std::to_string(options_.port) + ": " + ec.message()};
    // Room for a keyframe burst from several publishers while the loop is busy elsewhere.
    socket_.set_option(asio::socket_base::receive_buffer_size(1 << 20), ec);
    port_ = socket_.local_endpoint().port();
    running_ = true;
    receive();
    scheduleTick();
    return Done{};
  }

  void stop() {
    if (!running_) return;
    running_ = false;
    std::vector<TransportId> ids;
    for (const auto& [id, t] : transports_) ids.push_back(id);
    for (auto id : ids) close(id, TransportCloseReason::Closed);
    boost::system::error_code ec;
    socket_.close(ec);
    tick_.cancel();
  }

  std::uint16_t port() const { return port_; }

  TransportId open(TransportEvents events) {
    auto t = std::make_unique<Transport>();
    t->id = nextId_++;
    t->events = std::move(events);
    do t->ufrag = randomText(8);
    while (byUfrag_.count(t->ufrag) || t->ufrag.find_first_of("+/") != std::string::npos);
    t->pwd = randomText(24);
    t->openedMs = nowMs();
    byUfrag_[t->ufrag] = t->id;
    const auto id = t->id;
    transports_[id] = std::move(t);
    return id;
  }

  void close(TransportId id, TransportCloseReason reason) {
    auto it = transports_.find(id);
    if (it == transports_.end()) return;
    std::unique_ptr<Transport> t = std::move(it->second);
    transports_.erase(it);
    byUfrag_.erase(t->ufrag);
    if (t->remote) byAddress_.erase(*t->remote);
    t->sctp.reset();
    if (t->dtls) {
      t->dtls->close();
      sendAll(*t, t->dtls->takeOutgoing());
    }
    for (auto& [sid, track] : tracks_) {
      auto& subs = track.subscribers;
      subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const auto& s) { return s.first == id; }), subs.end());
    }
    if (t->events.onClosed) asio::post(io_, [cb = t->events.onClosed, reason] { cb(reason); });
  }

  LocalTransportSdp localSdp(Transport& t, bool newVersion = true) {
    LocalTransportSdp l;
    l.iceUfrag = t.ufrag;
    l.icePwd = t.pwd;
    l.fingerprint = certificate_->fingerprint();
    for (const auto& a : options_.candidateAddresses)
      l.candidates.push_back("candidate:1 1 udp 2130706431 " + a + " " + std::to_string(port_) + " typ host generation 0");
    l.sessionId = t.sessionId;
    l.version = newVersion ? t.sdpVersion++ : t.sdpVersion;
    return l;
  }

  std::optional<LocalDescription> describe(TransportId id) {
    auto* t = find(id);
    if (!t) return std::nullopt;
    const auto l = localSdp(*t, false);
    return LocalDescription{l.iceUfrag, l.icePwd, l.fingerprint, l.candidates};
  }

  std::optional<TransportStats> stats(TransportId id) {
    auto* t = find(id);
    if (!t) return std::nullopt;
    TransportStats s = t->stats;
    s.connected = t->connected;
    return s;
  }

  void learnRemote(Transport& t, const SdpDescription& d, DtlsRole role) {
    if (!d.iceUfrag.empty()) t.remoteUfrag = d.iceUfrag;
    if (!t.dtls && !d.fingerprint.empty()) {
      t.remoteFingerprint = d.fingerprint;
      t.role = role;
      t.dtls = std::make_unique<DtlsEndpoint>(certificate_, role, t.remoteFingerprint);
      if (t.remote) startDtls(t);
    }
  }

  PlaneResult<PublisherAnswer> answer(TransportId id, std::string_view offerSdp) {
    auto* t = find(id);
    if (!t) return PlaneError{"unknown transport"};
    auto offer = parseSdp(offerSdp);
    if (!offer) return PlaneError{offer.error()};
    if (offer->fingerprint.empty() || offer->iceUfrag.empty()) return PlaneError{"offer without ICE or DTLS attributes"};
    if (t->dtls && offer->fingerprint != t->remoteFingerprint) return PlaneError{"fingerprint changed"};
    learnRemote(*t, offer.value(), DtlsRole::Server);
    for (const auto& m : offer->media) {
      if (m.mid.empty()) continue;
      if (int e = m.extensionId(kExtMid)) t->midExt = e;
      if (int e = m.extensionId(kExtRid)) t->ridExt = e;
      if (int e = m.extensionId(kExtAudioLevel)) t->audioLevelExt = e;
      t->ridsByMid[m.mid] = m.sendRids;
      t->kindByMid[m.mid] = m.kind == "audio" ? MediaKind::Audio : m.kind == "video" ? MediaKind::Video : MediaKind::Data;
      // SSRCs announced in the offer (no simulcast) bind at once.
      if (m.sendRids.empty())
        for (auto ssrc : m.ssrcs) t->incoming[ssrc].mid = m.mid;
    }
    auto answer = writePublisherAnswer(offer.value(), localSdp(*t));
    for (const auto& m : answer.media)
      if (m.kind == MediaKind::Data && m.accepted) t->wantsData = true;
    if (t->connected) startSctp(*t);
    return answer;
  }

  PlaneResult<SubscriberOffer> subscriberOffer(TransportId id) {
    auto* t = find(id);
    if (!t) return PlaneError{"unknown transport"};
    std::vector<SubscriberSection> sections;
    SubscriberOffer offer;
    for (const auto& s : t->senders) {
      sections.push_back({s->mid, s->kind, s->participantSid, s->trackSid, s->ssrc, s->cname, s->active});
      if (s->active) offer.midToTrackSid[s->mid] = s->trackSid;
    }
    offer.sdp = writeSubscriberOffer(sections, localSdp(*t), true);
    t->wantsData = t->offersData = true;
    return offer;
  }

  PlaneResult<Done> acceptAnswer(TransportId id, std::string_view answerSdp) {
    auto* t = find(id);
    if (!t) return PlaneError{"unknown transport"};
    auto answer = parseSdp(answerSdp);
    if (!answer) return PlaneError{answer.error()};
    if (answer->fingerprint.empty()) return PlaneError{"answer without a fingerprint"};
    if (t->dtls && answer->fingerprint != t->remoteFingerprint) return PlaneError{"fingerprint changed"};
    // We offered actpass: the peer's "active" makes us the DTLS server.
    learnRemote(*t, answer.value(), answer->setup == "passive" ? DtlsRole::Client : DtlsRole::Server);
    return Done{};
  }

  PlaneResult<Done> publish(PublishedTrack info) {
    auto* t = find(info.from);
    if (!t) return PlaneError{"unknown transport"};
    if (info.kind == MediaKind::Data) return PlaneError{"data is not a track"};
    if (tracks_.count(info.trackSid)) return PlaneError{"track already published"};
    if (!t->kindByMid.count(info.mid)) return PlaneError{"no such m-line in the publisher's offer"};
    Track track;
    track.codec = info.kind == MediaKind::Audio ? Codec::Opus : Codec::Vp8;
    if (info.rids.empty()) info.rids = t->ridsByMid[info.mid];
    t->trackByMid[info.mid] = info.trackSid;
    track.info = std::move(info);
    tracks_[track.info.trackSid] = std::move(track);
    return Done{};
  }

  void unpublish(const std::string& trackSid) {
    auto it = tracks_.find(trackSid);
    if (it == tracks_.end()) return;
    for (auto& [to, sender] : it->second.subscribers) sender->active = false;
    if (auto* t = find(it->second.info.from)) t->trackByMid.erase(it->second.info.mid);
    tracks_.erase(it);
  }

  PlaneResult<Done> subscribe(const std::string& trackSid, TransportId to) {
    auto it = tracks_.find(trackSid);
    if (it == tracks_.end()) return PlaneError{"unknown track"};
    auto* t = find(to);
    if (!t) return PlaneError{"unknown transport"};
    for (auto& [id, s] : it->second.subscribers)
      if (id == to) return Done{};
    auto sender = std::make_unique<Sender>(randomU32(), it->second.codec);
    sender->trackSid = trackSid;
    sender->mid = std::to_string(t->nextMid++);
    sender->kind = it->second.info.kind;
    sender->participantSid = it->second.info.participantSid;
    sender->cname = it->second.info.participantSid;
    sender->requestedLayer = static_cast<int>(std::max<std::size_t>(1, it->second.info.rids.size())) - 1;
    it->second.subscribers.emplace_back(to, sender.get());
    t->senders.push_back(std::move(sender));
    return Done{};
  }

  Sender* senderOf(const std::string& trackSid, TransportId to) {
    auto it = tracks_.find(trackSid);
    if (it == tracks_.end()) return nullptr;
    for (auto& [id, s] : it->second.subscribers)
      if (id == to) return s;
    return nullptr;
  }

  void unsubscribe(const std::string& trackSid, TransportId to) {
    auto it = tracks_.find(trackSid);
    if (it == tracks_.end()) return;
    auto& subs = it->second.subscribers;
    for (auto i = subs.begin(); i != subs.end(); ++i)
      if (i->first == to) {
        i->second->active = false;
        subs.erase(i);
        return;
      }
  }

  void setLayer(const std::string& trackSid, TransportId to, int layer) {
    if (auto* s = senderOf(trackSid, to)) s->requestedLayer = std::max(0, layer);
  }
  void setPaused(const std::string& trackSid, TransportId to, bool paused) {
    auto* s = senderOf(trackSid, to);
    if (!s || s->paused == paused) return;
    s->paused = paused;
    if (!paused) s->rewriter.resync();
  }

  void requestKeyframe(const std::string& trackSid) {
    auto it = tracks_.find(trackSid);
    if (it == tracks_.end()) return;
    for (const auto& [layer, ssrc] : it->second.ssrcByLayer) requestKeyframe(it->second, ssrc, nowMs());
  }

  AudioActivity takeAudio(const std::string& trackSid) {
    AudioActivity a;
    auto it = tracks_.find(trackSid);
    if (it == tracks_.end()) return a;
    auto& t = it->second;
    a.speakingFraction = t.totalUnits > 0 ? t.speakingUnits / t.totalUnits : 0;
    a.loudestDbov = t.loudest;
    t.speakingUnits = t.totalUnits = 0;
    t.loudest = 127;
    return a;
  }

  bool sendData(TransportId id, std::string_view payload, bool reliable) {
    auto* t = find(id);
    return t && t->sctp && t->sctp->send(payload, reliable);
  }

 private:
  Transport* find(TransportId id) {
    auto it = transports_.find(id);
    return it == transports_.end() ? nullptr : it->second.get();
  }

  void receive() {
    socket_.async_receive_from(asio::buffer(buffer_), from_, [this](boost::system::error_code ec, std::size_t n) {
      if (!running_) return;
      if (!ec && n > 0 && n <= kMaxDatagram) onDatagram(ByteView(buffer_.data(), n), from_);
      receive();
    });
  }

  void send(const udp::endpoint& to, ByteView data) {
    boost::system::error_code ec;
    socket_.send_to(asio::buffer(data.data(), data.size()), to, 0, ec);
  }

  void sendAll(Transport& t, const std::vector<Bytes>& datagrams) {
    if (!t.remote) return;
    for (const auto& d : datagrams) send(*t.remote, d);
  }

  void onDatagram(ByteView p, const udp::endpoint& from) {
    const std::uint8_t first = p[0];
    auto known = byAddress_.find(from);
    if (first <= 3) return onStun(p, from);
    // Only STUN may introduce an address; everything else from strangers is ignored.
    if (known == byAddress_.end()) return;
    Transport* t = find(known->second);
    if (!t) return;
    t->lastHeardMs = nowMs();
    t->stats.packetsIn++;
    t->stats.bytesIn += p.size();
    if (first >= 20 && first <= 63) return onDtls(*t, p);
    if (first >= 128 && first <= 191 && t->srtp) {
      Bytes packet(p.begin(), p.end());
      if (looksLikeRtcp(p)) {
        if (t->srtp->unprotectRtcp(packet)) onRtcp(*t, packet);
      } else if (t->srtp->unprotectRtp(packet)) {
        onRtp(*t, packet);
      }
    }
  }

  void onStun(ByteView p, const udp::endpoint& from) {
    auto m = parseStun(p);
    if (!m || m->type != stun::kBindingRequest) return;
    const auto* user = m->find(stun::kUsername);
    if (!user) return;
    const std::string username = attributeText(p, *user);
    const auto colon = username.find(':');
    if (colon == std::string::npos) return;
    auto owner = byUfrag_.find(username.substr(0, colon));
    if (owner == byUfrag_.end()) return;
    Transport* t = find(owner->second);
    if (!t || !checkIntegrity(p, *m, t->pwd)) return;
    if (!t->remoteUfrag.empty() && username.substr(colon + 1) != t->remoteUfrag) return;

    SocketAddress mapped;
    mapped.port = from.port();
    if (from.address().is_v4()) {
      const auto b = from.address().to_v4().to_bytes();
      std::copy(b.begin(), b.end(), mapped.ip.begin());
    } else {
      mapped.v6 = true;
      const auto b = from.address().to_v6().to_bytes();
      std::copy(b.begin(), b.end(), mapped.ip.begin());
    }
    StunWriter w(stun::kBindingSuccess, m->transaction);
    w.addXorMappedAddress(mapped);
    send(from, w.finish(std::string_view(t->pwd)));

    t->lastHeardMs = nowMs();
    const bool nominated = m->find(stun::kUseCandidate) != nullptr;
    if (!t->remote || (nominated && *t->remote != from)) {
      // An address already serving another transport is not taken over.
      auto taken = byAddress_.find(from);
      if (taken != byAddress_.end() && taken->second != t->id) return;
      if (t->remote) byAddress_.erase(*t->remote);
      t->remote = from;
      byAddress_[from] = t->id;
      if (t->dtls) startDtls(*t);
    }
  }

  void startDtls(Transport& t) {
    t.dtls->start();
    while (!t.earlyDtls.empty()) {
      t.dtls->receive(t.earlyDtls.front());
      t.earlyDtls.pop_front();
    }
    afterDtls(t);
  }

  void onDtls(Transport& t, ByteView p) {
    if (!t.dtls) {
      if (t.earlyDtls.size() < 8) t.earlyDtls.emplace_back(p.begin(), p.end());
      return;
    }
    t.dtls->receive(p);
    afterDtls(t);
  }

  void afterDtls(Transport& t) {
    sendAll(t, t.dtls->takeOutgoing());
    if (t.dtls->state() == DtlsState::Connected && !t.connected) {
      t.srtp = SrtpSession::create(*t.dtls->keying(), t.dtls->role() == DtlsRole::Server);
      if (!t.srtp) return close(t.id, TransportCloseReason::DtlsFailed);
      t.connected = true;
      if (t.events.onConnected) asio::post(io_, t.events.onConnected);
      startSctp(t);
    }
    if (t.dtls->state() == DtlsState::Failed || (t.dtls->state() == DtlsState::Closed && t.connected))
      return close(t.id, TransportCloseReason::DtlsFailed);
    for (const auto& data : t.dtls->takeApplicationData())
      if (t.sctp) t.sctp->input(data);
  }

  void startSctp(Transport& t) {
    if (t.sctp || !t.wantsData || !t.connected) return;
    const TransportId id = t.id;
    SctpAssociation::Events events;
    events.output = [this, id](ByteView packet) {
      Transport* tp = find(id);
      if (!tp || !tp->dtls || !tp->dtls->send(packet)) return;
      sendAll(*tp, tp->dtls->takeOutgoing());
    };
    events.message = [this, id](std::string_view payload, bool reliable) {
      Transport* tp = find(id);
      if (!tp || !tp->events.onData) return;
      asio::post(io_, [cb = tp->events.onData, p = std::string(payload), reliable] { cb(p, reliable); });
    };
    // We are the DTLS server whenever the peer answered "active" or we answered "passive": the
    // channels we open then use odd stream ids.
    t.sctp = std::make_unique<SctpAssociation>(std::move(events), t.dtls->role() == DtlsRole::Client, t.offersData);
    t.sctp->start();
  }

  void onRtp(Transport& t, const Bytes& packet) {
    const auto h = parseRtp(packet);
    if (!h) return;
    const std::int64_t now = nowMs();
    auto it = t.incoming.find(h->ssrc);
    if (it == t.incoming.end() || it->second.mid.empty()) {
      // Unknown SSRC: bind it from the mid/rid header extensions of its first packets.
      const auto mid = rtpExtension(packet, *h, t.midExt);
      if (!mid || mid->empty() || t.incoming.size() >= 64) return;
      IncomingStream s;
      s.mid.assign(reinterpret_cast<const char*>(mid->data()), mid->size());
      if (!t.kindByMid.count(s.mid)) return;
      if (const auto rid = rtpExtension(packet, *h, t.ridExt)) {
        const std::string r(reinterpret_cast<const char*>(rid->data()), rid->size());
        const auto& rids = t.ridsByMid[s.mid];
        const auto at = std::find(rids.begin(), rids.end(), r);
        if (at == rids.end()) return;  // a repair stream or an unknown layer
        s.layer = static_cast<int>(at - rids.begin());
      }
      it = t.incoming.insert_or_assign(h->ssrc, std::move(s)).first;
    }
    IncomingStream& in = it->second;
    const auto kind = t.kindByMid[in.mid];
    in.stats.onPacket(h->sequence, h->timestamp, kind == MediaKind::Audio ? 48000 : 90000, now);
    auto track = t.trackByMid.find(in.mid);
    if (track == t.trackByMid.end()) return;
    auto ti = tracks_.find(track->second);
    if (ti == tracks_.end()) return;
    Track& tr = ti->second;
    tr.ssrcByLayer[in.layer] = h->ssrc;
    if (tr.codec == Codec::Opus) noteAudioLevel(tr, t, packet, *h);
    forward(tr, packet, *h, in.layer, now);
  }

  void noteAudioLevel(Track& tr, Transport& t, const Bytes& packet, const RtpHeader& h) {
    const auto ext = rtpExtension(packet, h, t.audioLevelExt);
    if (!ext || ext->empty()) return;
    const int level = (*ext)[0] & 0x7F;
    if (tr.haveLevel) {
      // The time since the previous packet carries that packet's level: a DTX gap after silence
      // counts as silence.
      const std::uint32_t span = h.timestamp - tr.lastLevelTs;
      if (span > 0 && span < 48000) {
        tr.totalUnits += span;
        if (tr.lastLevel <= 35) tr.speakingUnits += span;
      }
    }
    tr.haveLevel = true;
    tr.lastLevel = level;
    tr.lastLevelTs = h.timestamp;
    tr.loudest = std::min(tr.loudest, level);
  }

  int effectiveLayer(const Track& tr, int requested, std::int64_t now) {
    if (tr.codec == Codec::Opus || tr.info.rids.empty()) return 0;
    int best = -1, lowest = -1;
    Transport* from = find(tr.info.from);
    if (!from) return 0;
    for (const auto& [layer, ssrc] : tr.ssrcByLayer) {
      auto in = from->incoming.find(ssrc);
      if (in == from->incoming.end() || now - in->second.stats.lastPacketMs > kLayerStaleMs) continue;
      if (lowest < 0) lowest = layer;
      if (layer <= requested) best = layer;
    }
    return best >= 0 ? best : std::max(0, lowest);
  }

  void forward(Track& tr, const Bytes& packet, const RtpHeader& h, int layer, std::int64_t now) {
    for (auto& [to, sender] : tr.subscribers) {
      if (!sender->active || sender->paused) continue;
      Transport* t = find(to);
      if (!t || !t->connected || !t->srtp || !t->remote) continue;
      sender->rewriter.setTargetLayer(effectiveLayer(tr, sender->requestedLayer, now));
      auto out = sender->rewriter.rewrite(packet, h, layer, now);
      if (!out) continue;
      // Only video negotiates NACK: audio is never kept for retransmission.
      if (sender->kind == MediaKind::Video) {
        const std::uint16_t seq = static_cast<std::uint16_t>((*out)[2] << 8 | (*out)[3]);
        sender->ring[seq % kRingSize] = *out;
      }
      if (!t->srtp->protectRtp(*out)) continue;
      send(*t->remote, *out);
      t->stats.packetsOut++;
      t->stats.bytesOut += out->size();
    }
  }

  void requestKeyframe(Track& tr, std::uint32_t mediaSsrc, std::int64_t now) {
    auto& last = tr.lastKeyframeRequestMs[mediaSsrc];
    if (now - last < kKeyframeRequestGapMs) return;
    Transport* from = find(tr.info.from);
    if (!from || !from->connected || !from->remote) return;
    last = now;
    Bytes pli = writePli(from->rtcpSsrc, mediaSsrc);
    if (from->srtp->protectRtcp(pli)) send(*from->remote, pli);
  }

  Sender* senderBySsrc(Transport& t, std::uint32_t ssrc) {
    for (auto& s : t.senders)
      if (s->ssrc == ssrc && s->active) return s.get();
    return nullptr;
  }

  void onRtcp(Transport& t, const Bytes& packet) {
    const std::int64_t now = nowMs();
    for (const auto& f : parseRtcp(packet)) {
      switch (f.type) {
        case RtcpFeedback::Type::SenderReport: {
          auto in = t.incoming.find(f.senderSsrc);
          if (in != t.incoming.end()) {
            in->second.stats.lastSrMiddle = static_cast<std::uint32_t>(f.ntp >> 16);
            in->second.stats.lastSrArrivalMs = now;
          }
          noteReports(t, f.reports, now);
          break;
        }
        case RtcpFeedback::Type::ReceiverReport: noteReports(t, f.reports, now); break;
        case RtcpFeedback::Type::Pli:
        case RtcpFeedback::Type::Fir:
          if (Sender* s = senderBySsrc(t, f.mediaSsrc)) {
            auto tr = tracks_.find(s->trackSid);
            const int layer = s->rewriter.currentLayer();
            if (tr != tracks_.end() && tr->second.ssrcByLayer.count(layer))
              requestKeyframe(tr->second, tr->second.ssrcByLayer[layer], now);
          }
          break;
        case RtcpFeedback::Type::Nack:
          if (Sender* s = senderBySsrc(t, f.mediaSsrc)) {
            for (auto seq : f.lostSequences) {
              const Bytes& kept = s->ring[seq % kRingSize];
              if (kept.size() < 12 || static_cast<std::uint16_t>(kept[2] << 8 | kept[3]) != seq) continue;
              Bytes again = kept;
              if (t.srtp->protectRtp(again)) send(*t.remote, again);
            }
          }
          break;
        case RtcpFeedback::Type::Remb: break;
      }
    }
  }

  void noteReports(Transport& t, const std::vector<ReportBlock>& blocks, std::int64_t now) {
    for (const auto& b : blocks) {
      Sender* s = senderBySsrc(t, b.ssrc);
      if (!s) continue;
      t.stats.lossFraction = b.fractionLost / 256.0;
      t.stats.jitterMs = b.jitter / (s->kind == MediaKind::Audio ? 48.0 : 90.0);
      if (b.lastSr) {
        const auto nowMiddle = static_cast<std::uint32_t>(ntpFromUnixMs(now) >> 16);
        const std::uint32_t rtt = nowMiddle - b.lastSr - b.delaySinceSr;
        if (rtt < 65536 * 10) t.stats.rttMs = rtt * 1000.0 / 65536.0;
      }
    }
  }

  void scheduleTick() {
    tick_.expires_after(std::chrono::milliseconds(50));
    tick_.async_wait([this](boost::system::error_code ec) {
      if (ec || !running_) return;
      onTick();
      scheduleTick();
    });
  }

  void onTick() {
    const std::int64_t now = nowMs();
    SctpAssociation::handleTimers();
    std::vector<std::pair<TransportId, TransportCloseReason>> expired;
    for (auto& [id, tp] : transports_) {
      Transport& t = *tp;
      if (!t.connected && now - t.openedMs > options_.connectTimeout.count() && t.remote)
        expired.emplace_back(id, TransportCloseReason::ConnectTimeout);
      else if (t.remote && now - t.lastHeardMs > options_.consentTimeout.count())
        expired.emplace_back(id, TransportCloseReason::ConsentTimeout);
      if (t.dtls && t.remote) {
        if (auto left = t.dtls->timeout(); left && left->count() == 0) {
          t.dtls->onTimeout();
          sendAll(t, t.dtls->takeOutgoing());
          if (t.dtls->state() == DtlsState::Failed) expired.emplace_back(id, TransportCloseReason::DtlsFailed);
        }
      }
      if (t.connected && now - t.lastReportMs >= kReportGapMs) {
        t.lastReportMs = now;
        sendReports(t, now);
      }
      if (t.connected) {
        for (auto& s : t.senders) {
          if (!s->active || s->paused || s->kind != MediaKind::Video || !s->rewriter.waitingForKeyframe()) continue;
          auto tr = tracks_.find(s->trackSid);
          if (tr == tracks_.end()) continue;
          const int layer = effectiveLayer(tr->second, s->requestedLayer, now);
          auto ssrc = tr->second.ssrcByLayer.find(layer);
          if (ssrc != tr->second.ssrcByLayer.end()) requestKeyframe(tr->second, ssrc->second, now);
        }
      }
    }
    for (auto& [id, reason] : expired) close(id, reason);
  }

  void sendReports(Transport& t, std::int64_t now) {
    if (!t.remote || !t.srtp) return;
    // To a publisher: reception reports (their round-trip time needs LSR/DLSR) and the REMB cap.
    if (!t.incoming.empty()) {
      std::vector<ReportBlock> blocks;
      std::vector<std::uint32_t> ssrcs;
      for (auto& [ssrc, in] : t.incoming) {
        if (!in.stats.started) continue;
        blocks.push_back(in.stats.report(ssrc, now));
        ssrcs.push_back(ssrc);
        t.stats.lossFraction = blocks.back().fractionLost / 256.0;
      }
      if (!blocks.empty()) {
        Bytes compound = writeReceiverReport(t.rtcpSsrc, blocks);
        const Bytes remb = writeRemb(t.rtcpSsrc, options_.rembBitsPerSecond, ssrcs);
        compound.insert(compound.end(), remb.begin(), remb.end());
        if (t.srtp->protectRtcp(compound)) send(*t.remote, compound);
      }
    }
    // To a subscriber: one sender report per flowing sender.
    for (auto& s : t.senders) {
      if (!s->active || s->rewriter.packetsSent() == 0) continue;
      const std::uint32_t clock = s->kind == MediaKind::Audio ? 48 : 90;
      const std::uint32_t ts = s->rewriter.lastTimestamp() +
                               static_cast<std::uint32_t>((now - s->rewriter.lastSentMs()) * clock);
      Bytes sr = writeSenderReport(s->ssrc, ntpFromUnixMs(now), ts, s->rewriter.packetsSent(), s->rewriter.octetsSent());
      if (t.srtp->protectRtcp(sr)) send(*t.remote, sr);
    }
  }

  asio::io_context& io_;
  MediaPlaneOptions options_;
  udp::socket socket_;
  asio::steady_timer tick_;
  std::shared_ptr<DtlsCertificate> certificate_;
  std::array<std::uint8_t, 65536> buffer_{};
  udp::endpoint from_;
  bool running_ = false;
  std::uint16_t port_ = 0;
  TransportId nextId_ = 1;
  std::map<TransportId, std::unique_ptr<Transport>> transports_;
  std::map<std::string, TransportId> byUfrag_;
  std::map<udp::endpoint, TransportId> byAddress_;
  std::map<std::string, Track> tracks_;
};

MediaPlane::MediaPlane(asio::io_context& io, MediaPlaneOptions options) : impl_(std::make_unique<Impl>(io, std::move(options))) {}
MediaPlane::~MediaPlane() { impl_->stop(); }
PlaneResult<Done> MediaPlane::start() { return impl_->start(); }
void MediaPlane::stop() { impl_->stop(); }
std::uint16_t MediaPlane::port() const { return impl_->port(); }
TransportId MediaPlane::openTransport(TransportEvents events) { return impl_->open(std::move(events)); }
void MediaPlane::closeTransport(TransportId id) { impl_->close(id, TransportCloseReason::Closed); }
std::optional<LocalDescription> MediaPlane::localDescription(TransportId id) const { return impl_->describe(id); }
std::optional<TransportStats> MediaPlane::stats(TransportId id) const { return impl_->stats(id); }
PlaneResult<PublisherAnswer> MediaPlane::answerPublisherOffer(TransportId id, std::string_view sdp) { return impl_->answer(id, sdp); }
PlaneResult<SubscriberOffer> MediaPlane::subscriberOffer(TransportId id) { return impl_->subscriberOffer(id); }
PlaneResult<Done> MediaPlane::acceptSubscriberAnswer(TransportId id, std::string_view sdp) { return impl_->acceptAnswer(id, sdp); }
PlaneResult<Done> MediaPlane::publishTrack(PublishedTrack track) { return impl_->publish(std::move(track)); }
void MediaPlane::unpublishTrack(const std::string& trackSid) { impl_->unpublish(trackSid); }
PlaneResult<Done> MediaPlane::subscribe(const std::string& trackSid, TransportId to) { return impl_->subscribe(trackSid, to); }
void MediaPlane::unsubscribe(const std::string& trackSid, TransportId to) { impl_->unsubscribe(trackSid, to); }
void MediaPlane::setLayer(const std::string& trackSid, TransportId to, int layer) { impl_->setLayer(trackSid, to, layer); }
void MediaPlane::setPaused(const std::string& trackSid, TransportId to, bool paused) { impl_->setPaused(trackSid, to, paused); }
void MediaPlane::requestKeyframe(const std::string& trackSid) { impl_->requestKeyframe(trackSid); }
AudioActivity MediaPlane::takeAudioActivity(const std::string& trackSid) { return impl_->takeAudio(trackSid); }
bool MediaPlane::sendData(TransportId to, std::string_view payload, bool reliable) { return impl_->sendData(to, payload, reliable); }

}  // namespace norvanta::server::media
