/*
 * Keeps JSON that nests too deeply out of the parser by scanning the text for brackets first, then
 * parses without exceptions.
 */
#include "http/request_json.h"

namespace norvanta::server {

// One pass, skipping string contents and escaped quotes. Stray closers never take the depth below
// zero, so "]]{{" reaches 2.
bool jsonNestsWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

RequestJson parseRequestJson(std::string_view text) {
  if (!jsonNestsWithin(text, kMaxRequestJsonNesting)) {
    // A discarded value with tooDeep set lets callers tell a too-deep body from a malformed one.
    return {nlohmann::json(nlohmann::json::value_t::discarded), true};
  }
  // No callback and exceptions off, so malformed text comes back as a discarded value.
  return {nlohmann::json::parse(text, nullptr, false), false};
}

}  // namespace norvanta::server
