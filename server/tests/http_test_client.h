#pragma once
// One HTTP/1.1 exchange with a server on loopback, for tests.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace norvanta::server::testing {

struct HttpTestReply {
  unsigned status = 0;
  // Repeated headers such as Set-Cookie keep every value in arrival order; header() returns only
  // the first, or an empty string when the header is absent.
  std::map<std::string, std::vector<std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() || it->second.empty() ? std::string() : it->second.front();
  }
  std::string contentType() const { return header("Content-Type"); }
  // Parses with exceptions off, so a body that is not JSON gives a discarded value instead of
  // throwing.
  nlohmann::json payload() const { return nlohmann::json::parse(body, nullptr, false); }
};

inline HttpTestReply httpExchange(unsigned short port, boost::beast::http::verb method, const std::string& target,
                                  const std::string& body, const std::map<std::string, std::string>& headers) {
  namespace beast = boost::beast;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  beast::http::request<beast::http::string_body> request(method, target, 11);
  request.set(beast::http::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  beast::http::write(socket, request);
  beast::flat_buffer buffer;
  beast::http::response_parser<beast::http::string_body> parser;
  // The raised body limit lets large replies be read whole.
  parser.body_limit(64 * 1024 * 1024);
  beast::http::read(socket, buffer, parser);
  HttpTestReply reply;
  reply.status = parser.get().result_int();
  for (const auto& field : parser.get()) reply.headers[std::string(field.name_string())].emplace_back(field.value());
  reply.body = parser.get().body();
  return reply;
}

}  // namespace norvanta::server::testing
