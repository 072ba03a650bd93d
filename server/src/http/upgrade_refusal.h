#pragma once
// Answers a WebSocket upgrade request that is refused with a plain HTTP error and ends the
// connection.
#include <boost/beast/core/tcp_stream.hpp>

#include <string>

#include "http/http_types.h"

namespace norvanta::server {

void refuseUpgrade(boost::beast::tcp_stream&& stream, const HttpRequest& request, http::status status, std::string body);

}  // namespace norvanta::server
