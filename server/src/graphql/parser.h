#pragma once
// Reads a request document: operations and fragments. Schema text has its own reader
// (schema_parser.h).
#include "graphql/ast.h"
#include "graphql/errors.h"

#include <string_view>

namespace norvanta::graphql {

// The document, or one GRAPHQL_PARSE_FAILED error with the location of the fault.
Result<ast::Document> parseDocument(std::string_view source);

}  // namespace norvanta::graphql
