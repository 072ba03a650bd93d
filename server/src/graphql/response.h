#pragma once
// The answer to one request.
#include "graphql/errors.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace norvanta::graphql {

struct Response {
  // Absent when the request failed before it ran (parse, validation, variables, no operation);
  // null when a failure reached the top through non-null fields. Members in selection order.
  std::optional<nlohmann::ordered_json> data;
  ErrorList errors;

  bool ranOperation() const { return data.has_value(); }
  // {"errors": [...], "data": {...}}: each only when there is one, errors first.
  nlohmann::ordered_json toJson() const;
  // The same object as JSON text, written straight from the members (no copy of the data);
  // invalid UTF-8 in strings becomes U+FFFD.
  std::string dump() const;
};

}  // namespace norvanta::graphql
