#pragma once
// WebSocket close codes of the realtime channel (/edu/ws) and the board socket (/edu/collab). The
// interface reads the same numbers, with the reason for each, from conformance/wire_numbers.json.

namespace norvanta::server {

inline constexpr unsigned short CLOSE_BYE = 1000;               // a normal end (a flush-only connection's)
inline constexpr unsigned short CLOSE_GOING_AWAY = 1001;        // the server is stopping
inline constexpr unsigned short CLOSE_PROTOCOL = 1002;          // no Hello first, or an unknown version
inline constexpr unsigned short CLOSE_POLICY = 1008;            // more ops per second than allowed
inline constexpr unsigned short CLOSE_TRY_AGAIN = 1013;         // send queue overflowed, store failed
inline constexpr unsigned short CLOSE_REVOKED = 4401;           // the sign-in session is not valid
inline constexpr unsigned short CLOSE_NOT_ALLOWED = 4403;       // e.g. a student asking for a session watch
inline constexpr unsigned short CLOSE_BOARD_NOT_FOUND = 4404;   // the board is not readable by the caller
inline constexpr unsigned short CLOSE_SHOWCASE_ENDED = 4410;    // a showcase viewer's connection
inline constexpr unsigned short CLOSE_TAB_HIDDEN = 4411;        // a student's hidden material tab
inline constexpr unsigned short CLOSE_NOT_GROUP_MEMBER = 4412;  // no longer in the board's group

}  // namespace norvanta::server
