/*
 * Tests three URL rules. isOpenableLink decides which links it accepts, deepLinkOf picks a deep
 * link out of command-line arguments, and topNavigationOf sorts a top-level navigation into load,
 * open in the browser, or refuse.
 */
#include "rules/link_rules.h"

#include <gtest/gtest.h>

#include <array>

using namespace norvanta::host;

TEST(OpenLink, AcceptsOnlyWebLinksWithoutSpacesOrControls) {
  const std::string longest = "https://a.vn/" + std::string(2048 - 13, 'x');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://norvanta.vn/bai-tap?x=1#y", true},
      {"http://127.0.0.1:58081/", true},
      {longest, true},
      {longest + "x", false},                        // 2049 bytes
      {"https://norvanta.vn/a b", false},
      {"ftp://norvanta.vn/", false},
      {"HTTPS://norvanta.vn/", false},               // case-sensitive prefix
      {"javascript:alert(1)", false},
      {"https://a.vn/\x01", false},
      {"https://a.vn/\x7F", false},
      {"https://a.vn/\xC2\x85", false},              // U+0085
      {"https://a.vn/\xC2\xA0", false},              // U+00A0
      {"https://a.vn/\xE2\x80\xA8", false},          // U+2028
      {"https://a.vn/\xE3\x80\x80", false},          // U+3000
      {"https://a.vn/ti\xE1\xBA\xBFng-vi\xE1\xBB\x87t", true},  // Vietnamese letters are fine
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(isOpenableLink(url), ok) << url;
}

TEST(DeepLink, ExactlyOneUrlOfTheRegisteredScheme) {
  constexpr std::array<std::string_view, 1> schemes = {"norvanta-teacher"};
  using Args = std::vector<std::string>;
  // Exactly one argument that is a registered scheme followed by "://", with the scheme compared
  // without regard to case, gives that argument unchanged. No such argument, two of them, a bare
  // scheme name, a space, or any other prefix gives nullopt.
  const std::vector<std::pair<Args, std::optional<std::string>>> cases = {
      {{"/opt/nt", "norvanta-teacher://j/abc"}, "norvanta-teacher://j/abc"},
      {{"/opt/nt", "NORVANTA-TEACHER://j/abc"}, "NORVANTA-TEACHER://j/abc"},
      {{"/opt/nt"}, std::nullopt},
      {{"/opt/nt", "norvanta-teacher://j/a", "norvanta-teacher://j/b"}, std::nullopt},
      {{"/opt/nt", "https://norvanta.vn/j/abc"}, std::nullopt},
      {{"/opt/nt", "--flag"}, std::nullopt},
      {{"/opt/nt", "norvanta-teacher"}, std::nullopt},
      {{"/opt/nt", "norvanta-teacher://j/a b"}, std::nullopt},
      {{"/opt/nt", "1norvanta-teacher://j/a"}, std::nullopt},
  };
  // The last argument labels a failure, since it is the one under test.
  for (const auto& [args, link] : cases) EXPECT_EQ(deepLinkOf(args, schemes), link) << args.back();
}

TEST(TopNavigation, OnlyTheOwnContentLoadsAndWebLinksGoToTheBrowser) {
  // Load applies only to the app scheme, in any case, with a host of exactly localhost and no port
  // or user info. http and https go to the browser whatever their host, unless they contain a
  // space. Every other scheme is refused, including blob wrapping the app origin and the deep-link
  // scheme.
  const std::vector<std::pair<std::string, TopNavigation>> cases = {
      {"norvanta-app://localhost/index.html", TopNavigation::Load},
      {"norvanta-app://localhost/lop/42/kiem-tra?x=1#y", TopNavigation::Load},
      {"norvanta-app://localhost", TopNavigation::Load},
      {"NORVANTA-APP://LocalHost/index.html", TopNavigation::Load},
      {"norvanta-app://elsewhere/index.html", TopNavigation::Refuse},
      {"norvanta-app://localhost.evil.example/", TopNavigation::Refuse},
      {"norvanta-app://localhost:8080/", TopNavigation::Refuse},
      {"norvanta-app://user@localhost/", TopNavigation::Refuse},
      {"norvanta-app:localhost/index.html", TopNavigation::Refuse},
      {"https://norvanta.vn/bai-tap", TopNavigation::OpenInBrowser},
      {"http://127.0.0.1:58081/", TopNavigation::OpenInBrowser},
      {"https://localhost/index.html", TopNavigation::OpenInBrowser},  // another origin, whatever its host
      {"https://norvanta.vn/a b", TopNavigation::Refuse},
      {"file:///etc/passwd", TopNavigation::Refuse},
      {"data:text/html,<script>1</script>", TopNavigation::Refuse},
      {"javascript:alert(1)", TopNavigation::Refuse},
      {"about:blank", TopNavigation::Refuse},
      {"blob:norvanta-app://localhost/0b1c", TopNavigation::Refuse},
      {"norvanta-teacher://j/abc", TopNavigation::Refuse},
      {"", TopNavigation::Refuse},
  };
  for (const auto& [url, decision] : cases) EXPECT_EQ(topNavigationOf(url), decision) << url;
}
