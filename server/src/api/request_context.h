#pragma once
// Everything a resolver may know of the request it serves, and what it asks the transport to
// do with the response (cookies).
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/join_link_service.h"
#include "auth/sign_in_service.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/random_ids.h"

namespace norvanta::server {

class BoardUploads;

class ClassRoom;
class MediaAccess;
class CollabHub;

// Desktop (bearer token) and Browser (session cookie) are the teacher client's; Student is the
// student app's endpoint of its own.
enum class Surface { Desktop, Browser, Student };

struct RequestContext {
  RequestContext(Database& database, SignInService& signInService, JoinLinkService& joinLinkService,
                 const Clock& serverClock)
      : db(database), signIn(signInService), joinLinks(joinLinkService), clock(serverClock) {}

  Database& db;
  SignInService& signIn;
  JoinLinkService& joinLinks;
  const Clock& clock;

  Surface surface = Surface::Desktop;
  std::string clientAddress;
  std::optional<std::string> tokenHash;      // of the bearer token or the session cookie
  std::optional<std::string> deviceKey;      // X-Norvanta-Device or the device cookie, when valid
  std::optional<std::string> hostSchool;     // X-Norvanta-School (browser)

  // Tells the realtime channel's watchers of a class session that something changed (a
  // `session.changed`-style message); inside a transaction it waits for the commit. Unset in
  // servers without the channel.
  std::function<void(const std::string& sessionId, nlohmann::json message)> announce;
  // Signed upload and view URLs of board images; unset in servers without them.
  BoardUploads* uploads = nullptr;
  // Who is in the class sessions: entering, the lobby, removals, hands.
  ClassRoom* room = nullptr;
  // Media connections (the media server's address and tokens); unset in servers without media.
  const MediaAccess* media = nullptr;
  // The board socket, which publishes board changes made here; unset in servers without it.
  CollabHub* collab = nullptr;

  // Filled by resolvers for the transport.
  std::optional<std::string> newSessionCookie;
  bool clearSessionCookie = false;

  // What the token of this request came as: the desktop's bearer token, the browser's cookie or
  // the student app's bearer token.
  std::string surfaceName() const {
    switch (surface) {
      case Surface::Browser: return std::string(kBrowserSurface);
      case Surface::Student: return std::string(kStudentSurface);
      case Surface::Desktop: break;
    }
    return std::string(kDesktopSurface);
  }

  // The device key's hash, made on first use: only the sign-in operations need it.
  const std::optional<std::string>& deviceKeyHash() const {
    if (!deviceKeyHashed_) {
      deviceKeyHashed_ = true;
      if (deviceKey) deviceKeyHash_ = sha256Hex(*deviceKey);
    }
    return deviceKeyHash_;
  }

  // The live session this request carries, looked up once.
  const std::optional<SessionInfo>& session() {
    if (!sessionLooked_) {
      sessionLooked_ = true;
      if (tokenHash) session_ = signIn.sessionOf(*tokenHash, surfaceName());
    }
    return session_;
  }

 private:
  mutable bool deviceKeyHashed_ = false;
  mutable std::optional<std::string> deviceKeyHash_;
  bool sessionLooked_ = false;
  std::optional<SessionInfo> session_;
};

}  // namespace norvanta::server
