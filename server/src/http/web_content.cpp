#include "http/web_content.h"

#include <fstream>
#include <sstream>

#include "web/content_lookup.h"
#include "web/content_policy.h"
#include "web/mime_types.h"

namespace norvanta::server {

namespace fs = std::filesystem;
using web::contentSecurityPolicy;
using web::isHtmlPath;
using web::mimeTypeOf;
using web::newNonce;
using web::prepareHtmlDocument;
using web::resolveContentPath;

WebContent::WebContent(const fs::path& root, std::string urlPrefix) : urlPrefix_(std::move(urlPrefix)) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    files_.emplace("/" + fs::relative(entry.path(), root).generic_string(), data.str());
  }
}

HttpResponse WebContent::serve(const HttpRequest& request) const {
  std::string_view target = request.target();
  target = target.substr(0, target.find_first_of("?#"));
  std::optional<std::string> key;
  if (urlPrefix_.empty()) {
    key = resolveContentPath(target, [this](std::string_view p) { return files_.contains(p); });
  } else if (target.starts_with(urlPrefix_) && files_.contains(target.substr(urlPrefix_.size()))) {
    key = std::string(target.substr(urlPrefix_.size()));
  }
  if (!key) {
    HttpResponse missing(http::status::not_found, request.version());
    missing.set(http::field::content_type, "text/plain; charset=utf-8");
    missing.body() = urlPrefix_.empty() ? "Giao diện chưa được dựng." : "Không có tệp này.";
    return missing;
  }
  HttpResponse response(http::status::ok, request.version());
  response.set(http::field::content_type, mimeTypeOf(*key));
  const std::string& body = files_.find(*key)->second;
  if (isHtmlPath(*key)) {
    const std::string nonce = newNonce();
    const std::string policy = contentSecurityPolicy(nonce);
    response.set("Content-Security-Policy", policy);
    response.set(http::field::cache_control, "no-store");
    response.body() = prepareHtmlDocument(body, nonce, policy);
  } else {
    response.set(http::field::cache_control, key->starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
    response.body() = body;
  }
  response.set("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace norvanta::server
