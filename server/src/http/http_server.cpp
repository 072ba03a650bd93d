#include "http/http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <array>
#include <iostream>
#include <optional>

namespace norvanta::server {

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  State(asio::io_context& io, Handler h, HttpLimits l) : acceptor(io), handler(std::move(h)), limits(l) {}

  tcp::acceptor acceptor;
  Handler handler;
  UpgradeHandler upgrade;
  asio::thread_pool* workers = nullptr;
  HttpLimits limits;
  // Read and written on the I/O thread only: whether the server stopped, and the requests read
  // and not yet answered in full.
  bool stopped = false;
  std::size_t exchanges = 0;

  void accept();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<HttpServer::State> server)
      : stream_(std::move(socket)), server_(std::move(server)) {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    peer_.address = ec ? std::string() : remote.address().to_string();
  }

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_->limits.maxHeaderBytes));
    parser_->body_limit(server_->limits.maxBodyBytes);
    stream_.expires_after(server_->limits.idleTimeout);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->onRead(ec);
      const auto& limits = self->server_->limits;
      if (!limits.uploadPrefix.empty() && self->parser_->get().target().starts_with(limits.uploadPrefix)) {
        self->parser_->body_limit(limits.maxUploadBytes);
      }
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       [self](beast::error_code ec, std::size_t) { self->onRead(ec); });
    });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted) {
      return close();
    }
    if (ec == http::error::body_limit) return fail(http::status::payload_too_large, "request body too large");
    if (ec == http::error::header_limit) return fail(http::status::request_header_fields_too_large, "headers too large");
    if (ec) return fail(http::status::bad_request, "malformed request");

    HttpRequest request = parser_->release();
    if (server_->upgrade && boost::beast::websocket::is_upgrade(request) && !server_->stopped) {
      stream_.expires_never();
      if (server_->upgrade(request, stream_, peer_)) return;
    }
    const bool keepAlive = request.keep_alive();
    ++server_->exchanges;
    exchanging_ = true;
    Reply reply = guarded([&] { return server_->handler(std::move(request), peer_); });
    if (auto* response = std::get_if<HttpResponse>(&reply)) return answer(std::move(*response), keepAlive);
    Work& work = std::get<Work>(reply);
    // Quick work runs at once while this is the only request in progress: a hop to a sleeping
    // worker and back would cost more than the work. When others are in progress (requests
    // arrive faster than one thread answers them), it goes to the workers like the rest, so
    // that every core serves requests.
    if (server_->workers == nullptr || (server_->exchanges == 1 && work.quick && guardedQuick(work.quick))) {
      return answer(guarded(work.make), keepAlive);
    }
    // The connection reads nothing more until this answer is written, so the stream stays
    // untouched while the worker runs.
    asio::post(*server_->workers, [self = shared_from_this(), make = std::move(work.make), keepAlive] {
      auto response = std::make_shared<HttpResponse>(guarded(make));
      asio::post(self->stream_.get_executor(), [self, response, keepAlive] { self->answer(std::move(*response), keepAlive); });
    });
  }

  // What `make` answers, or a plain internal error when it throws.
  template <class Make>
  static auto guarded(Make&& make) -> decltype(make()) {
    try {
      return make();
    } catch (const std::exception& e) {
      std::cerr << "school-server: request failed: " << e.what() << "\n";
      HttpResponse response(http::status::internal_server_error, 11);
      response.set(http::field::content_type, "application/json");
      response.body() = R"({"errors":[{"message":"internal error","extensions":{"code":"INTERNAL"}}]})";
      return response;
    }
  }

  static bool guardedQuick(const std::function<bool()>& quick) {
    try {
      return quick();
    } catch (const std::exception&) {
      return false;  // the work will fail again on a worker, and answer so
    }
  }

  void answer(HttpResponse response, bool keepAlive) {
    response.keep_alive(keepAlive && !server_->stopped);
    write(std::move(response));
  }

  void fail(http::status status, std::string_view message) {
    HttpResponse response(status, 11);
    response.set(http::field::content_type, "application/json");
    response.body() = std::string(R"({"errors":[{"message":")") + std::string(message) +
                      R"(","extensions":{"code":"BAD_REQUEST"}}]})";
    response.keep_alive(false);
    write(std::move(response));
  }

  void write(HttpResponse response) {
    response.prepare_payload();
    auto shared = std::make_shared<HttpResponse>(std::move(response));
    http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
      if (self->exchanging_) {
        self->exchanging_ = false;
        --self->server_->exchanges;
      }
      if (ec || !shared->keep_alive()) return self->close();
      self->read();
    });
  }

  // Ends the exchange. What the client still sends (the rest of a refused body) is read and
  // dropped for a moment, so that closing does not reset the connection before the client has
  // read the answer.
  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (!ec && self->drained_ < kMaxDrainBytes) self->drain();
    });
  }

  static constexpr std::size_t kMaxDrainBytes = 16 * 1024 * 1024;

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::array<char, 16 * 1024> discard_{};
  std::size_t drained_ = 0;
  bool exchanging_ = false;  // counted in the server's exchanges
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<HttpServer::State> server_;
  Peer peer_;
};

}  // namespace

void HttpServer::State::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->stopped) return;
    if (!ec) {
      // Small frames (acks, broadcasts) must not wait for the peer's delayed ACK.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Connection>(std::move(socket), self)->start();
    }
    self->accept();
  });
}

HttpServer::HttpServer(asio::io_context& io, const tcp::endpoint& endpoint, Handler handler, HttpLimits limits)
    : state_(std::make_shared<State>(io, std::move(handler), limits)) {
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen(asio::socket_base::max_listen_connections);
  state_->accept();
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::setUpgradeHandler(UpgradeHandler handler) { state_->upgrade = std::move(handler); }

void HttpServer::setWorkers(asio::thread_pool& workers) { state_->workers = &workers; }

unsigned short HttpServer::port() const { return state_->acceptor.local_endpoint().port(); }

void HttpServer::stop() {
  if (state_->stopped) return;
  state_->stopped = true;
  beast::error_code ec;
  state_->acceptor.close(ec);
}

}  // namespace norvanta::server
