/*
 * Issues, checks and serves board images through URLs signed with an HMAC-SHA256 key that is read
 * from server_settings, or generated there, when BoardUploads is built. create records a
 * board_assets row and returns a PUT URL; handle passes the PUT to answer, which stores the bytes
 * under the asset id in dir_ and stamps uploaded_at. complete then checks the stored bytes against
 * the announced type, stamps completed_at and returns a GET URL, and answer serves GET and HEAD
 * only for completed assets. The asset row carries the state that links these steps, so they must
 * run in that order.
 */
#include "board_store/board_uploads.h"

#include <sodium.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "board_store/board_store.h"
#include "http/request_parts.h"
#include "util/random_ids.h"

namespace norvanta::server {

namespace {

// Name of the server_settings row that holds the key as hex.
constexpr const char* kKeySetting = "upload_signing_key";

// sodium_bin2hex writes a terminating NUL, so the buffer needs 2*size+1 bytes and pop_back drops
// the NUL: a 32-byte MAC gives 64 hex characters.
std::string hexOf(const unsigned char* data, size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

// The signing key: made once, on the first start, and kept.
std::string signingKey(Database& db) {
  // A stored key is used only when its hex decodes to exactly KEYBYTES bytes; a missing row or a
  // bad length falls through to a new key that replaces the row, after which no URL signed under
  // the earlier key verifies.
  auto row = db.prepare("SELECT value FROM server_settings WHERE name = ?1");
  row.bind(1, std::string(kKeySetting));
  if (row.step()) {
    std::string key(crypto_auth_hmacsha256_KEYBYTES, '\0');
    size_t length = 0;
    const std::string hex = row.text(0);
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex.data(), hex.size(), nullptr, &length,
                       nullptr) == 0 &&
        length == key.size()) {
      return key;
    }
  }
  row.reset();
  std::string key(crypto_auth_hmacsha256_KEYBYTES, '\0');
  crypto_auth_hmacsha256_keygen(reinterpret_cast<unsigned char*>(key.data()));
  db.prepare("INSERT OR REPLACE INTO server_settings (name, value) VALUES (?1, ?2)")
      .bindAll({std::string(kKeySetting), hexOf(reinterpret_cast<const unsigned char*>(key.data()), key.size())})
      .run();
  return key;
}

// One board_assets row; uploaded and completed record whether uploaded_at and completed_at are
// set.
struct Asset {
  std::string boardId, accountId, mime;
  int64_t bytes = 0;
  bool uploaded = false, completed = false;
};

std::optional<Asset> assetOf(const Database& db, const std::string& id) {
  auto row = db.prepare(
      "SELECT board_id, account_id, mime, bytes, uploaded_at IS NOT NULL, completed_at IS NOT NULL FROM board_assets "
      "WHERE id = ?1");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  // Columns 4 and 5 are the IS NOT NULL tests, read back as 0 or 1.
  return Asset{row.text(0), row.text(1), row.text(2), row.integer(3), row.integer(4) != 0, row.integer(5) != 0};
}

// Nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

// Only the leading signature bytes are checked. The strings returned are the same mime values
// create accepts, so complete can compare them directly.
std::optional<std::string> imageTypeOf(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  return std::nullopt;
}

// key_ is set in the initializer list, so building the object may write a new key to the database
// before the directory is created.
BoardUploads::BoardUploads(Database& db, const Clock& clock, std::filesystem::path dir, CorsPolicy cors)
    : db_(db), clock_(clock), dir_(std::move(dir)), cors_(std::move(cors)), key_(signingKey(db)) {
  createPrivateDirectory(dir_);
}

// The signed message joins method, upload path, expiry and type with newlines, e.g. "PUT",
// "/edu/uploads/<id>", "<exp>", "image/png". A GET signs an empty type, and the method line
// differs, so a PUT signature never passes as a GET one.
std::string BoardUploads::sign(std::string_view method, const std::string& assetId, int64_t expires,
                               std::string_view type) const {
  const std::string message = std::string(method) + "\n" + std::string(kUploadPrefix) + assetId + "\n" +
                              std::to_string(expires) + "\n" + std::string(type);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(key_.data()));
  return hexOf(mac, sizeof mac);
}

// The expiry must parse as a whole integer with nothing after it ("123x" fails) and must not be
// before the clock's now. The expected signature is then recomputed; the length test comes first
// because sodium_memcmp compares a fixed length in constant time.
bool BoardUploads::verify(std::string_view method, const std::string& assetId, std::string_view expires,
                          std::string_view type, std::string_view signature) const {
  int64_t at = 0;
  const auto [end, ec] = std::from_chars(expires.data(), expires.data() + expires.size(), at);
  if (ec != std::errc() || end != expires.data() + expires.size() || at < clock_.now()) return false;
  const std::string expected = sign(method, assetId, at, type);
  return signature.size() == expected.size() && sodium_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

// Until setPublicBase is called publicBase_ is empty and the URL is a bare path. The type is not
// in the URL: answer takes it from the asset row for a PUT and uses "" for a GET.
std::string BoardUploads::signedUrl(std::string_view method, const std::string& assetId, int64_t expires,
                                    std::string_view type) const {
  return publicBase_ + std::string(kUploadPrefix) + assetId + "?exp=" + std::to_string(expires) +
         "&sig=" + sign(method, assetId, expires, type);
}

// Checks in order: the board exists and the login has a role on it (both fail as NOT_FOUND), the
// board is not closed, the type is PNG or JPEG, and bytes is 1 to BOARD_IMAGE_MAX_BYTES.
std::variant<UploadTicket, UploadRefusal> BoardUploads::create(const SessionInfo& login, const std::string& boardId,
                                                               const std::string& mime, int64_t bytes) {
  const auto board = loadBoard(db_, boardId, clock_.now());
  if (!board || !boardRoleOf(db_, login, *board)) return UploadRefusal{"NOT_FOUND", "Không tìm thấy bảng."};
  if (board->closedAt) return UploadRefusal{"BOARD_CLOSED", "Buổi học đã kết thúc, bảng chỉ còn để xem."};
  if (mime != "image/png" && mime != "image/jpeg") {
    return UploadRefusal{"BAD_TYPE", "Chỉ chèn được ảnh PNG hoặc JPEG."};
  }
  if (bytes <= 0 || bytes > BOARD_IMAGE_MAX_BYTES) return UploadRefusal{"TOO_LARGE", "Ảnh lớn quá 10 MB."};
  const Millis now = clock_.now();
  // The row exists before the URL is handed out, because answer reads the announced mime and size
  // from it. The PUT URL expires UPLOAD_URL_VALID_MS after now, and the header list tells the
  // client to send the same Content-Type that was signed.
  const std::string assetId = newUuidV7(now);
  db_.prepare("INSERT INTO board_assets (id, board_id, account_id, mime, bytes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bindAll({assetId, boardId, login.accountId, mime, bytes, int64_t{now}})
      .run();
  return UploadTicket{assetId, signedUrl("PUT", assetId, now + UPLOAD_URL_VALID_MS, mime), {"Content-Type: " + mime}};
}

// Only the uploading account may complete, and only while its login still has a role on the
// asset's board.
std::variant<std::string, UploadRefusal> BoardUploads::complete(const SessionInfo& login, const std::string& assetId) {
  const auto asset = assetOf(db_, assetId);
  // The uploader's own image, on a board this login may still reach (a join link's login
  // reaches only its class session's boards).
  const auto board = asset ? loadBoard(db_, asset->boardId, clock_.now()) : std::nullopt;
  if (!asset || asset->accountId != login.accountId || !board || !boardRoleOf(db_, login, *board)) {
    return UploadRefusal{"NOT_FOUND", "Không tìm thấy ảnh."};
  }
  // The file is read only once uploaded_at is set; a missing file also counts as NOT_UPLOADED.
  const auto bytes = asset->uploaded ? readFile(dir_ / assetId) : std::nullopt;
  if (!bytes) return UploadRefusal{"NOT_UPLOADED", "Ảnh chưa tải lên xong."};
  // A nullopt type never equals the mime, so bytes that are neither PNG nor JPEG fail, as do PNG
  // bytes announced as JPEG.
  if (imageTypeOf(*bytes) != asset->mime) return UploadRefusal{"BAD_TYPE", "Tệp này không phải ảnh PNG hoặc JPEG."};
  // completed_at is stamped once; later calls still get a fresh view URL. Once it is set, answer
  // refuses any further PUT.
  if (!asset->completed) {
    db_.prepare("UPDATE board_assets SET completed_at = ?2 WHERE id = ?1").bindAll({assetId, int64_t{clock_.now()}}).run();
  }
  return signedUrl("GET", assetId, clock_.now() + VIEW_URL_VALID_MS, "");
}

HttpResponse BoardUploads::handle(const HttpRequest& request) {
  // The interface of the desktop host uploads from its own origin: the signed URL is the
  // credential, so the school's own origins may send and read.
  const bool preflight = request.method() == http::verb::options;
  // The credentials header is dropped: the signature in the URL authorizes the request, not
  // cookies.
  auto cors = cors_.headersFor(headerOf(request, "Origin"), preflight);
  cors.erase("Access-Control-Allow-Credentials");
  if (preflight) {
    cors["Access-Control-Allow-Methods"] = "PUT, GET, OPTIONS";
    cors["Access-Control-Allow-Headers"] = "Content-Type";
  }
  // A preflight gets 403 when the policy gives no headers for this origin and 204 otherwise; other
  // requests get answer's response with the same CORS headers added.
  auto response = preflight ? HttpResponse(cors.empty() ? http::status::forbidden : http::status::no_content, request.version())
                            : answer(request);
  for (const auto& [name, value] : cors) response.set(name, value);
  return response;
}

HttpResponse BoardUploads::answer(const HttpRequest& request) {
  const std::string_view target = request.target();
  // The asset id is the text between the prefix and '?': "/edu/uploads/abc?exp=1&sig=ff" gives
  // "abc".
  const std::string assetId(target.substr(kUploadPrefix.size(), target.find('?') - kUploadPrefix.size()));
  const auto asset = assetOf(db_, assetId);
  // A missing exp or sig becomes empty, and verify rejects an empty expiry.
  const std::string expires = queryParamOf(target, "exp").value_or("");
  const std::string signature = queryParamOf(target, "sig").value_or("");

  if (request.method() == http::verb::put) {
    const std::string type = headerOf(request, "Content-Type");
    // The signature is checked against the mime stored at create, so the PUT must carry the type
    // that was signed.
    if (!asset || !verify("PUT", assetId, expires, asset->mime, signature)) {
      return textResponse(request, http::status::forbidden, "bad or expired signature\n");
    }
    if (type != asset->mime) return textResponse(request, http::status::bad_request, "Content-Type must be " + asset->mime + "\n");
    if (asset->completed) return textResponse(request, http::status::conflict, "already completed\n");
    // A body larger than announced is refused; a smaller one is accepted.
    if (static_cast<int64_t>(request.body().size()) > asset->bytes) {
      return textResponse(request, http::status::payload_too_large, "larger than announced\n");
    }
    // Writing to a .part file and renaming it means dir_/assetId only ever holds a finished write;
    // trunc discards a partial earlier attempt.
    const auto part = dir_ / (assetId + ".part");
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out.write(request.body().data(), static_cast<std::streamsize>(request.body().size()));
      if (!out) return textResponse(request, http::status::internal_server_error, "cannot store\n");
    }
    // The rename replaces an earlier upload, so the image can be PUT again until it is completed.
    std::filesystem::rename(part, dir_ / assetId);
    db_.prepare("UPDATE board_assets SET uploaded_at = ?2 WHERE id = ?1").bindAll({assetId, int64_t{clock_.now()}}).run();
    return textResponse(request, http::status::ok, "");
  }
  if (request.method() == http::verb::get || request.method() == http::verb::head) {
    if (!asset || !asset->completed || !verify("GET", assetId, expires, "", signature)) {
      return textResponse(request, http::status::not_found, "not found\n");
    }
    const auto bytes = readFile(dir_ / assetId);
    if (!bytes) return textResponse(request, http::status::not_found, "not found\n");
    HttpResponse response(http::status::ok, request.version());
    response.set(http::field::content_type, asset->mime);
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::cache_control, "private, max-age=3600");
    // HEAD gets the same headers with an empty body.
    response.body() = request.method() == http::verb::head ? std::string() : *bytes;
    return response;
  }
  auto response = textResponse(request, http::status::method_not_allowed, "use PUT or GET\n");
  response.set(http::field::allow, "PUT, GET");
  return response;
}

}  // namespace norvanta::server
