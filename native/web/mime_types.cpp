/*
 * Maps a file path to a MIME type by its extension, with a linear scan of a fixed table and
 * application/octet-stream for anything not listed. Text types name charset=utf-8, while binary
 * types carry no parameter.
 */
#include "web/mime_types.h"

#include "text/unicode_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace norvanta::web {

namespace {
// The declared size of 30 must equal the number of entries: a 31st entry fails to compile, and
// fewer would leave value-initialized pairs with empty strings.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes = {{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"bcmap", "application/octet-stream"},
}};
}  // namespace

std::string_view mimeTypeOf(std::string_view path) {
  // Only the last path segment is examined, so a dot in a directory name is ignored: "/v1.2/app"
  // has no extension.
  const auto slash = path.find_last_of('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot decides, so "x.tar.gz" gives "gz" and ".hidden" gives "hidden". For "file." the
  // extension is empty and nothing matches.
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Lowercasing makes "LOGO.PNG" match "png".
  const std::string ext = text::asciiLower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace norvanta::web
