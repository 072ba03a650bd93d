// Fan-out of the realtime channel: one published message to N watching sockets on loopback,
// beside the same sockets fed by a bare WebSocket broadcaster (the transport floor).
//
//   build/bin/bench_rt_fanout [sockets=200] [paced messages=300] [burst messages=2000]
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "http/http_server.h"
#include "realtime/rt_hub.h"
#include "demo_school/demo_seed.h"
#include "store/migrations.h"
#include "util/random_ids.h"

using namespace norvanta::server;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Client sockets on their own thread; every text frame with a `t` (send time in ns) is a sample.
class Watchers {
 public:
  Watchers(unsigned short port, int count, const std::string& protocols, const std::string& watchFrame) {
    for (int i = 0; i < count; ++i) sockets_.push_back(std::make_unique<Socket>(io_));
    for (auto& s : sockets_) {
      beast::get_lowest_layer(s->ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
      s->ws.set_option(websocket::stream_base::decorator(
          [protocols](websocket::request_type& r) { r.set(beast::http::field::sec_websocket_protocol, protocols); }));
      s->ws.handshake("127.0.0.1", "/edu/ws");
      if (!watchFrame.empty()) {
        s->ws.write(asio::buffer(watchFrame));
        // Wait for the answer to the watch (and the bus report before it).
        for (;;) {
          beast::flat_buffer b;
          s->ws.read(b);
          if (beast::buffers_to_string(b.data()).find("\"watching\"") != std::string::npos) break;
        }
      }
    }
    for (auto& s : sockets_) read(*s);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Watchers() {
    asio::post(io_, [this] {
      for (auto& s : sockets_) beast::get_lowest_layer(s->ws).close();
    });
    io_.stop();
    thread_.join();
  }

  // Waits until `expected` samples arrived (or 30 s); returns them and starts afresh.
  std::vector<int64_t> take(size_t expected, int64_t* lastArrival) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received_.load() < expected && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::promise<std::vector<int64_t>> done;
    asio::post(io_, [&] {
      std::vector<int64_t> all;
      for (auto& s : sockets_) {
        all.insert(all.end(), s->latencies.begin(), s->latencies.end());
        s->latencies.clear();
        *lastArrival = std::max(*lastArrival, s->lastArrival);
      }
      received_ = 0;
      done.set_value(std::move(all));
    });
    return done.get_future().get();
  }

 private:
  struct Socket {
    explicit Socket(asio::io_context& io) : ws(io) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::vector<int64_t> latencies;
    int64_t lastArrival = 0;
  };

  void read(Socket& s) {
    s.ws.async_read(s.buffer, [this, &s](beast::error_code ec, std::size_t) {
      if (ec) return;
      const int64_t at = nowNs();
      const auto text = beast::buffers_to_string(s.buffer.data());
      s.buffer.consume(s.buffer.size());
      const auto pos = text.find("\"t\":");
      if (pos != std::string::npos) {
        s.latencies.push_back(at - std::stoll(text.substr(pos + 4)));
        s.lastArrival = at;
        ++received_;
      }
      read(s);
    });
  }

  asio::io_context io_{1};
  std::vector<std::unique_ptr<Socket>> sockets_;
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

// The floor: a WebSocket server that writes each frame to every socket, nothing else.
class PlainBroadcaster {
 public:
  PlainBroadcaster() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~PlainBroadcaster() {
    io_.stop();
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  void broadcast(std::string frame) {
    asio::post(io_, [this, frame = std::make_shared<const std::string>(std::move(frame))] {
      for (auto& c : clients_) c->send(frame);
    });
  }

 private:
  struct Client : std::enable_shared_from_this<Client> {
    explicit Client(tcp::socket s) : ws(std::move(s)) {}
    websocket::stream<beast::tcp_stream> ws;
    std::deque<std::shared_ptr<const std::string>> queue;
    bool writing = false;
    void send(std::shared_ptr<const std::string> f) {
      queue.push_back(std::move(f));
      if (!writing) next();
    }
    void next() {
      if (queue.empty()) {
        writing = false;
        return;
      }
      writing = true;
      auto f = queue.front();
      ws.async_write(asio::buffer(*f), [self = shared_from_this(), f](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->queue.pop_front();
        self->next();
      });
    }
  };
  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto client = std::make_shared<Client>(std::move(socket));
      client->ws.text(true);
      client->ws.set_option(websocket::stream_base::decorator(
          [](websocket::response_type& r) { r.set(beast::http::field::sec_websocket_protocol, "norvanta.rt.v1"); }));
      client->ws.async_accept([this, client](beast::error_code ec) {
        if (!ec) clients_.push_back(client);
      });
      accept();
    });
  }
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::thread thread_;
};

struct Figures {
  double p50us = 0, p99us = 0, deliveriesPerSecond = 0;
};

double percentile(std::vector<int64_t>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))]) / 1000.0;
}

// Paced messages for latency, then a burst for throughput.
template <typename Publish>
Figures measure(Watchers& watchers, int sockets, int paced, int burst, Publish publish) {
  Figures f;
  int64_t last = 0;
  for (int i = 0; i < paced; ++i) {
    publish(nowNs());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto latencies = watchers.take(static_cast<size_t>(paced) * sockets, &last);
  f.p50us = percentile(latencies, 0.50);
  f.p99us = percentile(latencies, 0.99);
  last = 0;
  const int64_t start = nowNs();
  for (int i = 0; i < burst; ++i) publish(nowNs());
  const auto burstSamples = watchers.take(static_cast<size_t>(burst) * sockets, &last);
  f.deliveriesPerSecond = static_cast<double>(burstSamples.size()) / (static_cast<double>(last - start) / 1e9);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int sockets = argc > 1 ? std::atoi(argv[1]) : 200;
  const int paced = argc > 2 ? std::atoi(argv[2]) : 300;
  const int burst = argc > 3 ? std::atoi(argv[3]) : 2000;
  const auto dir = std::filesystem::temp_directory_path() / ("rt-bench-" + newRequestId());
  std::filesystem::create_directories(dir);

  Figures hub;
  {
    asio::io_context io(1);
    Database db((dir / "school.sqlite3").string());
    migrate(db);
    seedDemoSchool(db, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json",
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    Clock clock;
    SignInService signIn(db, clock);
    RtHub rt(io, db, signIn, clock, {});
    HttpServer http(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                    [](HttpRequest&& r, const Peer&) { return HttpResponse(http::status::not_found, r.version()); });
    http.setUpgradeHandler([&](HttpRequest& r, beast::tcp_stream& s, const Peer& p) {
      rt.accept(std::move(r), std::move(s), p);
      return true;
    });
    auto row = db.prepare("SELECT l.id, s.main_teacher_id FROM lessons l JOIN subjects s ON s.id = l.subject_id LIMIT 1");
    row.step();
    const std::string session = row.text(0);
    const std::string token =
        signIn.openSession(row.text(1), {sha256Hex("bench"), "bench", "LINUX"}, "desktop", std::nullopt,
                           clock.now() + 3'600'000);
    std::thread server([&] { io.run(); });
    {
      Watchers watchers(http.port(), sockets, "bearer." + token + ", norvanta.rt.v1",
                        json{{"type", "watch"}, {"session_id", session}}.dump());
      hub = measure(watchers, sockets, paced, burst, [&](int64_t t) {
        asio::post(io, [&rt, session, t] { rt.publish(session, {{"type", "session.changed"}, {"parts", {"session"}}, {"t", t}}); });
      });
    }
    asio::post(io, [&] {
      http.stop();
      rt.stop();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    io.stop();
    server.join();
  }
  Figures floor;
  {
    PlainBroadcaster plain;
    Watchers watchers(plain.port(), sockets, "norvanta.rt.v1", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every accept done
    floor = measure(watchers, sockets, paced, burst, [&](int64_t t) {
      plain.broadcast(json{{"type", "session.changed"}, {"parts", {"session"}}, {"t", t}, {"session_id", "x"}, {"version", 1}}.dump());
    });
  }
  std::filesystem::remove_all(dir);

  std::printf("Realtime fan-out: one message to %d watching sockets on loopback (%d paced 5 ms apart, %d in a burst)\n",
              sockets, paced, burst);
  std::printf("  %-34s %10s %10s %16s\n", "", "p50", "p99", "deliveries/s");
  std::printf("  %-34s %8.0f us %8.0f us %16.0f\n", "school server /edu/ws (publish)", hub.p50us, hub.p99us,
              hub.deliveriesPerSecond);
  std::printf("  %-34s %8.0f us %8.0f us %16.0f\n", "bare WebSocket broadcast (floor)", floor.p50us, floor.p99us,
              floor.deliveriesPerSecond);
  return 0;
}
