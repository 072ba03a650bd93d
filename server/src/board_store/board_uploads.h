#pragma once
// Board images uploaded straight to the school server with signed URLs: a PUT URL with the
// header lines it requires, a completion that checks the file really is a PNG or JPEG, and a
// signed GET URL to view it. URLs carry an expiry and an HMAC-SHA256 over method, asset,
// expiry (and the content type of a PUT) under a key generated at first start and kept in the
// server's settings.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "auth/sign_in_service.h"
#include "http/http_types.h"
#include "http/transport_rules.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

inline constexpr std::string_view kUploadPrefix = "/edu/uploads/";
inline constexpr int64_t BOARD_IMAGE_MAX_BYTES = 10 * 1024 * 1024;
inline constexpr Millis UPLOAD_URL_VALID_MS = 15 * 60 * 1000;
inline constexpr Millis VIEW_URL_VALID_MS = 12 * 60 * 60 * 1000;

struct UploadTicket {
  std::string assetId;
  std::string putUrl;
  std::vector<std::string> putHeaders;  // "Name: value"
};

// Why an upload request was refused: a code for the client and a sentence for the user.
struct UploadRefusal {
  std::string code;
  std::string message;
};

// The kind of image the bytes start with ("image/png", "image/jpeg"), or nothing.
std::optional<std::string> imageTypeOf(std::string_view bytes);

class BoardUploads {
 public:
  BoardUploads(Database& db, const Clock& clock, std::filesystem::path dir, CorsPolicy cors);

  // Where URLs point: scheme, host and port of this server ("http://127.0.0.1:58081").
  void setPublicBase(std::string base) { publicBase_ = std::move(base); }

  std::variant<UploadTicket, UploadRefusal> create(const SessionInfo& login, const std::string& boardId,
                                                   const std::string& mime, int64_t bytes);
  // Checks the stored file and answers a signed view URL.
  std::variant<std::string, UploadRefusal> complete(const SessionInfo& login, const std::string& assetId);

  // PUT and GET on /edu/uploads/{assetId}?exp=&sig=.
  HttpResponse handle(const HttpRequest& request);

 private:
  HttpResponse answer(const HttpRequest& request);
  std::string sign(std::string_view method, const std::string& assetId, int64_t expires, std::string_view type) const;
  bool verify(std::string_view method, const std::string& assetId, std::string_view expires, std::string_view type,
              std::string_view signature) const;
  std::string signedUrl(std::string_view method, const std::string& assetId, int64_t expires, std::string_view type) const;

  Database& db_;
  const Clock& clock_;
  std::filesystem::path dir_;
  CorsPolicy cors_;
  std::string key_;  // 32 bytes
  std::string publicBase_;
};

}  // namespace norvanta::server
