/*
 * Handles each GraphQL HTTP request in two stages. admit runs the transport checks and gathers
 * credentials into a RequestContext, giving either a finished refusal or an Exchange. run hands
 * that Exchange to the GraphqlRunner and turns its answer into a response with cookies. handle
 * wraps both stages in Work that shares one Pending, so a quick path that admitted on the I/O
 * thread leaves its outcome for respond instead of admitting twice. finish stamps CORS headers,
 * the request id and Date on every response except the foreign-origin refusal.
 */
#include "api/graphql_endpoint.h"

#include "http/request_json.h"
#include "http/request_parts.h"
#include "util/random_ids.h"
#include "util/text.h"
#include "text/unicode_text.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

// 30 days is 2,592,000 seconds; the device cookie's five years ignore leap days.
constexpr long kSessionCookieSeconds = 30L * 24 * 3600;
constexpr long kDeviceCookieSeconds = 5L * 365 * 24 * 3600;

HttpResponse jsonResponse(const HttpRequest& request, http::status status, std::string body) {
  HttpResponse response(status, request.version());
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

HttpResponse jsonResponse(const HttpRequest& request, http::status status, const json& body) {
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD instead of making dump
  // throw.
  return jsonResponse(request, status, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

// HTTP's date of `at`, formatted once a second per thread.
const std::string& dateText(Millis at) {
  thread_local Millis second = 0;
  thread_local std::string text;
  // Floors toward minus infinity: at = -1 gives (-1 - 999) / 1000 = -1, not 0, so an instant just
  // before zero never shares second 0's cached text.
  const Millis atSecond = at >= 0 ? at / 1000 : (at - 999) / 1000;
  // The empty check matters on a thread's first call: `second` starts at 0, so an `at` in 0..999
  // would otherwise return the empty string.
  if (text.empty() || atSecond != second) {
    second = atSecond;
    text = httpDate(at);
  }
  return text;
}

// Builds {"errors":[{"message", "extensions":{"code", "reason"?}}]}, leaving out "reason" when
// none is given.
json refusalBody(std::string_view code, std::string_view message, std::string_view reason = {}) {
  json extensions = {{"code", code}};
  if (!reason.empty()) extensions["reason"] = reason;
  return {{"errors", json::array({{{"message", message}, {"extensions", extensions}}})}};
}

}  // namespace

// A request past the transport's checks, with what its run and its answer need.
struct GraphqlEndpoint::Exchange {
  HttpRequest request;
  RequestJson parsed;
  std::map<std::string, std::string> corsHeaders;
  std::string requestId;
  RequestContext ctx;
  std::optional<std::string> newDeviceKey;

  // Dereferences without checking, because admit only builds an Exchange once "query" is present
  // and is a string.
  const std::string& query() const { return parsed.value.find("query")->get_ref<const std::string&>(); }
};

// A request on its way: what it came with, and once the transport's checks ran, their outcome.
struct GraphqlEndpoint::Pending {
  HttpRequest request;
  Peer peer;
  // Stays empty until admit runs, either in the quick closure or in respond; afterwards it holds
  // either a refusal or a runnable exchange.
  std::optional<std::variant<HttpResponse, std::unique_ptr<Exchange>>> admitted;
};

Reply GraphqlEndpoint::handle(HttpRequest&& request, const Peer& peer) {
  // Measured before the request is moved into the Pending.
  const bool small = request.body().size() <= kQuickBodyBytes;
  // Shared because both closures hold the same Pending, and the full work may run later on another
  // thread.
  auto pending = std::make_shared<Pending>(Pending{std::move(request), peer, std::nullopt});
  Work work{[this, pending] { return respond(*pending); }, nullptr};
  // Only a small body is read to tell: a large one would hold up the I/O thread meanwhile. A
  // refusal is quick to send.
  if (small) {
    work.quick = [this, pending] {
      pending->admitted = admit(std::move(pending->request), pending->peer);
      auto* exchange = std::get_if<std::unique_ptr<Exchange>>(&*pending->admitted);
      // Quick when refused or when the prepared document is quick. Otherwise the full work runs
      // later, finds `admitted` already set and skips admit.
      return exchange == nullptr || runner_.isQuick((*exchange)->query());
    };
  }
  return work;
}

HttpResponse GraphqlEndpoint::respond(Pending& pending) {
  // Admits only when the quick closure never ran, so the request is moved out exactly once.
  if (!pending.admitted) pending.admitted = admit(std::move(pending.request), pending.peer);
  if (auto* refused = std::get_if<HttpResponse>(&*pending.admitted)) return std::move(*refused);
  return run(*std::get<std::unique_ptr<Exchange>>(*pending.admitted));
}

HttpResponse GraphqlEndpoint::finish(HttpResponse response, const std::map<std::string, std::string>& corsHeaders,
                                     const std::string& requestId) const {
  for (const auto& [name, value] : corsHeaders) response.set(name, value);
  // A preflight passes an empty id, so its response has no X-Request-ID header.
  if (!requestId.empty()) response.set("X-Request-ID", requestId);
  // The server's clock (which --now may have fixed): countdowns run on it, not the device's.
  response.set(http::field::date, dateText(clock_.now()));
  return response;
}

std::variant<HttpResponse, std::unique_ptr<GraphqlEndpoint::Exchange>> GraphqlEndpoint::admit(HttpRequest&& request,
                                                                                            const Peer& peer) {
  // Headers are read in place: most requests carry the same few, and copying each is waste.
  const std::string_view origin = headerViewOf(request, "Origin");
  const bool preflight = request.method() == http::verb::options;
  auto corsHeaders = cors_.headersFor(origin, preflight);

  if (preflight) {
    // 204 when the policy allowed the origin, 403 otherwise; a preflight never reaches the body
    // checks.
    HttpResponse response(corsHeaders.empty() ? http::status::forbidden : http::status::no_content, request.version());
    return finish(std::move(response), corsHeaders, {});
  }
  // A browser page of a foreign origin never reaches the resolvers.
  if (!origin.empty() && corsHeaders.empty()) {
    return jsonResponse(request, http::status::forbidden, refusalBody("FORBIDDEN", "origin not allowed"));
  }

  const std::string_view sentId = headerViewOf(request, "X-Request-ID");
  // A valid id sent by the client is echoed back; otherwise a fresh one is made so every later
  // response carries one.
  std::string requestId = isValidRequestId(sentId) ? std::string(sentId) : newRequestId();
  const auto refuse = [&](HttpResponse response) { return finish(std::move(response), corsHeaders, requestId); };

  if (request.method() != http::verb::post) {
    auto response = jsonResponse(request, http::status::method_not_allowed, refusalBody("BAD_REQUEST", "use POST"));
    response.set(http::field::allow, "POST, OPTIONS");
    return refuse(std::move(response));
  }
  if (headerViewOf(request, "X-Requested-With") != kRequestedWithValue) {
    return refuse(jsonResponse(request, http::status::bad_request,
                               refusalBody("BAD_REQUEST", "missing X-Requested-With", "REQUESTED_WITH_MISSING")));
  }
  constexpr std::string_view kJsonType = "application/json";
  // Only the prefix is compared, case-insensitively, so "Application/JSON; charset=utf-8" passes.
  if (!boost::beast::iequals(headerViewOf(request, "Content-Type").substr(0, kJsonType.size()), kJsonType)) {
    return refuse(jsonResponse(request, http::status::unsupported_media_type,
                               refusalBody("BAD_REQUEST", "expected application/json")));
  }
  RequestJson parsed = parseRequestJson(request.body());
  // Checked before the discarded test, so an over-nested body gets its own reason instead of
  // "malformed JSON".
  if (parsed.tooDeep) {
    return refuse(jsonResponse(request, http::status::bad_request,
                               refusalBody("BAD_REQUEST", "JSON nested more than " + std::to_string(kMaxRequestJsonNesting) +
                                                              " levels deep", "JSON_TOO_DEEP")));
  }
  // Read in place from here on: request values are never copied.
  const json& payload = parsed.value;
  if (payload.is_discarded() || !payload.is_object()) {
    return refuse(jsonResponse(request, http::status::bad_request, refusalBody("BAD_REQUEST", "malformed JSON body")));
  }
  const auto query = payload.find("query");
  const auto operationName = payload.find("operationName");
  const auto variables = payload.find("variables");
  // operationName and variables may be missing or null; any other non-string or non-object value
  // is refused.
  if (query == payload.end() || !query->is_string() ||
      (operationName != payload.end() && !operationName->is_string() && !operationName->is_null()) ||
      (variables != payload.end() && !variables->is_object() && !variables->is_null())) {
    return refuse(jsonResponse(request, http::status::bad_request,
                               refusalBody("BAD_REQUEST", "expected {query, operationName, variables}")));
  }

  RequestContext ctx{db_, signIn_, joinLinks_, clock_};
  ctx.clientAddress = peer.address;
  ctx.announce = announce_;
  ctx.uploads = uploads_;
  ctx.room = room_;
  ctx.media = media_;
  ctx.collab = collab_;
  std::optional<std::string> newDeviceKey;
  // The student endpoint always uses the Student surface and the bearer path below, whatever
  // surface header is sent.
  if (students_) ctx.surface = Surface::Student;
  if (!students_ && boost::beast::iequals(headerViewOf(request, "X-Norvanta-Surface"), "classroom")) {
    const auto cookies = parseCookies(headerViewOf(request, "Cookie"));
    ctx.surface = Surface::Browser;
    if (const auto it = cookies.find(std::string(kSessionCookie)); it != cookies.end() && !it->second.empty()) {
      ctx.tokenHash = sha256Hex(it->second);
    }
    auto device = cookies.find(std::string(kDeviceCookie));
    if (device != cookies.end() && isValidDeviceKey(device->second)) {
      ctx.deviceKey = device->second;
    } else {
      // With no valid device cookie, a key is minted, used for this request and sent back as a
      // cookie by run.
      newDeviceKey = newSecretToken();
      ctx.deviceKey = *newDeviceKey;
    }
    // Trimmed and lowercased, so " Oak " and "oak" name the same school; an empty header leaves
    // hostSchool unset.
    const std::string school = text::asciiLower(trim(headerViewOf(request, "X-Norvanta-School")));
    if (!school.empty()) ctx.hostSchool = school;
  } else {
    // The desktop's and the student app's bearer token: which of the two the endpoint decides.
    if (auto token = bearerTokenOf(headerViewOf(request, "Authorization"))) ctx.tokenHash = sha256Hex(*token);
    const std::string_view deviceKey = headerViewOf(request, "X-Norvanta-Device");
    if (isValidDeviceKey(deviceKey)) ctx.deviceKey = std::string(deviceKey);
  }
  return std::unique_ptr<Exchange>(new Exchange{std::move(request), std::move(parsed), std::move(corsHeaders),
                                                std::move(requestId), std::move(ctx), std::move(newDeviceKey)});
}

HttpResponse GraphqlEndpoint::run(Exchange& exchange) {
  const json& payload = exchange.parsed.value;
  const auto operationName = payload.find("operationName");
  const auto variables = payload.find("variables");
  // Static, so the reference stays valid; a missing or null "variables" runs as {}.
  static const json kNoVariables = json::object();
  const json& variablesObject = variables != payload.end() && variables->is_object() ? *variables : kNoVariables;
  RequestContext& ctx = exchange.ctx;
  auto answer = runner_.run(exchange.query(),
                                  operationName != payload.end() && operationName->is_string()
                                      ? std::optional<std::string>(operationName->get<std::string>())
                                      : std::nullopt,
                                  variablesObject, ctx);

  // Only a request-level error gives 400; resolver errors inside a body still answer 200.
  auto response = jsonResponse(exchange.request, answer.requestError ? http::status::bad_request : http::status::ok,
                               std::move(answer.body));
  if (exchange.newDeviceKey) {
    // insert rather than set, so the device and session Set-Cookie headers can both be sent.
    response.insert(http::field::set_cookie, cookieHeader(kDeviceCookie, *exchange.newDeviceKey, kDeviceCookieSeconds));
  }
  // A new session cookie takes precedence over clearing. Clearing sends an empty value with a
  // lifetime of 0.
  if (ctx.newSessionCookie) {
    response.insert(http::field::set_cookie, cookieHeader(kSessionCookie, *ctx.newSessionCookie, kSessionCookieSeconds));
  } else if (ctx.clearSessionCookie) {
    response.insert(http::field::set_cookie, cookieHeader(kSessionCookie, "", 0));
  }
  return finish(std::move(response), exchange.corsHeaders, exchange.requestId);
}

}  // namespace norvanta::server
