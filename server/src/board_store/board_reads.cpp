/*
 * Serves the two HTTP reads of a board: a page snapshot at the board's head, or a window of
 * committed ops after a sequence number. Each request passes CORS, method and X-Requested-With
 * checks, then is signed in from a bearer token or the session cookie. The path after the prefix
 * is split into decoded segments to pick the read, and the board is reported not found unless
 * boardRoleOf grants the caller a role. The ops read asks the store for one row beyond the limit
 * so it can flag that more remain.
 */
#include "board_store/board_reads.h"

#include <google/protobuf/util/time_util.h>

#include <charconv>

#include "board_store/board_store.h"
#include "board_store/page_builder.h"
#include "http/request_parts.h"
#include "norvanta/collab/v1/collab.pb.h"
#include "util/random_ids.h"
#include "util/text.h"
#include "text/unicode_text.h"

namespace norvanta::server {

namespace {

// Responses are marked no-store so board content is not kept by caches.
HttpResponse protobuf(const HttpRequest& request, const google::protobuf::Message& message) {
  HttpResponse response(http::status::ok, request.version());
  response.set(http::field::content_type, "application/x-protobuf");
  response.set(http::field::cache_control, "no-store");
  response.body() = message.SerializeAsString();
  return response;
}

// A query parameter, percent-decoded; a malformed escape reads as "\x01", which no id or
// number matches.
std::optional<std::string> queryParam(std::string_view target, std::string_view name) {
  const auto raw = queryParamOf(target, name);
  if (!raw) return std::nullopt;
  return percentDecode(*raw, true).value_or(std::string("\x01"));
}

// Absent and empty both read as 0, which means "from the start" for `since` and "the default" for
// `limit`. from_chars accepts only plain digits: "12a" or "-1" fail on the trailing text or the
// sign, and a value above 2^64-1 fails as out of range.
std::optional<uint64_t> unsignedParam(const std::optional<std::string>& text) {
  if (!text || text->empty()) return uint64_t{0};
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Path segments after the prefix, each percent-decoded.
std::vector<std::string> segmentsOf(std::string_view path) {
  std::vector<std::string> out;
  // A trailing slash adds no empty segment ("boards/x/ops/" gives three), while a doubled slash
  // does ("a//b" gives "a", "", "b").
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto decoded = percentDecode(path.substr(0, slash), false);
    out.push_back(decoded.value_or(std::string("\x01")));
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return out;
}

}  // namespace

// 0 → 500 (the default), 10 → 10, 3000 → 2000 (the ceiling).
uint32_t opsReadLimit(uint64_t asked) {
  if (asked == 0) return OPS_READ_DEFAULT;
  return static_cast<uint32_t>(std::min<uint64_t>(asked, OPS_READ_MAX));
}

HttpResponse BoardReads::handle(const HttpRequest& request) {
  const std::string origin = headerOf(request, "Origin");
  const bool preflight = request.method() == http::verb::options;
  // An empty header set means the origin is not allowed.
  auto cors = cors_.headersFor(origin, preflight);
  if (preflight) cors["Access-Control-Allow-Methods"] = "GET, OPTIONS";
  const auto finish = [&](HttpResponse response) {
    for (const auto& [name, value] : cors) response.set(name, value);
    const std::string sentId = headerOf(request, "X-Request-ID");
    // A valid caller-sent request id is echoed, anything else is replaced with a fresh one.
    response.set("X-Request-ID", isValidRequestId(sentId) ? sentId : newRequestId());
    return response;
  };
  // A preflight needs no credentials: 204 when the origin is allowed, 403 otherwise.
  if (preflight) return finish(HttpResponse(cors.empty() ? http::status::forbidden : http::status::no_content, request.version()));
  // Requests without Origin are let through; a disallowed origin gets 403 without the CORS and
  // request-id headers finish would add.
  if (!origin.empty() && cors.empty()) return textResponse(request, http::status::forbidden, "origin not allowed\n");
  if (request.method() != http::verb::get) {
    auto response = textResponse(request, http::status::method_not_allowed, "use GET\n");
    response.set(http::field::allow, "GET, OPTIONS");
    return finish(std::move(response));
  }
  if (headerOf(request, "X-Requested-With") != kRequestedWithValue) {
    return finish(textResponse(request, http::status::bad_request, "missing X-Requested-With\n"));
  }

  // A bearer header is preferred over the cookie; only the cookie path switches the surface to the
  // browser one.
  std::optional<std::string> token = bearerTokenOf(headerOf(request, "Authorization"));
  std::string_view surface = kDesktopSurface;
  if (!token) {
    const auto cookies = parseCookies(headerOf(request, "Cookie"));
    if (const auto it = cookies.find(std::string(kSessionCookie)); it != cookies.end() && !it->second.empty()) {
      token = it->second;
      surface = kBrowserSurface;
    }
  }
  // The student app sends its token as a bearer token and names its surface.
  if (token && surface == kDesktopSurface && text::asciiLower(headerOf(request, "X-Norvanta-Surface")) == "student") {
    surface = kStudentSurface;
  }
  // Sessions are looked up by the token's SHA-256 hex, never by the raw token.
  const auto login = token ? signIn_.sessionOf(sha256Hex(*token), surface) : std::nullopt;
  if (!login) return finish(textResponse(request, http::status::unauthorized, "not signed in\n"));

  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  const auto parts = segmentsOf(path.substr(kCollabHttpPrefix.size()));
  const bool opsRead = parts.size() == 3 && parts[0] == "boards" && parts[2] == "ops";
  const bool snapshotRead = parts.size() == 5 && parts[0] == "boards" && parts[2] == "pages" && parts[4] == "snapshot";
  if (!opsRead && !snapshotRead) return finish(textResponse(request, http::status::not_found, "not found\n"));

  const auto board = loadBoard(db_, parts[1], clock_.now());
  // A missing board and a board the caller has no role on both answer 404, so the two cannot be
  // told apart.
  if (!board || !boardRoleOf(db_, *login, *board)) return finish(textResponse(request, http::status::not_found, "not found\n"));

  if (snapshotRead) {
    const auto page = pageOf(db_, board->id, parts[3]);
    if (!page) return finish(textResponse(request, http::status::not_found, "not found\n"));
    // The snapshot is built inside one transaction, so all of its queries see the same state of
    // the store.
    Database::Transaction tx(db_);
    const auto snapshot = pageSnapshot(db_, board->id, page->id, board->headSeq);
    tx.commit();
    return finish(protobuf(request, snapshot));
  }

  const auto since = unsignedParam(queryParam(target, "since"));
  const auto asked = unsignedParam(queryParam(target, "limit"));
  const auto pageParam = queryParam(target, "page");
  if (!since || !asked) {
    return finish(textResponse(request, http::status::bad_request, "bad since, limit or page\n"));
  }
  const uint32_t limit = opsReadLimit(*asked);
  const bool byPage = pageParam && !pageParam->empty();
  auto rows = db_.prepare(byPage ? "SELECT seq, op, uid, late, server_ts FROM board_ops WHERE board_id = ?1 AND seq > ?2 "
                                   "AND page_id = ?4 ORDER BY seq LIMIT ?3"
                                 : "SELECT seq, op, uid, late, server_ts FROM board_ops WHERE board_id = ?1 AND seq > ?2 "
                                   "ORDER BY seq LIMIT ?3");
  // One row beyond the limit is fetched: with limit 500, up to 501 rows come back, 500 are
  // returned and the 501st only sets `more`. ?4 is bound separately because only the per-page
  // query has it.
  rows.bindAll({board->id, static_cast<int64_t>(*since), int64_t{limit} + 1});
  if (byPage) rows.bind(4, *pageParam);
  collab::v1::GetOpsResponse response;
  // head_seq is the head as loaded before the query, so a client can compare it with the last op's
  // seq.
  response.set_head_seq(board->headSeq);
  while (rows.step()) {
    if (response.ops_size() == static_cast<int>(limit)) {
      response.set_more(true);
      break;
    }
    auto* op = response.add_ops();
    op->set_seq(static_cast<uint64_t>(rows.integer(0)));
    op->mutable_op()->ParseFromString(rows.blob(1));
    op->set_uid(rows.text(2));
    op->set_late(rows.integer(3) != 0);
    *op->mutable_server_ts() = google::protobuf::util::TimeUtil::MillisecondsToTimestamp(rows.integer(4));
  }
  return finish(protobuf(request, response));
}

}  // namespace norvanta::server
