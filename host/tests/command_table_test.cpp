/*
 * Tests the command table the host consults before running a command from a page. refusalOf takes
 * the calling window's label and document URL, the command name, and a lookup from argument name
 * to JSON kind, then returns a refusal message or nullopt. The tests fix the order of the checks,
 * the rule on which documents may call, that findCommand lists each host command, and which paths
 * a second window may open.
 */
#include "rules/command_table.h"

#include <gtest/gtest.h>

#include <map>

using namespace norvanta::host;

namespace {

using Args = std::map<std::string, JsonKind, std::less<>>;

// The start page of the app's own content; refusal() uses it unless a test passes another document
// URL.
constexpr std::string_view kOwnPage = "norvanta-app://localhost/index.html";

// Adapts a map from argument name to JsonKind into the lookup refusalOf expects. Its std::less<>
// comparator lets find take a string_view key directly.
std::optional<std::string> refusal(std::string_view label, std::string_view command, const Args& args,
                                   std::string_view documentUrl = kOwnPage) {
  return refusalOf({label, documentUrl}, command, [&args](std::string_view key) -> std::optional<JsonKind> {
    const auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace

TEST(CommandTable, CapabilityThenArgumentsBeforeAnyCommandRuns) {
  struct Case {
    std::string label;
    std::string command;
    Args args;
    std::optional<std::string> refusal;
  };
  // An unknown command and a window without the capability are refused before any argument is
  // looked at. The "other" case shows the capability message winning over the missing url. A Null
  // argument counts as missing, a wrong kind gets its own message, and unlisted extra arguments
  // are ignored.
  const std::vector<Case> cases = {
      {"main", "device_info", {}, std::nullopt},
      {"groups-42", "device_info", {}, std::nullopt},
      {"review", "device_info", {}, "cửa sổ review không được phép gọi lệnh device_info"},
      {"main", "format_disk", {}, "không có lệnh format_disk"},
      {"main", "open_link", {}, "lệnh open_link thiếu tham số url"},
      {"main", "open_link", {{"url", JsonKind::Null}}, "lệnh open_link thiếu tham số url"},
      {"main", "open_link", {{"url", JsonKind::Number}}, "tham số url của lệnh open_link phải là chuỗi"},
      {"main", "open_link", {{"url", JsonKind::String}, {"extra", JsonKind::Object}}, std::nullopt},
      {"main", "secret_set", {{"name", JsonKind::String}}, "lệnh secret_set thiếu tham số value"},
      {"main", "update_set_in_room", {{"inRoom", JsonKind::String}},
       "tham số inRoom của lệnh update_set_in_room phải là giá trị đúng/sai"},
      {"main", "update_set_in_room", {{"inRoom", JsonKind::Boolean}}, std::nullopt},
      {"other", "open_link", {}, "cửa sổ other không được phép gọi lệnh open_link"},  // capability first
      {"main", "open_window", {{"path", JsonKind::String}, {"label", JsonKind::String}}, "lệnh open_window thiếu tham số title"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.label, c.command, c.args), c.refusal) << c.label << " " << c.command;
}

// Only documents with the app scheme and host localhost pass, whatever their path. Other hosts,
// http on the loopback address, about:blank, data: and empty URLs all get the same refusal, from a
// main or a groups window.
TEST(CommandTable, OnlyTheOwnContentsDocumentsMayCall) {
  const std::string refused = "trang ngoài ứng dụng không được phép gọi lệnh secret_get";
  const Args name = {{"name", JsonKind::String}};
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"norvanta-app://localhost/lop/42/kiem-tra", std::nullopt},
      {"https://evil.example/", refused},
      {"http://127.0.0.1:58081/", refused},
      {"norvanta-app://elsewhere/index.html", refused},
      {"about:blank", refused},
      {"data:text/html,x", refused},
      {"", refused},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(refusal("main", "secret_get", name, url), expected) << url;
    if (expected) {  // whatever the window
      EXPECT_EQ(refusal("groups-42", "secret_get", name, url), expected) << url;
    }
  }
  // An unknown command gets the no-such-command message even from a foreign page, so the command
  // is looked up before the document is checked.
  EXPECT_EQ(refusal("main", "format_disk", {}, "https://evil.example/"), "không có lệnh format_disk");
}

TEST(CommandTable, EveryHostCommandIsListed) {
  for (const char* name : {"device_info", "open_link", "secret_get", "secret_set", "secret_delete", "share_surface",
                           "update_check", "update_install", "update_set_in_room", "current_link", "open_window"}) {
    EXPECT_NE(findCommand(name), nullptr) << name;
  }
}

// A path must start with exactly one slash and contain no space, backslash or control character; a
// query and a fragment are allowed. A leading "//" is refused.
TEST(CommandTable, SecondWindowsOpenOnlyTheHostsOwnPages) {
  for (const char* path : {"/lop/42/nhom", "/index.html", "/a?b=c#d"}) EXPECT_TRUE(isAppWindowPath(path)) << path;
  for (const char* path : {"", "lop/42", "//evil.example/x", "https://evil.example/", "/a b", "/a\\b", "/a\n"}) {
    EXPECT_FALSE(isAppWindowPath(path)) << path;
  }
}
