/*
 * Holds the fixed command set with each command's required arguments and checks calls against it.
 * refusalOf looks the command up and requires the caller's document to be the host's own content
 * and the window to have the host capability. It then walks the declared arguments in order and
 * answers the first problem as a Vietnamese refusal text. isAppWindowPath checks the paths a
 * second window may open.
 */
#include "rules/command_table.h"

#include <array>

#include "rules/link_rules.h"
#include "rules/window_capability.h"
#include "text/unicode_text.h"

namespace norvanta::host {

namespace {

// The argument lists are static arrays, so each CommandSpec's span points at storage that lasts
// for the whole program.
constexpr std::array<ArgSpec, 1> kUrl = {{{"url", ArgType::String}}};
constexpr std::array<ArgSpec, 1> kName = {{{"name", ArgType::String}}};
constexpr std::array<ArgSpec, 2> kNameValue = {{{"name", ArgType::String}, {"value", ArgType::String}}};
constexpr std::array<ArgSpec, 1> kSurface = {{{"surface", ArgType::String}}};
constexpr std::array<ArgSpec, 1> kInRoom = {{{"inRoom", ArgType::Boolean}}};
constexpr std::array<ArgSpec, 3> kWindow = {
    {{"path", ArgType::String}, {"label", ArgType::String}, {"title", ArgType::String}}};

// A command without arguments has an empty span; every name here also needs a branch in the host's
// dispatch.
const std::array<CommandSpec, 11> kCommands = {{
    {"device_info", {}},
    {"open_link", kUrl},
    {"secret_get", kName},
    {"secret_set", kNameValue},
    {"secret_delete", kName},
    {"share_surface", kSurface},
    {"update_check", {}},
    {"update_install", {}},
    {"update_set_in_room", kInRoom},
    {"current_link", {}},
    {"open_window", kWindow},
}};

std::string_view typeName(ArgType type) { return type == ArgType::String ? "chuỗi" : "giá trị đúng/sai"; }

bool matches(ArgType type, JsonKind kind) {
  return (type == ArgType::String && kind == JsonKind::String) ||
         (type == ArgType::Boolean && kind == JsonKind::Boolean);
}

}  // namespace

const CommandSpec* findCommand(std::string_view name) {
  // A linear scan over the entries, where the first exact name match wins.
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::optional<std::string> refusalOf(
    const Caller& caller, std::string_view command,
    const std::function<std::optional<JsonKind>(std::string_view)>& argumentKind) {
  const CommandSpec* spec = findCommand(command);
  if (spec == nullptr) return "không có lệnh " + std::string(command);
  if (!isOwnContentUrl(caller.documentUrl)) {
    return "trang ngoài ứng dụng không được phép gọi lệnh " + std::string(command);
  }
  if (!windowMayCallHost(caller.windowLabel)) {
    return "cửa sổ " + std::string(caller.windowLabel) + " không được phép gọi lệnh " + std::string(command);
  }
  // Only declared arguments are checked and extra ones are ignored; with two missing, only the
  // first declared is named.
  for (const auto& arg : spec->args) {
    const auto kind = argumentKind(arg.name);
    // An explicit null counts the same as an absent argument.
    if (!kind || *kind == JsonKind::Null) {
      return "lệnh " + std::string(command) + " thiếu tham số " + std::string(arg.name);
    }
    if (!matches(arg.type, *kind)) {
      return "tham số " + std::string(arg.name) + " của lệnh " + std::string(command) + " phải là " +
             std::string(typeName(arg.type));
    }
  }
  return std::nullopt;
}

bool isAppWindowPath(std::string_view path) {
  // The path must begin with exactly one slash, since two would start a host, and be at most 2048
  // bytes. No decoded character may be a control, whitespace or backslash: "/lop/42/nhom" passes,
  // while "//x" and "/a b" fail.
  if (!path.starts_with('/') || path.starts_with("//") || path.size() > 2048) return false;
  for (char32_t c : text::decodeUtf8(path)) {
    if (text::isControl(c) || text::isUnicodeWhitespace(c) || c == '\\') return false;
  }
  return true;
}

}  // namespace norvanta::host
