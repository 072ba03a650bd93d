/*
 * Checks evaluateManifest, which takes a manifest JSON text and the running version and returns
 * one of three verdicts: NoUpdate, a Release, or a ManifestError with its message. The table tests
 * build manifests with manifest() and compare the verdict through describe(), so each expectation
 * is one readable string. Further tests cover the order in which platform keys are tried to pick a
 * download. They also cover the two validators the manifest checks use: isRfc3339 for pub_date and
 * isHttpsUrl for package links.
 */
#include "capnhat/rules/release_manifest.h"

#include <gtest/gtest.h>

#include <string>

using namespace norvanta::host::capnhat;

namespace {

// A platforms object with one linux-x86_64 entry that passes the url and signature checks. Tests
// append it after the other fields, so the fields before it must end with a comma and a space.
constexpr const char* kPlatforms =
    R"("platforms": {"linux-x86_64": {"url": "https://releases.example/p.tar.gz", "signature": "c2ln"}})";

// Wraps comma-separated fields in braces, so manifest(R"("a": 1)") gives {"a": 1}.
std::string manifest(const std::string& fields) { return "{" + fields + "}"; }

// Renders a verdict as one string: "no update", or "error: " plus the error text, or "release"
// plus the version, " forced" when forceUpdate is set and " notes=" plus the notes when they are
// present.
std::string describe(const ManifestVerdict& verdict) {
  if (std::holds_alternative<NoUpdate>(verdict)) return "no update";
  if (const auto* error = std::get_if<ManifestError>(&verdict)) return "error: " + error->text;
  const auto& r = std::get<Release>(verdict);
  return "release " + r.version + (r.forceUpdate ? " forced" : "") + (r.notes ? " notes=" + *r.notes : "");
}

}  // namespace

TEST(ReleaseManifest, ReadsVersionsForceFlagAndNotes) {
  struct Case {
    std::string json;
    std::string expected;
  };
  const std::string p = kPlatforms;
  // Every case runs against current version 1.0.0. A force_update that is not boolean true, or
  // notes that are not a string, leave the release unforced and without notes. The 0.9.0 case
  // shows that an older version gives no update even without a platforms object. 1.0.0-rc.1 sorts
  // below 1.0.0 and so is no update, while 1.0.1-rc.1 sorts above it and is a release.
  const Case cases[] = {
      {manifest(R"("version": "1.1.0", )" + p), "release 1.1.0"},
      {manifest(R"("version": "1.1.0", "notes": "Sửa lỗi", "force_update": true, )" + p), "release 1.1.0 forced notes=Sửa lỗi"},
      {manifest(R"("version": "1.1.0", "force_update": "yes", )" + p), "release 1.1.0"},
      {manifest(R"("version": "1.1.0", "force_update": 1, "notes": 5, )" + p), "release 1.1.0"},
      {manifest(R"("version": "1.0.0", )" + p), "no update"},
      {manifest(R"("version": "0.9.0")"), "no update"},
      {manifest(R"("version": "1.0.0-rc.1", )" + p), "no update"},
      {manifest(R"("version": "1.0.1-rc.1", )" + p), "release 1.0.1-rc.1"},
      {manifest(R"("version": "1.1.0", "pub_date": "2026-12-13T15:16:02.123+07:00", )" + p), "release 1.1.0"},
      {manifest(R"("version": "1.1.0", "pub_date": null, )" + p), "release 1.1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(evaluateManifest(c.json, "1.0.0")), c.expected) << c.json;
}

TEST(ReleaseManifest, FailsOnWhatCannotBeTrusted) {
  struct Case {
    std::string json;
    std::string expected;
  };
  const std::string p = kPlatforms;
  // Each case pins the exact error text. Malformed JSON and a JSON array give the same message.
  // pub_date is checked even when the version is not newer. A missing platforms object only fails
  // once a newer version is found, unlike the 0.9.0 case in the previous test.
  const Case cases[] = {
      {"[]", "error: the manifest is not a JSON object"},
      {"{not json", "error: the manifest is not a JSON object"},
      {manifest(p), "error: the manifest has no version"},
      {manifest(R"("version": "v1.1.0", )" + p), "error: the manifest version is not a semantic version: v1.1.0"},
      // A bad date fails the check even when there is nothing newer.
      {manifest(R"("version": "1.0.0", "pub_date": "13/12/2026", )" + p), "error: the manifest pub_date is not an RFC 3339 time"},
      {manifest(R"("version": "1.1.0", "platforms": {"windows-x86_64": {"url": "https://a/b", "signature": "x"}})"),
       "error: the platform linux-x86_64 was not found in the manifest platforms object"},
      {manifest(R"("version": "1.1.0")"), "error: the manifest has no platforms object"},
      {manifest(R"("version": "1.1.0", "platforms": {"linux-x86_64": {"url": "http://a/b.tar.gz", "signature": "x"}})"),
       "error: the package url is not https"},
      {manifest(R"("version": "1.1.0", "platforms": {"linux-x86_64": {"url": "https://a/b.tar.gz"}})"),
       "error: the platform entry has no signature"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(evaluateManifest(c.json, "1.0.0")), c.expected) << c.json;
}

// The third argument lists platform keys in order of preference, and the first key present in
// platforms wins, whatever the key order inside the JSON. With preferred, the linux entry is taken
// although generic comes first in the object. With fallback, linux-aarch64 is absent, so generic
// is used.
TEST(ReleaseManifest, LooksPlatformKeysUpInOrder) {
  const std::string json = manifest(R"("version": "2.0.0", "platforms": {
      "generic": {"url": "https://a/generic", "signature": "g"},
      "linux-x86_64": {"url": "https://a/linux", "signature": "l"}})");
  const std::string_view preferred[] = {"linux-x86_64", "generic"};
  const std::string_view fallback[] = {"linux-aarch64", "generic"};
  EXPECT_EQ(std::get<Release>(evaluateManifest(json, "1.0.0", preferred)).url, "https://a/linux");
  EXPECT_EQ(std::get<Release>(evaluateManifest(json, "1.0.0", fallback)).url, "https://a/generic");
}

// Accepted forms include a lowercase t and z, a space in place of T, fractional seconds, numeric
// offsets with a colon, and a leap second of 60. Refused forms include a date alone, a missing
// offset, February 29 in a non-leap year, month 13, hour 24, a dot with no digits after it, an
// offset without a colon, and trailing text.
TEST(ReleaseManifest, Rfc3339Times) {
  for (const char* good : {"2026-12-13T15:16:02Z", "2026-12-13t15:16:02z", "2024-02-29T00:00:00+07:00",
                           "2026-12-13 15:16:02.5-03:30", "2016-12-31T23:59:60Z"}) {
    EXPECT_TRUE(isRfc3339(good)) << good;
  }
  for (const char* bad : {"", "2026-12-13", "2026-12-13T15:16:02", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
                          "2026-12-13T24:00:00Z", "2026-12-13T15:16:02.Z", "2026-12-13T15:16:02+0700",
                          "2026-12-13T15:16:02Z junk"}) {
    EXPECT_FALSE(isRfc3339(bad)) << bad;
  }
}

// The scheme is matched without regard to case, and an IP host with a port is allowed. An empty
// host, a space inside the url, and any other scheme are refused.
TEST(ReleaseManifest, HttpsUrls) {
  EXPECT_TRUE(isHttpsUrl("https://releases.example/a.json"));
  EXPECT_TRUE(isHttpsUrl("HTTPS://127.0.0.1:8443/a"));
  for (const char* bad : {"http://a/b", "https://", "https:///path", "file:///etc/passwd", "https://a/b c", "ftp://a"}) {
    EXPECT_FALSE(isHttpsUrl(bad)) << bad;
  }
}
