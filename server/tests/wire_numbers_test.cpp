// The server's wire numbers against the one table the interface's tests read too
// (conformance/wire_numbers.json).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <variant>

#include "board_store/board_reads.h"
#include "board_store/op_rules.h"
#include "board_socket/collab_hub.h"
#include "http/ws_close_codes.h"
#include "realtime/rt_hub.h"

namespace norvanta::server {
namespace {

using nlohmann::json;

json table() {
  std::ifstream in(std::string(NORVANTA_CONFORMANCE_DIR) + "/wire_numbers.json");
  EXPECT_TRUE(in.good());
  return json::parse(in);
}

json entryOf(const json& t, const std::string& name) {
  for (const char* group : {"closeCodes", "protocols", "limits", "rates", "heartbeats"})
    for (const auto& e : t.at(group))
      if (e.at("name") == name) return e.at("value");
  ADD_FAILURE() << name << " is not in the table";
  return nullptr;
}

TEST(WireNumbers, TheServersConstantsAreTheTables) {
  const json t = table();
  const CollabOptions defaults;
  const std::vector<std::pair<std::string, std::variant<int64_t, std::string>>> server = {
      {"CLOSE_BYE", CLOSE_BYE},
      {"CLOSE_GOING_AWAY", CLOSE_GOING_AWAY},
      {"CLOSE_PROTOCOL", CLOSE_PROTOCOL},
      {"CLOSE_POLICY", CLOSE_POLICY},
      {"CLOSE_TRY_AGAIN", CLOSE_TRY_AGAIN},
      {"CLOSE_REVOKED", CLOSE_REVOKED},
      {"CLOSE_NOT_ALLOWED", CLOSE_NOT_ALLOWED},
      {"CLOSE_BOARD_NOT_FOUND", CLOSE_BOARD_NOT_FOUND},
      {"CLOSE_SHOWCASE_ENDED", CLOSE_SHOWCASE_ENDED},
      {"CLOSE_TAB_HIDDEN", CLOSE_TAB_HIDDEN},
      {"CLOSE_NOT_GROUP_MEMBER", CLOSE_NOT_GROUP_MEMBER},
      {"COLLAB_PROTO_VERSION", kProtoVersion},
      {"COLLAB_SUBPROTOCOL", std::string(kCollabProtocol)},
      {"RT_SUBPROTOCOL", std::string(kRtProtocol)},
      {"OP_MAX_BYTES", static_cast<int64_t>(OP_MAX_BYTES)},
      {"TRANSIENT_MAX_BYTES", static_cast<int64_t>(kTransientMaxBytes)},
      {"PAGES_MAX", static_cast<int64_t>(PAGES_MAX)},
      {"OPS_PAGE", OPS_READ_DEFAULT},
      {"OPS_READ_MAX", OPS_READ_MAX},
      {"LATE_FLUSH_OFFLINE_MS", LATE_FLUSH_OFFLINE_MS},
      {"SERVER_OPS_PER_SECOND", defaults.opsPerSecond},
      {"TRANSIENT_PER_SECOND", defaults.transientPerSecond},
      {"HEALTH_MIN_GAP_MS", kHealthEveryMs},
      {"COLLAB_HEARTBEAT_MS", defaults.heartbeatEvery.count()},
  };
  for (const auto& [name, value] : server) {
    const json expected = entryOf(t, name);
    if (const auto* number = std::get_if<int64_t>(&value)) {
      EXPECT_EQ(*number, expected.get<int64_t>()) << name;
    } else {
      EXPECT_EQ(std::get<std::string>(value), expected.get<std::string>()) << name;
    }
  }
}

TEST(WireNumbers, TheClientsPaceFitsTheServersLimit) {
  const json t = table();
  // The client's bucket lets its burst out at once and then its rate: in any one second at most
  // burst + rate ops reach the server, which closes a connection above its own limit.
  EXPECT_LE(entryOf(t, "OP_BURST").get<int64_t>() + entryOf(t, "OP_RATE").get<int64_t>(),
            static_cast<int64_t>(CollabOptions{}.opsPerSecond));
  // The heartbeat must come well inside the client's probe time, or a healthy board looks quiet.
  EXPECT_LT(entryOf(t, "COLLAB_HEARTBEAT_MS").get<int64_t>() * 2, entryOf(t, "COLLAB_PROBE_MS").get<int64_t>());
}

}  // namespace
}  // namespace norvanta::server
