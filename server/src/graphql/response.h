#pragma once
// The answer to one request.
#include "graphql/errors.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace norvanta::graphql {

struct Response {
  // Absent when the request failed before it ran (parse, validation, variables, no operation);
  // null when a failure reached the top through non-null fields. Members in selection order.
  std::optional<nlohmann::ordered_json> data;
  ErrorList errors;

  bool ranOperation() const { return data.has_value(); }
  // {"errors": [...], "data": {...}}: each only when there is one, errors first.
  nlohmann::ordered_json toJson() const;
};

}  // namespace norvanta::graphql
