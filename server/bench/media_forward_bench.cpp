// RTP forwarding on loopback: packets and bits per second forwarded by the media plane (SRTP
// decrypt, route, rewrite, SRTP encrypt) for N publishers x M subscribers, beside the floor of the
// same packets relayed by a bare UDP relay with no SRTP and no rewriting. The figure that matters
// is the CPU time of the forwarding thread per forwarded packet (thread CPU clock), plane against
// relay. Also the time from a new subscriber's transport opening to its first video keyframe.
//
// Each column also shows the share of the offered packets that was forwarded (the rest was lost in
// the kernel's socket buffers while the sending side, which encrypts in the same process, outran
// the loop). Publishers are browser-like peers (ICE, DTLS, SRTP) sending 1100-byte VP8 packets in bursts; every
// subscriber receives every publisher's video.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "media/plane/media_plane.h"
#include "media/plane/sdp.h"
#include "media/plane_peer.h"

using namespace norvanta::server::media;
using norvanta::server::media::testing::PlanePeer;
namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {
constexpr int kPacketsPerPublisher = 20000;
constexpr std::size_t kPayload = 1100;

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string offerFor(const PlanePeer& peer) { return norvanta::server::media::testing::recordedOfferFrom(peer, "video_simulcast.sdp"); }
std::string answerFor(const PlanePeer& peer) { return norvanta::server::media::testing::answerFrom(peer); }

Bytes vp8(std::uint32_t ssrc, std::uint16_t seq, std::uint32_t ts, bool keyframe) {
  Bytes p = {0x90, 96, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq),
             static_cast<std::uint8_t>(ts >> 24), static_cast<std::uint8_t>(ts >> 16), static_cast<std::uint8_t>(ts >> 8),
             static_cast<std::uint8_t>(ts), static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
             static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc), 0xBE, 0xDE, 0x00, 0x01,
             0x40, '2', 0xA0, 'q', 0x90, 0x80, 0x80, static_cast<std::uint8_t>(seq), keyframe ? std::uint8_t{0x10} : std::uint8_t{0x11}};
  p.resize(kPayload, 0x55);
  return p;
}

struct Figures {
  double packetsPerSecond = 0, megabitsPerSecond = 0, cpuMicrosPerPacket = 0;
  std::uint64_t forwarded = 0;
};

Figures runPlane(int publishers, int subscribers) {
  asio::io_context io;
  MediaPlaneOptions options;
  options.bindAddress = "127.0.0.1";
  options.port = 0;
  MediaPlane plane(io, options);
  if (!plane.start()) return {};
  std::vector<std::unique_ptr<PlanePeer>> pubs, subs;
  std::vector<TransportId> subIds;
  for (int p = 0; p < publishers; ++p) {
    pubs.push_back(std::make_unique<PlanePeer>(io, plane.port(), "pub" + std::to_string(p)));
    const TransportId t = plane.openTransport({});
    plane.answerPublisherOffer(t, offerFor(*pubs.back()));
    if (!pubs.back()->connect(*plane.localDescription(t))) return {};
    plane.publishTrack({"TR_" + std::to_string(p), "PA_" + std::to_string(p), t, "2", MediaKind::Video, {}});
  }
  for (int s = 0; s < subscribers; ++s) {
    subs.push_back(std::make_unique<PlanePeer>(io, plane.port(), "sub" + std::to_string(s)));
    const TransportId t = plane.openTransport({});
    subIds.push_back(t);
    for (int p = 0; p < publishers; ++p) {
      plane.subscribe("TR_" + std::to_string(p), t);
      plane.setLayer("TR_" + std::to_string(p), t, 0);
    }
    plane.subscriberOffer(t);
    plane.acceptSubscriberAnswer(t, answerFor(*subs.back()));
    if (!subs.back()->connect(*plane.localDescription(t))) return {};
  }
  // A keyframe from each publisher starts every subscriber's stream.
  for (int p = 0; p < publishers; ++p) pubs[p]->sendRtp(vp8(0xB0000000u + p, 0, 0, true));
  io.run_for(std::chrono::milliseconds(50));
  auto outTotal = [&] {
    std::uint64_t n = 0, bytes = 0;
    for (auto id : subIds) {
      n += plane.stats(id)->packetsOut;
      bytes += plane.stats(id)->bytesOut;
    }
    return std::pair{n, bytes};
  };
  const auto [startCount, startBytes] = outTotal();

  std::atomic<bool> sending{true};
  double cpu = 0;
  std::thread forwarder([&] {
    const double c0 = threadCpuSeconds();
    while (sending.load()) io.run_for(std::chrono::milliseconds(20));
    io.run_for(std::chrono::milliseconds(100));
    cpu = threadCpuSeconds() - c0;
  });
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 1; i <= kPacketsPerPublisher; ++i) {
    for (int p = 0; p < publishers; ++p)
      pubs[p]->sendRtp(vp8(0xB0000000u + p, static_cast<std::uint16_t>(i), 3000u * (i / 8), false));
    if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    // Subscribers' sockets are emptied as they go so the kernel never drops for them.
    if (i % 64 == 0)
      for (auto& s : subs) s->drain();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sending = false;
  forwarder.join();
  const auto [endCount, endBytes] = outTotal();
  Figures f;
  f.forwarded = endCount - startCount;
  f.packetsPerSecond = f.forwarded / seconds;
  f.megabitsPerSecond = (endBytes - startBytes) * 8.0 / seconds / 1e6;
  f.cpuMicrosPerPacket = f.forwarded ? cpu / f.forwarded * 1e6 : 0;
  return f;
}

// The floor: the same datagrams (unencrypted, same size) copied by a bare relay to every subscriber.
Figures runRelay(int publishers, int subscribers) {
  asio::io_context io;
  udp::socket relay(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  relay.set_option(asio::socket_base::receive_buffer_size(4 << 20));
  std::vector<std::unique_ptr<udp::socket>> subs, pubs;
  std::vector<udp::endpoint> targets;
  for (int s = 0; s < subscribers; ++s) {
    subs.push_back(std::make_unique<udp::socket>(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)));
    subs.back()->non_blocking(true);
    targets.push_back(subs.back()->local_endpoint());
  }
  for (int p = 0; p < publishers; ++p) pubs.push_back(std::make_unique<udp::socket>(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)));
  std::atomic<bool> sending{true};
  std::uint64_t forwarded = 0, bytes = 0;
  double cpu = 0;
  std::thread forwarder([&] {
    const double c0 = threadCpuSeconds();
    relay.non_blocking(true);
    std::array<std::uint8_t, 2048> buffer;
    auto idleSince = std::chrono::steady_clock::now();
    while (true) {
      udp::endpoint from;
      boost::system::error_code ec;
      const std::size_t n = relay.receive_from(asio::buffer(buffer), from, 0, ec);
      if (ec) {
        if (!sending.load() && std::chrono::steady_clock::now() - idleSince > std::chrono::milliseconds(100)) break;
        relay.wait(udp::socket::wait_read, ec);  // blocks like the plane's loop does
        continue;
      }
      idleSince = std::chrono::steady_clock::now();
      for (const auto& to : targets) {
        relay.send_to(asio::buffer(buffer.data(), n), to, 0, ec);
        ++forwarded;
        bytes += n;
      }
    }
    cpu = threadCpuSeconds() - c0;
  });
  const auto relayAt = relay.local_endpoint();
  Bytes packet = vp8(1, 0, 0, false);
  const auto t0 = std::chrono::steady_clock::now();
  std::array<std::uint8_t, 2048> sink;
  for (int i = 1; i <= kPacketsPerPublisher; ++i) {
    for (auto& p : pubs) p->send_to(asio::buffer(packet), relayAt);
    if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (i % 64 == 0)
      for (auto& s : subs) {
        boost::system::error_code ec;
        udp::endpoint from;
        while (!ec) s->receive_from(asio::buffer(sink), from, 0, ec);
      }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sending = false;
  // Wake the relay if it waits.
  pubs[0]->send_to(asio::buffer(packet.data(), 12), relayAt);
  forwarder.join();
  Figures f;
  f.forwarded = forwarded;
  f.packetsPerSecond = forwarded / seconds;
  f.megabitsPerSecond = bytes * 8.0 / seconds / 1e6;
  f.cpuMicrosPerPacket = forwarded ? cpu / forwarded * 1e6 : 0;
  return f;
}

// From a new subscriber's transport opening to its first keyframe, while the publisher sends 30
// frames a second and answers a PLI with a keyframe.
double joinToFirstFrameMs() {
  asio::io_context io;
  MediaPlaneOptions options;
  options.bindAddress = "127.0.0.1";
  options.port = 0;
  MediaPlane plane(io, options);
  if (!plane.start()) return -1;
  PlanePeer pub(io, plane.port(), "pub"), sub(io, plane.port(), "sub");
  const TransportId p = plane.openTransport({});
  plane.answerPublisherOffer(p, offerFor(pub));
  if (!pub.connect(*plane.localDescription(p))) return -1;
  plane.publishTrack({"TR_cam", "PA_pub", p, "2", MediaKind::Video, {}});
  std::uint16_t seq = 1;
  pub.sendRtp(vp8(0xB0000000u, seq++, 0, true));
  pub.run(std::chrono::milliseconds(50));

  const auto t0 = std::chrono::steady_clock::now();
  const TransportId s = plane.openTransport({});
  plane.subscribe("TR_cam", s);
  plane.subscriberOffer(s);
  plane.acceptSubscriberAnswer(s, answerFor(sub));
  if (!sub.connect(*plane.localDescription(s))) return -1;
  auto lastFrame = std::chrono::steady_clock::now();
  while (sub.rtp.empty()) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(5)) return -1;
    bool pli = false;
    for (const auto& r : pub.rtcp)
      for (const auto& f : parseRtcp(r)) pli |= f.type == RtcpFeedback::Type::Pli;
    pub.rtcp.clear();
    if (pli || std::chrono::steady_clock::now() - lastFrame > std::chrono::milliseconds(33)) {
      pub.sendRtp(vp8(0xB0000000u, seq, 3000u * seq, pli));
      ++seq;
      lastFrame = std::chrono::steady_clock::now();
    }
    pub.run(std::chrono::milliseconds(1));
    sub.run(std::chrono::milliseconds(1));
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main() {
  std::printf("RTP forwarding on loopback, %d packets of %zu bytes per publisher, every subscriber gets every publisher\n",
              kPacketsPerPublisher, kPayload);
  std::printf("%-8s | %-48s | %-48s | %s\n", "N x M", "media plane (SRTP, rewrite)", "bare UDP relay (floor)",
              "CPU/packet ratio");
  for (const auto& [n, m] : {std::pair{1, 1}, std::pair{1, 4}, std::pair{2, 4}, std::pair{4, 8}}) {
    const Figures plane = runPlane(n, m);
    const Figures relay = runRelay(n, m);
    const double offered = static_cast<double>(n) * m * kPacketsPerPublisher;
    std::printf("%d x %-4d | %8.0f pkt/s %6.1f Mbit/s %5.2f us/pkt %3.0f%% | %8.0f pkt/s %6.1f Mbit/s %5.2f us/pkt %3.0f%% | %.2fx\n",
                n, m, plane.packetsPerSecond, plane.megabitsPerSecond, plane.cpuMicrosPerPacket, 100.0 * plane.forwarded / offered,
                relay.packetsPerSecond, relay.megabitsPerSecond, relay.cpuMicrosPerPacket, 100.0 * relay.forwarded / offered,
                relay.cpuMicrosPerPacket > 0 ? plane.cpuMicrosPerPacket / relay.cpuMicrosPerPacket : 0.0);
  }
  std::printf("join to first keyframe for a new subscriber (ICE, DTLS, PLI, forward): %.1f ms\n", joinToFirstFrameMs());
  return 0;
}
