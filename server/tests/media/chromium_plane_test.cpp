// Chromium against the media plane, with no signalling in between: a page publishes fake camera
// and microphone (three simulcast layers) over a hand-made SDP exchange on loopback HTTP, the
// plane answers, forwards both tracks to a second peer connection of the same page, and the page
// reports what it decoded. Skipped when no Chromium is installed (CHROMIUM_BIN, or `chromium` on PATH).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

#include "media/media_fixtures.h"
#include "media/plane/media_plane.h"

extern char** environ;

using namespace norvanta::server::media;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {
std::string chromiumBinary() {
  if (const char* bin = std::getenv("CHROMIUM_BIN"); bin && *bin) return bin;
  // The first `chromium` on PATH.
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const auto candidate = std::filesystem::path(std::string(rest.substr(0, colon))) / "chromium";
    if (std::filesystem::exists(candidate)) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return {};
}

// The page's side of the exchange: publish, subscribe, subscribe-answer, result.
class SdpExchange {
 public:
  SdpExchange(asio::io_context& io, MediaPlane& plane) : acceptor_(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), plane_(plane) {
    accept();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::optional<nlohmann::json> result;
  TransportId publisher = 0, subscriber = 0;
  std::vector<OfferedMedia> offered;
  std::string log;
  std::vector<std::pair<std::string, bool>> publisherData;

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      serve(std::move(socket));
      accept();
    });
  }

  void serve(tcp::socket socket) {
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    boost::system::error_code ec;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/plain");
    const std::string target(req.target());
    if (target == "/") {
      res.set(http::field::content_type, "text/html");
      res.body() = norvanta::server::media::testing::readMediaFixture("chromium_peer.html");
    } else if (target == "/publish") {
      const auto answer = plane_.answerPublisherOffer(publisher, req.body());
      if (answer) {
        res.body() = answer->sdp;
        offered = answer->media;
        for (const auto& m : offered)
          if (m.sending) {
            const std::string sid = m.kind == MediaKind::Audio ? "TR_audio" : "TR_video";
            plane_.publishTrack({sid, "PA_page", publisher, m.mid, m.kind, m.rids});
          }
      } else {
        log += "answer: " + answer.error() + "\n";
        res.result(http::status::bad_request);
      }
    } else if (target == "/subscribe") {
      plane_.subscribe("TR_audio", subscriber);
      plane_.subscribe("TR_video", subscriber);
      plane_.setLayer("TR_video", subscriber, 2);
      const auto offer = plane_.subscriberOffer(subscriber);
      res.body() = offer ? offer->sdp : "";
      if (!offer) log += "subscriber offer: " + offer.error() + "\n";
    } else if (target == "/subscribe-answer") {
      const auto ok = plane_.acceptSubscriberAnswer(subscriber, req.body());
      if (!ok) log += "subscriber answer: " + ok.error() + "\n";
    } else if (target == "/send-data") {
      if (!plane_.sendData(subscriber, "hello page", true)) log += "sendData refused\n";
    } else if (target.rfind("/layer/", 0) == 0) {
      plane_.setLayer("TR_video", subscriber, std::atoi(target.c_str() + 7));
    } else if (target == "/result") {
      result = nlohmann::json::parse(req.body(), nullptr, false);
    }
    res.prepare_payload();
    http::write(socket, res, ec);
  }

  tcp::acceptor acceptor_;
  MediaPlane& plane_;
};
}  // namespace

TEST(ChromiumPlane, PeerConnectionsConnectAndMediaFlowsThroughThePlane) {
  const std::string chromium = chromiumBinary();
  if (chromium.empty()) GTEST_SKIP() << "no Chromium";
  asio::io_context io;
  MediaPlaneOptions options;
  options.bindAddress = "127.0.0.1";
  options.port = 0;
  MediaPlane plane(io, options);
  ASSERT_TRUE(plane.start());
  int connected = 0;
  SdpExchange exchange(io, plane);
  exchange.publisher = plane.openTransport({[&] { ++connected; }, {}, [&](std::string_view data, bool reliable) {
                                             exchange.publisherData.emplace_back(std::string(data), reliable);
                                           }});
  exchange.subscriber = plane.openTransport({[&] { ++connected; }, {}, {}});

  char profile[] = "/tmp/plane-chromium-XXXXXX";
  ASSERT_TRUE(mkdtemp(profile));
  const std::string url = "http://127.0.0.1:" + std::to_string(exchange.port()) + "/";
  std::vector<std::string> args = {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                                   "--autoplay-policy=no-user-gesture-required", "--allow-loopback-in-peer-connection",
                                   std::string("--user-data-dir=") + profile, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, chromium.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!exchange.result && std::chrono::steady_clock::now() < until) io.run_for(std::chrono::milliseconds(20));
  const auto publisherStats = plane.stats(exchange.publisher);
  const auto audio = plane.takeAudioActivity("TR_audio");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(profile);

  ASSERT_TRUE(exchange.result) << "no result from the page\n" << exchange.log;
  const auto& r = *exchange.result;
  SCOPED_TRACE(r.dump(2) + "\n" + exchange.log);
  ASSERT_FALSE(r.contains("error"));
  EXPECT_EQ(r.value("publisherConnected", false), true);
  EXPECT_EQ(r.value("subscriberConnected", false), true);
  EXPECT_EQ(connected, 2);
  EXPECT_GT(r.value("framesDecoded", 0), 10);
  EXPECT_GT(r.value("videoWidth", 0), 0);
  EXPECT_GT(r.value("audioPackets", 0), 10);
  EXPECT_TRUE(r.contains("roundTripTime") && r["roundTripTime"].is_number());
  // The answer's a=simulcast makes Chromium send more than the lowest layer (the top one follows
  // once its bandwidth estimate allows).
  EXPECT_GE(r.value("layersSent", nlohmann::json::array()).size(), 2u);
  EXPECT_EQ(r.value("lowWidth", 0), 320);
  EXPECT_EQ(r.value("mediumWidth", 0), 640);
  EXPECT_GT(r.value("framesAfterSwitches", 0), 5);
  // Data channels: the page's message reached the plane; the plane's reached the page.
  EXPECT_EQ(exchange.publisherData, (std::vector<std::pair<std::string, bool>>{{"hello plane", true}}));
  EXPECT_EQ(r.value("subscriberChannels", nlohmann::json::array()), nlohmann::json({"_reliable", "_lossy"}));
  EXPECT_EQ(r.value("subscriberData", nlohmann::json::array()), nlohmann::json({"_reliable:hello page"}));
  ASSERT_TRUE(publisherStats);
  EXPECT_GT(publisherStats->packetsIn, 100u);
  EXPECT_LE(audio.loudestDbov, 127);
}
