#pragma once
// JSON from the network (GraphQL request bodies, realtime frames), refused before it is parsed
// when it nests deeper than any message of ours does. Copies, dumps and the GraphQL engine's
// coercion of a value recurse once per level, so an unbounded nesting is a way to end the
// process by overflowing its stack; a linear scan of the text keeps such a value out.
#include <nlohmann/json.hpp>

#include <string_view>

namespace norvanta::server {

// Deepest nesting of arrays and objects a request may carry (the value itself at 1).
inline constexpr int kMaxRequestJsonNesting = 64;

struct RequestJson {
  nlohmann::json value;  // discarded when the text is malformed or too deep
  bool tooDeep = false;
};

// False when `text`, read as JSON, opens more than `limit` arrays and objects inside each other.
// Brackets inside strings do not count; the text need not be valid JSON.
bool jsonNestsWithin(std::string_view text, int limit);

RequestJson parseRequestJson(std::string_view text);

}  // namespace norvanta::server
