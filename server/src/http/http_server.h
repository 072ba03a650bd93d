#pragma once
// HTTP/1.1 on Boost.Beast: one acceptor, keep-alive connections, bounded headers and bodies,
// idle time-outs. Every request goes to one handler on the server's I/O thread. The handler
// answers what it can answer at once, or hands back the work that makes the answer; that runs
// on a pool of worker threads, so that one slow request holds up nobody else. Work the handler
// knows to be quick (microseconds) runs on the I/O thread instead while no other request is in
// progress: a hop to a sleeping worker and back costs more than the work, but under load the
// workers' cores are worth more. Sockets are only touched on the I/O thread.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "http/http_types.h"

namespace norvanta::server {

struct HttpLimits {
  size_t maxHeaderBytes = 16 * 1024;
  size_t maxBodyBytes = 1024 * 1024;
  // Paths under this prefix (uploads) may carry bodies up to `maxUploadBytes`.
  std::string uploadPrefix;
  size_t maxUploadBytes = 0;
  std::chrono::seconds idleTimeout{60};
};

// Work that makes a response. It may run on a worker, so it must be safe to run on several
// threads at once, and it owns what it reads (the request is gone by then).
struct Work {
  std::function<HttpResponse()> make;
  // Whether the work takes microseconds and never waits on anything slow. Asked on the I/O
  // thread, and only when the server would run quick work there: it may read what `make` will
  // need and keep it. None: not quick.
  std::function<bool()> quick;
};
// What a handler gives back: the response, or the work that will make it.
using Reply = std::variant<HttpResponse, Work>;

class HttpServer {
 public:
  using Handler = std::function<Reply(HttpRequest&&, const Peer&)>;
  // Offered every WebSocket upgrade request first. A handler that serves the request's path
  // moves the request and the stream out and answers true; the connection then belongs to it.
  using UpgradeHandler = std::function<bool(HttpRequest&, boost::beast::tcp_stream&, const Peer&)>;

  HttpServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint, Handler handler,
             HttpLimits limits = {});
  ~HttpServer();

  void setUpgradeHandler(UpgradeHandler handler);
  // Where the work handlers hand back runs; its answer is written on the I/O thread. The pool
  // must outlive the server's connections' work (join it before what the work uses). Without
  // workers, all work runs on the I/O thread.
  void setWorkers(boost::asio::thread_pool& workers);

  unsigned short port() const;
  // Stops accepting; open connections end after their current exchange.
  void stop();

  struct State;  // shared with the connections it accepted

 private:
  std::shared_ptr<State> state_;
};

}  // namespace norvanta::server
