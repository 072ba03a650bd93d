#include "board_model/code_unit_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "text/utf8.h"

namespace norvanta::collab {
namespace {

// In UTF-16 the characters U+E000…U+FFFF are single units above every surrogate, so they sort
// after all supplementary characters; elsewhere code-unit order is code-point order.
std::uint32_t rankOf(char32_t cp) {
  return (cp >= 0xE000 && cp <= 0xFFFF) ? static_cast<std::uint32_t>(cp) + 0x200000 : cp;
}

}  // namespace

bool lessByCodeUnit(std::string_view a, std::string_view b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ib == b.end()) return false;  // equal, or b is a prefix of a
  if (ia == a.end()) return true;
  const auto ca = static_cast<std::uint8_t>(*ia), cb = static_cast<std::uint8_t>(*ib);
  if (ca < 0x80 && cb < 0x80) return ca < cb;

  // The strings part inside a multi-byte character: compare from its first byte by rank.
  std::size_t start = static_cast<std::size_t>(ia - a.begin());
  while (start > 0 && text::isContinuationByte(a[start])) --start;
  const std::u32string ra = text::decodeUtf8(a.substr(start));
  const std::u32string rb = text::decodeUtf8(b.substr(start));
  const auto less = [](char32_t x, char32_t y) { return rankOf(x) < rankOf(y); };
  if (std::lexicographical_compare(ra.begin(), ra.end(), rb.begin(), rb.end(), less)) return true;
  if (std::lexicographical_compare(rb.begin(), rb.end(), ra.begin(), ra.end(), less)) return false;
  // Only ill-formed bytes (read as U+FFFD) can decode alike; keep the order strict by bytes.
  return a < b;
}

}  // namespace norvanta::collab
