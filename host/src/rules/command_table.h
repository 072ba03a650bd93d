#pragma once
// The host's command set: names, arguments and the texts of their refusals. The bridge checks
// a call against this table (capability, then arguments) before any command runs.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norvanta::host {

namespace errors {
inline constexpr std::string_view kInvalidLink = "đường dẫn không hợp lệ";
inline constexpr std::string_view kInvalidSecretName = "tên bí mật không hợp lệ";
inline constexpr std::string_view kInvalidSecretValue = "giá trị không hợp lệ";
inline constexpr std::string_view kInvalidShareSurface = "kiểu chia sẻ không hợp lệ";
inline constexpr std::string_view kInvalidWindowPath = "đường dẫn cửa sổ không hợp lệ";
}  // namespace errors

enum class ArgType { String, Boolean };
enum class JsonKind { Null, Boolean, Number, String, Array, Object };

struct ArgSpec {
  std::string_view name;
  ArgType type;
};

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
};

const CommandSpec* findCommand(std::string_view name);

// Who is calling: the window's label and the address of the document that made the call (only
// a window's top document reaches the bridge).
struct Caller {
  std::string_view windowLabel;
  std::string_view documentUrl;
};

// What a call is refused with before it runs, if anything: an unknown command, a document that is
// not the host's own content, a window without the capability, then missing or mistyped
// arguments. `argumentKind` answers the kind of a named argument, nullopt when the call does not
// carry it.
std::optional<std::string> refusalOf(
    const Caller& caller, std::string_view command,
    const std::function<std::optional<JsonKind>(std::string_view)>& argumentKind);

// A path inside the host's own content for a second window ("/lop/42/nhom").
bool isAppWindowPath(std::string_view path);

}  // namespace norvanta::host
