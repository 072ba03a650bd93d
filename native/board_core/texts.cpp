/*
 * Looks up the user-facing message for a message code in a fixed table of code–text pairs, by a
 * linear scan that compares whole codes. The texts come back unchanged, so the `{name}`
 * placeholder in one of them is still in the returned view.
 */
#include "board_core/texts.h"

#include <array>
#include <utility>

namespace norvanta::board_core {

namespace {
// Codes must be unique, because the scan returns the first match. The array size must equal the
// number of entries, or the spare slots become empty pairs.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> TEXTS{{
    {"session.ended", "Buổi học đã kết thúc — bảng chỉ xem"},
    {"perm.waiting", "Tạm chỉ xem — đang chờ máy chủ"},
    {"perm.lost_draft", "Phần bạn vừa vẽ không được lưu"},
    {"perm.changed", "Quyền vừa được người khác đổi — xem lại danh sách"},
    {"sync.unsent", "Có nét chưa gửi"},
    {"sync.offline", "Mất kết nối — bạn vẫn vẽ được, có mạng sẽ tự gửi"},
    {"sync.saving", "Đang lưu…"},
    {"core.reloading", "Đang tải lại bảng…"},
    {"live.cancelled", "Nét của {name} không được lưu"},
    {"ink.brush_new", "Bảng có nét vẽ bằng bút mới — cập nhật app để thấy đúng"},
}};
}  // namespace

std::string_view textFor(std::string_view code) {
  for (const auto& [k, v] : TEXTS)
    if (k == code) return v;
  // An unknown code returns an empty view.
  return {};
}

}  // namespace norvanta::board_core
