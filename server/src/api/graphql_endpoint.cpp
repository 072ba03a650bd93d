#include "api/graphql_endpoint.h"

#include "http/request_json.h"
#include "http/request_parts.h"
#include "util/random_ids.h"
#include "util/text.h"
#include "text/unicode_text.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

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
  return jsonResponse(request, status, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

json refusalBody(std::string_view code, std::string_view message, std::string_view reason = {}) {
  json extensions = {{"code", code}};
  if (!reason.empty()) extensions["reason"] = reason;
  return {{"errors", json::array({{{"message", message}, {"extensions", extensions}}})}};
}

}  // namespace

HttpResponse GraphqlEndpoint::handle(const HttpRequest& request, const Peer& peer) {
  const std::string origin = headerOf(request, "Origin");
  const bool preflight = request.method() == http::verb::options;
  const auto corsHeaders = cors_.headersFor(origin, preflight);
  const auto finish = [&](HttpResponse response, const std::string& requestId) {
    for (const auto& [name, value] : corsHeaders) response.set(name, value);
    if (!requestId.empty()) response.set("X-Request-ID", requestId);
    // The server's clock (which --now may have fixed): countdowns run on it, not the device's.
    response.set(http::field::date, httpDate(clock_.now()));
    return response;
  };

  if (preflight) {
    HttpResponse response(corsHeaders.empty() ? http::status::forbidden : http::status::no_content, request.version());
    return finish(std::move(response), {});
  }
  // A browser page of a foreign origin never reaches the resolvers.
  if (!origin.empty() && corsHeaders.empty()) {
    return jsonResponse(request, http::status::forbidden, refusalBody("FORBIDDEN", "origin not allowed"));
  }

  const std::string sentId = headerOf(request, "X-Request-ID");
  const std::string requestId = isValidRequestId(sentId) ? sentId : newRequestId();

  if (request.method() != http::verb::post) {
    auto response = jsonResponse(request, http::status::method_not_allowed, refusalBody("BAD_REQUEST", "use POST"));
    response.set(http::field::allow, "POST, OPTIONS");
    return finish(std::move(response), requestId);
  }
  if (headerOf(request, "X-Requested-With") != kRequestedWithValue) {
    return finish(jsonResponse(request, http::status::bad_request,
                               refusalBody("BAD_REQUEST", "missing X-Requested-With", "REQUESTED_WITH_MISSING")),
                  requestId);
  }
  if (!text::asciiLower(headerOf(request, "Content-Type")).starts_with("application/json")) {
    return finish(jsonResponse(request, http::status::unsupported_media_type,
                               refusalBody("BAD_REQUEST", "expected application/json")),
                  requestId);
  }
  const RequestJson parsed = parseRequestJson(request.body());
  if (parsed.tooDeep) {
    return finish(jsonResponse(request, http::status::bad_request,
                               refusalBody("BAD_REQUEST", "JSON nested more than " + std::to_string(kMaxRequestJsonNesting) +
                                                              " levels deep", "JSON_TOO_DEEP")),
                  requestId);
  }
  // Read in place from here on: request values are never copied.
  const json& payload = parsed.value;
  if (payload.is_discarded() || !payload.is_object()) {
    return finish(jsonResponse(request, http::status::bad_request, refusalBody("BAD_REQUEST", "malformed JSON body")),
                  requestId);
  }
  const auto query = payload.find("query");
  const auto operationName = payload.find("operationName");
  const auto variables = payload.find("variables");
  if (query == payload.end() || !query->is_string() ||
      (operationName != payload.end() && !operationName->is_string() && !operationName->is_null()) ||
      (variables != payload.end() && !variables->is_object() && !variables->is_null())) {
    return finish(jsonResponse(request, http::status::bad_request,
                               refusalBody("BAD_REQUEST", "expected {query, operationName, variables}")),
                  requestId);
  }

  RequestContext ctx{db_, signIn_, joinLinks_, clock_};
  ctx.clientAddress = peer.address;
  ctx.announce = announce_;
  ctx.uploads = uploads_;
  ctx.room = room_;
  const auto cookies = parseCookies(headerOf(request, "Cookie"));
  std::optional<std::string> newDeviceKey;
  if (students_) ctx.surface = Surface::Student;
  if (!students_ && text::asciiLower(headerOf(request, "X-Norvanta-Surface")) == "classroom") {
    ctx.surface = Surface::Browser;
    if (const auto it = cookies.find(std::string(kSessionCookie)); it != cookies.end() && !it->second.empty()) {
      ctx.tokenHash = sha256Hex(it->second);
    }
    auto device = cookies.find(std::string(kDeviceCookie));
    if (device != cookies.end() && isValidDeviceKey(device->second)) {
      ctx.deviceKeyHash = sha256Hex(device->second);
    } else {
      newDeviceKey = newSecretToken();
      ctx.deviceKeyHash = sha256Hex(*newDeviceKey);
    }
    const std::string school = text::asciiLower(trim(headerOf(request, "X-Norvanta-School")));
    if (!school.empty()) ctx.hostSchool = school;
  } else {
    // The desktop's and the student app's bearer token: which of the two the endpoint decides.
    if (auto token = bearerTokenOf(headerOf(request, "Authorization"))) ctx.tokenHash = sha256Hex(*token);
    const std::string deviceKey = headerOf(request, "X-Norvanta-Device");
    if (isValidDeviceKey(deviceKey)) ctx.deviceKeyHash = sha256Hex(deviceKey);
  }

  static const json kNoVariables = json::object();
  const json& variablesObject = variables != payload.end() && variables->is_object() ? *variables : kNoVariables;
  const auto answer = runner_.run(query->get_ref<const std::string&>(),
                                  operationName != payload.end() && operationName->is_string()
                                      ? std::optional<std::string>(operationName->get<std::string>())
                                      : std::nullopt,
                                  variablesObject, ctx);

  auto response = jsonResponse(request, answer.requestError ? http::status::bad_request : http::status::ok, answer.body);
  if (newDeviceKey) response.insert(http::field::set_cookie, cookieHeader(kDeviceCookie, *newDeviceKey, kDeviceCookieSeconds));
  if (ctx.newSessionCookie) {
    response.insert(http::field::set_cookie, cookieHeader(kSessionCookie, *ctx.newSessionCookie, kSessionCookieSeconds));
  } else if (ctx.clearSessionCookie) {
    response.insert(http::field::set_cookie, cookieHeader(kSessionCookie, "", 0));
  }
  return finish(std::move(response), requestId);
}

}  // namespace norvanta::server
