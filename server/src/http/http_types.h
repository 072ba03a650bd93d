#pragma once
#include <boost/beast/http.hpp>

#include <string>

namespace norvanta::server {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// What the server knows of the connection a request came on.
struct Peer {
  std::string address;
};

}  // namespace norvanta::server
