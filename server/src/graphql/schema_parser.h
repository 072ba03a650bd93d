#pragma once
// Builds a Schema from schema text: type, interface, union, enum, input, scalar and directive
// definitions, `schema { ... }`, `extend ...`, descriptions and directives on definitions.
#include "graphql/errors.h"
#include "graphql/schema.h"

#include <string_view>

namespace norvanta::graphql {

// The schema, or every problem found: GRAPHQL_PARSE_FAILED for a syntax error, otherwise
// GRAPHQL_SCHEMA_INVALID errors (unknown types, fields an interface requires, bad defaults, ...).
Result<Schema> parseSchema(std::string_view source);

}  // namespace norvanta::graphql
