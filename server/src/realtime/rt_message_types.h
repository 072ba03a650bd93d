#pragma once
// Every message type the realtime channel sends to clients, and whether it carries the class
// session's message number. The interface keeps the same list; a test holds both to
// conformance/realtime_messages.json.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace norvanta::server {

struct RtMessageType {
  std::string_view name;
  bool versioned;  // carries `version`
};

inline constexpr std::array<RtMessageType, 57> kRtMessageTypes = {
    RtMessageType{"lobby.changed", true},
    RtMessageType{"roster.changed", true},
    RtMessageType{"session.changed", true},
    RtMessageType{"session.ended", true},
    RtMessageType{"admitted", true},
    RtMessageType{"device.superseded", true},
    RtMessageType{"session.revoked", false},
    RtMessageType{"hands.changed", true},
    RtMessageType{"speak.changed", true},
    RtMessageType{"session.settings.changed", true},
    RtMessageType{"speak.invited", true},
    RtMessageType{"speak.ended", true},
    RtMessageType{"reaction", false},
    RtMessageType{"focus.changed", true},
    RtMessageType{"focus.status.changed", true},
    RtMessageType{"stage.changed", true},
    RtMessageType{"hand.pins.changed", true},
    RtMessageType{"spotlight.changed", true},
    RtMessageType{"class.board_ui.changed", true},
    RtMessageType{"mic.policy.changed", true},
    RtMessageType{"mic.override.changed", true},
    RtMessageType{"participant.removed", true},
    RtMessageType{"participant.readmitted", true},
    RtMessageType{"room.lock.changed", true},
    RtMessageType{"host.changed", true},
    RtMessageType{"chat.posted", true},
    RtMessageType{"chat.message", true},
    RtMessageType{"chat.hidden", true},
    RtMessageType{"chat.edited", true},
    RtMessageType{"chat.recalled", true},
    RtMessageType{"chat.direct.activity", true},
    RtMessageType{"chat.settings.changed", true},
    RtMessageType{"screenshare.changed", true},
    RtMessageType{"groups.changed", true},
    RtMessageType{"group.task.changed", true},
    RtMessageType{"group.mic.changed", true},
    RtMessageType{"group.speaking.changed", true},
    RtMessageType{"group.hands.changed", true},
    RtMessageType{"group.present.changed", true},
    RtMessageType{"group.visit.changed", true},
    RtMessageType{"group.broadcast.changed", true},
    RtMessageType{"group.broadcast.posted", false},
    RtMessageType{"group.submitted", true},
    RtMessageType{"group.invite", true},
    RtMessageType{"activity.timer.changed", true},
    RtMessageType{"activity.pick.changed", true},
    RtMessageType{"activity.quickcheck.changed", true},
    RtMessageType{"activity.plan.changed", true},
    RtMessageType{"activity.quiz.changed", true},
    RtMessageType{"activity.quiz.progress", true},
    RtMessageType{"activity.star.changed", true},
    RtMessageType{"activity.star.visibility.changed", true},
    RtMessageType{"class.reactions.changed", true},
    RtMessageType{"watching", false},
    RtMessageType{"bus.status", false},
    RtMessageType{"pong", false},
    RtMessageType{"error", false},
};

inline std::optional<RtMessageType> rtMessageType(std::string_view name) {
  const auto it = std::find_if(kRtMessageTypes.begin(), kRtMessageTypes.end(),
                               [&](const RtMessageType& type) { return type.name == name; });
  if (it == kRtMessageTypes.end()) return std::nullopt;
  return *it;
}

// For a session's teachers only: what students have no read of (the lobby, the roster, the lock,
// others' focus and who speaks in a group).
inline bool staffOnly(std::string_view type) {
  return type == "lobby.changed" || type == "roster.changed" || type == "room.lock.changed" ||
         type == "focus.status.changed" || type == "group.speaking.changed";
}

// Published by another part of the school with its own counter: the sender gives `version`.
inline bool hasOwnCounter(std::string_view type) { return type == "class.board_ui.changed"; }

}  // namespace norvanta::server
