#include "http/upgrade_refusal.h"

#include <boost/beast/http/write.hpp>

#include <memory>

namespace norvanta::server {

namespace beast = boost::beast;

void refuseUpgrade(beast::tcp_stream&& stream, const HttpRequest& request, http::status status, std::string body) {
  auto socket = std::make_shared<beast::tcp_stream>(std::move(stream));
  auto response = std::make_shared<HttpResponse>(status, request.version());
  response->set(http::field::content_type, "text/plain; charset=utf-8");
  response->body() = std::move(body);
  response->keep_alive(false);
  response->prepare_payload();
  socket->expires_after(std::chrono::seconds(5));
  http::async_write(*socket, *response, [socket, response](beast::error_code, std::size_t) {
    beast::error_code ignored;
    socket->socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  });
}

}  // namespace norvanta::server
