#pragma once
// The two HTTP reads of a board's content, for catching up and for loading a page:
//   GET /edu/collab/boards/{id}/ops?since=&limit=&page=   → GetOpsResponse
//   GET /edu/collab/boards/{id}/pages/{pageId}/snapshot   → PageSnapshot
// Bodies are binary Protocol Buffers. Credentials as for GraphQL (bearer header or the session
// cookie) and the X-Requested-With guard; a board the caller may not read is not found.
#include <string_view>

#include "auth/sign_in_service.h"
#include "http/http_types.h"
#include "http/transport_rules.h"
#include "store/database.h"

namespace norvanta::server {

inline constexpr std::string_view kCollabHttpPrefix = "/edu/collab/";
inline constexpr uint32_t OPS_READ_DEFAULT = 500;
inline constexpr uint32_t OPS_READ_MAX = 2000;

// `limit` as asked (0 or absent = the default), held to the ceiling.
uint32_t opsReadLimit(uint64_t asked);

class BoardReads {
 public:
  BoardReads(Database& db, SignInService& signIn, const Clock& clock, CorsPolicy cors)
      : db_(db), signIn_(signIn), clock_(clock), cors_(std::move(cors)) {}

  HttpResponse handle(const HttpRequest& request);

 private:
  Database& db_;
  SignInService& signIn_;
  const Clock& clock_;
  CorsPolicy cors_;
};

}  // namespace norvanta::server
