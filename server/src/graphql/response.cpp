#include "graphql/response.h"

namespace norvanta::graphql {

nlohmann::ordered_json Response::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!errors.empty()) {
    auto& list = out["errors"] = nlohmann::ordered_json::array();
    for (const GraphQLError& error : errors) list.push_back(error.toJson());
  }
  if (data) out["data"] = *data;
  return out;
}

}  // namespace norvanta::graphql
