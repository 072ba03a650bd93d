/*
 * Validates a release manifest given as JSON text and reduces it to one of three verdicts.
 * evaluateManifest parses without exceptions and requires a strict semantic version. It checks the
 * optional pub_date with isRfc3339 and compares the offered version with the running one. It then
 * takes the first matching platform entry and checks its url with isHttpsUrl before filling a
 * Release.
 */
#include "capnhat/rules/release_manifest.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "capnhat/rules/semantic_version.h"

namespace norvanta::host::capnhat {

namespace {

using nlohmann::json;

// Reads exactly count decimal digits starting at at into value; it is false when the text is too
// short or a character is not a digit.
bool digitsAt(std::string_view s, size_t at, size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int daysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The Gregorian leap rule: 2024 and 2000 are leap years, but 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool isRfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The size check of at least 20 keeps the fixed indexes up to 19 inside the text; the shortest
  // form is "2026-12-13T15:16:02Z".
  if (!digitsAt(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digitsAt(s, 5, 2, month) || s[7] != '-' ||
      !digitsAt(s, 8, 2, day)) {
    return false;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digitsAt(s, 11, 2, hour) || s[13] != ':' || !digitsAt(s, 14, 2, minute) || s[16] != ':' ||
      !digitsAt(s, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return false;
  // A second value of 60 allows a leap second.
  if (hour > 23 || minute > 59 || second > 60) return false;
  size_t at = 19;
  if (s[at] == '.') {
    const size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at >= s.size()) return false;
  if ((s[at] == 'Z' || s[at] == 'z') && at + 1 == s.size()) return true;
  int offsetHour, offsetMinute;
  // A numeric offset must be exactly "+hh:mm" and must end the text, as in ".5+07:00" after the
  // seconds.
  return (s[at] == '+' || s[at] == '-') && at + 6 == s.size() && digitsAt(s, at + 1, 2, offsetHour) &&
         s[at + 3] == ':' && digitsAt(s, at + 4, 2, offsetMinute) && offsetHour <= 23 && offsetMinute <= 59;
}

bool isHttpsUrl(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  const char first = url[kScheme.size()];
  if (first == '/' || first == '?' || first == '#' || first == '@') return false;
  for (char c : url) {
    // Any control character, space or DEL anywhere in the URL rejects it.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

ManifestVerdict evaluateManifest(std::string_view text, std::string_view currentVersion,
                                 std::span<const std::string_view> platformKeys) {
  // Parses with exceptions off, so invalid JSON comes back as a discarded value.
  const json manifest = json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return ManifestError{"the manifest is not a JSON object"};

  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return ManifestError{"the manifest has no version"};
  const std::string versionText = version->get<std::string>();
  const auto offered = parseSemanticVersion(versionText);
  if (!offered) return ManifestError{"the manifest version is not a semantic version: " + versionText};
  const auto running = parseSemanticVersion(currentVersion);
  if (!running) return ManifestError{"the running version is not a semantic version: " + std::string(currentVersion)};

  std::optional<std::string> pubDate;
  // pub_date is checked even when no update follows, so a malformed date is an error rather than
  // NoUpdate.
  if (const auto date = manifest.find("pub_date"); date != manifest.end() && !date->is_null()) {
    if (!date->is_string() || !isRfc3339(date->get<std::string>())) {
      return ManifestError{"the manifest pub_date is not an RFC 3339 time"};
    }
    pubDate = date->get<std::string>();
  }

  // An offered version equal to or older than the running one is no update; the platforms object
  // is only required after this point.
  if (compareVersions(*offered, *running) <= 0) return NoUpdate{};

  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return ManifestError{"the manifest has no platforms object"};
  const json* entry = nullptr;
  // The first key in platformKeys that the object holds wins, while the error message names only
  // the first key.
  for (auto key : platformKeys) {
    if (const auto it = platforms->find(std::string(key)); it != platforms->end()) {
      entry = &*it;
      break;
    }
  }
  if (entry == nullptr) {
    return ManifestError{"the platform " + std::string(platformKeys.empty() ? "" : platformKeys.front()) +
                         " was not found in the manifest platforms object"};
  }
  if (!entry->is_object()) return ManifestError{"the platform entry is not an object"};
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string()) return ManifestError{"the platform entry has no url"};
  if (signature == entry->end() || !signature->is_string()) return ManifestError{"the platform entry has no signature"};
  if (!isHttpsUrl(url->get<std::string>())) return ManifestError{"the package url is not https"};

  Release release;
  release.version = versionText;
  if (const auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) {
    release.notes = notes->get<std::string>();
  }
  release.pubDate = pubDate;
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  const auto force = manifest.find("force_update");
  // Only a JSON true counts; a missing, non-boolean or false value leaves forceUpdate false.
  release.forceUpdate = force != manifest.end() && force->is_boolean() && force->get<bool>();
  return release;
}

}  // namespace norvanta::host::capnhat
