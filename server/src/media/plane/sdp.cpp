// SDP reading and writing for the media server (publisher answers, subscriber offers).
#include "media/plane/sdp.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace norvanta::server::media {

namespace {
constexpr std::size_t kMaxSdpBytes = 256 * 1024;
constexpr std::size_t kMaxMediaSections = 128;
constexpr std::size_t kMaxLine = 8192;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<long long> toNumber(std::string_view s) {
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = s.find(sep);
    if (at == std::string_view::npos) {
      if (!s.empty()) out.push_back(s);
      return out;
    }
    if (at > 0) out.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
}

// "key:value" → value for a=key:value.
std::optional<std::string_view> attribute(std::string_view line, std::string_view key) {
  if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':')
    return line.substr(key.size() + 1);
  return std::nullopt;
}

SdpCodec* codecFor(SdpMediaSection& m, int pt) {
  for (auto& c : m.codecs)
    if (c.payloadType == pt) return &c;
  return nullptr;
}

bool acceptableCodec(const SdpMediaSection& m, const SdpCodec& c) {
  if (m.kind == "audio") return iequals(c.name, "opus") && c.clockRate == 48000;
  if (m.kind == "video") return iequals(c.name, "VP8") && c.clockRate == 90000;
  return false;
}

bool sending(const std::string& direction) { return direction == "sendonly" || direction == "sendrecv"; }

void writeTransportLines(std::ostringstream& o, const LocalTransportSdp& local, std::string_view setup) {
  o << "c=IN IP4 0.0.0.0\r\n"
    << "a=ice-ufrag:" << local.iceUfrag << "\r\n"
    << "a=ice-pwd:" << local.icePwd << "\r\n"
    << "a=fingerprint:" << local.fingerprint << "\r\n"
    << "a=setup:" << setup << "\r\n";
}

void writeCandidates(std::ostringstream& o, const LocalTransportSdp& local) {
  for (const auto& c : local.candidates) o << "a=" << c << "\r\n";
  o << "a=end-of-candidates\r\n";
}

void writeSessionHeader(std::ostringstream& o, const LocalTransportSdp& local, const std::vector<std::string>& bundle) {
  o << "v=0\r\n"
    << "o=- " << local.sessionId << " " << local.version << " IN IP4 127.0.0.1\r\n"
    << "s=-\r\n"
    << "t=0 0\r\n";
  if (!bundle.empty()) {
    o << "a=group:BUNDLE";
    for (const auto& mid : bundle) o << " " << mid;
    o << "\r\n";
  }
  o << "a=ice-lite\r\n"
    << "a=msid-semantic: WMS *\r\n";
}

void writeOpus(std::ostringstream& o, int pt, std::string_view fmtp) {
  o << "a=rtpmap:" << pt << " opus/48000/2\r\n"
    << "a=fmtp:" << pt << " " << fmtp << "\r\n";
}

void writeVp8(std::ostringstream& o, int pt) {
  o << "a=rtpmap:" << pt << " VP8/90000\r\n"
    << "a=rtcp-fb:" << pt << " goog-remb\r\n"
    << "a=rtcp-fb:" << pt << " ccm fir\r\n"
    << "a=rtcp-fb:" << pt << " nack\r\n"
    << "a=rtcp-fb:" << pt << " nack pli\r\n";
}

// Opus parameters for the answer: ours, with the client's own choice of DTX kept when it gave one.
std::string opusAnswerFmtp(const SdpCodec& offered) {
  bool dtx = true;
  std::string stereo;
  for (auto part : split(offered.fmtp, ';')) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.substr(0, 7) == "usedtx=") dtx = part.substr(7) == "1";
    if (part.substr(0, 7) == "stereo=" || part.substr(0, 13) == "sprop-stereo=") stereo += ";" + std::string(part);
  }
  return std::string("minptime=10;useinbandfec=1") + (dtx ? ";usedtx=1" : "") + stereo;
}
}  // namespace

int SdpMediaSection::extensionId(std::string_view uri) const {
  for (const auto& [id, u] : extensions)
    if (u == uri) return id;
  return 0;
}

const SdpCodec* SdpMediaSection::codec(std::string_view name) const {
  for (const auto& c : codecs)
    if (iequals(c.name, name)) return &c;
  return nullptr;
}

PlaneResult<SdpDescription> parseSdp(std::string_view text) {
  if (text.size() > kMaxSdpBytes) return PlaneError{"description too large"};
  SdpDescription d;
  SdpMediaSection session;  // session-level attributes land here
  SdpMediaSection* current = &session;
  bool sawVersion = false;
  for (auto raw : split(text, '\n')) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (raw.empty()) continue;
    if (raw.size() > kMaxLine) return PlaneError{"line too long"};
    if (raw.size() < 2 || raw[1] != '=') return PlaneError{"malformed line"};
    const char type = raw[0];
    const std::string_view value = raw.substr(2);
    if (type == 'v') {
      if (value != "0") return PlaneError{"unsupported version"};
      sawVersion = true;
    } else if (type == 'm') {
      if (d.media.size() >= kMaxMediaSections) return PlaneError{"too many media sections"};
      const auto parts = split(value, ' ');
      if (parts.size() < 3) return PlaneError{"malformed m-line"};
      SdpMediaSection m;
      m.kind = std::string(parts[0]);
      const auto port = toNumber(parts[1].substr(0, parts[1].find('/')));
      if (!port || *port < 0 || *port > 65535) return PlaneError{"bad port"};
      m.port = static_cast<int>(*port);
      m.protocol = std::string(parts[2]);
      for (std::size_t i = 3; i < parts.size(); ++i) m.formats.emplace_back(parts[i]);
      d.media.push_back(std::move(m));
      current = &d.media.back();
    } else if (type == 'a') {
      SdpMediaSection& m = *current;
      if (auto v = attribute(value, "mid")) m.mid = std::string(*v);
      else if (auto v = attribute(value, "ice-ufrag")) m.iceUfrag = std::string(*v);
      else if (auto v = attribute(value, "ice-pwd")) m.icePwd = std::string(*v);
      else if (auto v = attribute(value, "fingerprint")) m.fingerprint = std::string(*v);
      else if (auto v = attribute(value, "setup")) m.setup = std::string(*v);
      else if (value == "sendonly" || value == "recvonly" || value == "sendrecv" || value == "inactive")
        m.direction = std::string(value);
      else if (auto v = attribute(value, "rtpmap")) {
        const auto sp = v->find(' ');
        const auto pt = toNumber(v->substr(0, sp));
        if (!pt || sp == std::string_view::npos || *pt < 0 || *pt > 127) return PlaneError{"bad rtpmap"};
        const auto enc = split(v->substr(sp + 1), '/');
        if (enc.empty()) return PlaneError{"bad rtpmap"};
        SdpCodec c;
        c.payloadType = static_cast<int>(*pt);
        c.name = std::string(enc[0]);
        if (enc.size() > 1) c.clockRate = static_cast<int>(toNumber(enc[1]).value_or(0));
        if (enc.size() > 2) c.channels = static_cast<int>(toNumber(enc[2]).value_or(0));
        if (!codecFor(m, c.payloadType)) m.codecs.push_back(std::move(c));
      } else if (auto v = attribute(value, "fmtp")) {
        const auto sp = v->find(' ');
        const auto pt = toNumber(v->substr(0, sp));
        if (pt && sp != std::string_view::npos)
          if (auto* c = codecFor(m, static_cast<int>(*pt))) c->fmtp = std::string(v->substr(sp + 1));
      } else if (auto v = attribute(value, "rtcp-fb")) {
        const auto sp = v->find(' ');
        const auto pt = toNumber(v->substr(0, sp));
        if (pt && sp != std::string_view::npos)
          if (auto* c = codecFor(m, static_cast<int>(*pt))) c->feedback.emplace_back(v->substr(sp + 1));
      } else if (auto v = attribute(value, "extmap")) {
        const auto sp = v->find(' ');
        if (sp == std::string_view::npos) return PlaneError{"bad extmap"};
        const auto id = toNumber(v->substr(0, v->find_first_of("/ ")));
        if (!id || *id < 1 || *id > 255) return PlaneError{"bad extmap id"};
        auto uri = v->substr(sp + 1);
        uri = uri.substr(0, uri.find(' '));
        m.extensions.emplace_back(static_cast<int>(*id), std::string(uri));
      } else if (auto v = attribute(value, "rid")) {
        const auto parts = split(*v, ' ');
        if (parts.size() >= 2 && parts[1] == "send") {
          if (parts[0].size() > 16 || m.sendRids.size() >= 8) return PlaneError{"bad rid"};
          m.sendRids.emplace_back(parts[0]);
        }
      } else if (auto v = attribute(value, "msid")) {
        const auto parts = split(*v, ' ');
        if (!parts.empty()) m.streamId = std::string(parts[0]);
        if (parts.size() > 1) m.trackId = std::string(parts[1]);
      } else if (auto v = attribute(value, "ssrc")) {
        const auto ssrc = toNumber(v->substr(0, v->find(' ')));
        if (!ssrc || *ssrc < 0 || *ssrc > 0xFFFFFFFFLL) return PlaneError{"bad ssrc"};
        const auto s = static_cast<std::uint32_t>(*ssrc);
        if (std::find(m.ssrcs.begin(), m.ssrcs.end(), s) == m.ssrcs.end()) {
          if (m.ssrcs.size() >= 16) return PlaneError{"too many ssrcs"};
          m.ssrcs.push_back(s);
        }
      } else if (auto v = attribute(value, "sctp-port")) {
        m.sctpPort = static_cast<int>(toNumber(*v).value_or(0));
      } else if (auto v = attribute(value, "max-message-size")) {
        m.maxMessageSize = static_cast<int>(std::min<long long>(toNumber(*v).value_or(0), 1 << 30));
      }
    }
  }
  if (!sawVersion) return PlaneError{"not a session description"};
  auto firstOf = [&](std::string SdpMediaSection::*field) {
    if (!(session.*field).empty()) return session.*field;
    for (const auto& m : d.media)
      if (!(m.*field).empty()) return m.*field;
    return std::string();
  };
  d.iceUfrag = firstOf(&SdpMediaSection::iceUfrag);
  d.icePwd = firstOf(&SdpMediaSection::icePwd);
  d.fingerprint = firstOf(&SdpMediaSection::fingerprint);
  d.setup = firstOf(&SdpMediaSection::setup);
  return d;
}

PublisherAnswer writePublisherAnswer(const SdpDescription& offer, const LocalTransportSdp& local) {
  PublisherAnswer answer;
  std::vector<std::string> bundle;
  std::ostringstream body;
  for (const auto& m : offer.media) {
    OfferedMedia found;
    found.mid = m.mid;
    found.kind = m.kind == "audio" ? MediaKind::Audio : m.kind == "video" ? MediaKind::Video : MediaKind::Data;
    found.streamId = m.streamId;
    found.trackId = m.trackId;
    found.rids = m.sendRids;
    found.ssrcs = m.ssrcs;

    const SdpCodec* codec = nullptr;
    for (const auto& c : m.codecs)
      if (acceptableCodec(m, c)) {
        codec = &c;
        break;
      }
    const bool isData = m.kind == "application" && m.protocol.find("SCTP") != std::string::npos;
    const bool isRtp = (m.kind == "audio" || m.kind == "video") && m.protocol.find("RTP/SAVPF") != std::string::npos;
    found.accepted = !m.mid.empty() && m.port != 0 && ((isData) || (isRtp && codec));
    found.sending = found.accepted && isRtp && sending(m.direction);

    if (!found.accepted) {
      const std::string fmt = m.formats.empty() ? "0" : m.formats.front();
      body << "m=" << m.kind << " 0 " << m.protocol << " " << fmt << "\r\n"
           << "c=IN IP4 0.0.0.0\r\n";
      if (!m.mid.empty()) body << "a=mid:" << m.mid << "\r\n";
      body << "a=inactive\r\n";
      answer.media.push_back(std::move(found));
      continue;
    }
    bundle.push_back(m.mid);
    if (isData) {
      body << "m=application 9 " << m.protocol << " webrtc-datachannel\r\n";
      writeTransportLines(body, local, "passive");
      body << "a=mid:" << m.mid << "\r\n"
           << "a=sctp-port:5000\r\n"
           << "a=max-message-size:262144\r\n";
      writeCandidates(body, local);
      answer.media.push_back(std::move(found));
      continue;
    }
    body << "m=" << m.kind << " 9 UDP/TLS/RTP/SAVPF " << codec->payloadType << "\r\n";
    writeTransportLines(body, local, "passive");
    body << "a=mid:" << m.mid << "\r\n";
    // The offered ids are kept: the publisher writes them, the server reads them.
    const std::string_view wanted[] = {kExtAudioLevel, kExtMid, kExtRid, kExtRepairedRid, kExtAbsSendTime};
    for (const auto& [id, uri] : m.extensions) {
      if (std::find(std::begin(wanted), std::end(wanted), uri) == std::end(wanted)) continue;
      if (uri == kExtAudioLevel && m.kind != "audio") continue;
      if ((uri == kExtRid || uri == kExtRepairedRid) && m.kind != "video") continue;
      body << "a=extmap:" << id << " " << uri << "\r\n";
    }
    body << (m.direction == "inactive" || m.direction == "recvonly" ? "a=inactive" : "a=recvonly") << "\r\n"
         << "a=rtcp-mux\r\n"
         << "a=rtcp-rsize\r\n";
    if (m.kind == "audio") writeOpus(body, codec->payloadType, opusAnswerFmtp(*codec));
    else writeVp8(body, codec->payloadType);
    if (m.kind == "video" && !m.sendRids.empty()) {
      std::string list;
      for (const auto& rid : m.sendRids) {
        body << "a=rid:" << rid << " recv\r\n";
        list += (list.empty() ? "" : ";") + rid;
      }
      body << "a=simulcast:recv " << list << "\r\n";
    }
    writeCandidates(body, local);
    answer.media.push_back(std::move(found));
  }
  std::ostringstream o;
  writeSessionHeader(o, local, bundle);
  answer.sdp = o.str() + body.str();
  return answer;
}

std::string writeSubscriberOffer(const std::vector<SubscriberSection>& sections, const LocalTransportSdp& local,
                                 bool withData) {
  std::vector<std::string> bundle;
  if (withData) bundle.emplace_back(kSubscriberDataMid);
  for (const auto& s : sections)
    if (s.active) bundle.push_back(s.mid);
  std::ostringstream o;
  writeSessionHeader(o, local, bundle);
  if (withData) {
    o << "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
    writeTransportLines(o, local, "actpass");
    o << "a=mid:" << kSubscriberDataMid << "\r\n"
      << "a=sctp-port:5000\r\n"
      << "a=max-message-size:262144\r\n";
    writeCandidates(o, local);
  }
  for (const auto& s : sections) {
    const bool audio = s.kind == MediaKind::Audio;
    const int pt = audio ? kOpusPayloadType : kVp8PayloadType;
    o << "m=" << (audio ? "audio" : "video") << " " << (s.active ? 9 : 0) << " UDP/TLS/RTP/SAVPF " << pt << "\r\n";
    writeTransportLines(o, local, "actpass");
    o << "a=mid:" << s.mid << "\r\n";
    if (!s.active) {
      o << "a=inactive\r\n"
        << "a=rtcp-mux\r\n";
      if (audio) writeOpus(o, pt, "minptime=10;useinbandfec=1");
      else writeVp8(o, pt);
      continue;
    }
    const std::string msid = s.participantSid + "|" + s.trackSid;
    o << "a=sendonly\r\n"
      << "a=msid:" << msid << " " << s.trackSid << "\r\n"
      << "a=rtcp-mux\r\n"
      << "a=rtcp-rsize\r\n";
    if (audio) writeOpus(o, pt, "minptime=10;useinbandfec=1");
    else writeVp8(o, pt);
    o << "a=ssrc:" << s.ssrc << " cname:" << s.cname << "\r\n"
      << "a=ssrc:" << s.ssrc << " msid:" << msid << " " << s.trackSid << "\r\n";
    writeCandidates(o, local);
  }
  return o.str();
}

}  // namespace norvanta::server::media
