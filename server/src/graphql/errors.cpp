/*
 * Builds errors that carry an extensions code, reads that code back, and renders an error as the
 * JSON object a response carries, with keys in a fixed order.
 */
#include "graphql/errors.h"

namespace norvanta::graphql {

GraphQLError GraphQLError::withCode(std::string message, std::string_view code,
                                    std::vector<SourceLocation> locations) {
  GraphQLError error;
  error.message = std::move(message);
  error.locations = std::move(locations);
  error.extensions = {{"code", std::string(code)}};
  return error;
}

std::string_view GraphQLError::code() const {
  // Returns an empty view when extensions is null, not an object, or has no string "code";
  // otherwise the view points into extensions and is valid only while they stay unchanged.
  if (!extensions.is_object()) return {};
  auto it = extensions.find("code");
  if (it == extensions.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

nlohmann::ordered_json GraphQLError::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["message"] = message;
  if (!locations.empty()) {
    auto& list = out["locations"] = nlohmann::ordered_json::array();
    for (const auto& location : locations) {
      list.push_back({{"line", location.line}, {"column", location.column}});
    }
  }
  // path is left out while it is null, so errors made by withCode carry no "path" key.
  if (path.is_array()) out["path"] = path;
  if (extensions.is_object() && !extensions.empty()) out["extensions"] = extensions;
  return out;
}

}  // namespace norvanta::graphql
