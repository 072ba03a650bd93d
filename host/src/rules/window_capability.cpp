/*
 * Decides which window labels may call the host, and turns a requested label into one made only of
 * ASCII letters, digits and "-".
 */
#include "rules/window_capability.h"

#include "rules/app_config.h"
#include "text/unicode_text.h"

namespace norvanta::host {

bool windowMayCallHost(std::string_view label) {
  return label == config::kMainWindowLabel || label.starts_with("groups-");
}

std::string sanitizeWindowLabel(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  // The label is replaced per code point, not per byte: "lớp 1" becomes "l-p-1". Each malformed
  // byte decodes to U+FFFD and becomes its own "-".
  for (char32_t c : text::decodeUtf8(label)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(keep ? static_cast<char>(c) : '-');
  }
  return out;
}

}  // namespace norvanta::host
