#pragma once
// Taking an upgrade request on one of the school's sockets: the checks every socket makes
// (`admitUpgrade`), then a connection of the hub's kind started with the caller's login or the
// close reason that refuses it.
#include <memory>
#include <string_view>

#include "sockets/socket_login.h"

namespace norvanta::server {

// `Core` is a hub's shared state: `stopped`, `db`, `signIn`, `options.allowedOrigins`,
// `newConnectionId()`; `Connection` is built from the stream, the core and an id, and started
// with the request and the login.
template <class Connection, class Core>
void acceptSocket(const std::shared_ptr<Core>& core, HttpRequest&& request, boost::beast::tcp_stream&& stream,
                  std::string_view protocol) {
  if (core->stopped) return;
  auto who = admitUpgrade(core->db, core->signIn, request, stream, protocol, core->options.allowedOrigins);
  if (!who) return;
  auto connection = std::make_shared<Connection>(std::move(stream), core, core->newConnectionId());
  connection->start(std::move(request), std::move(who->login), std::move(who->tokenHash), std::move(who->surface),
                    std::move(who->refusal));
}

}  // namespace norvanta::server
