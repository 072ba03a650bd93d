#pragma once
// Schema text as read, before it is checked and put together into a Schema.
#include "graphql/schema.h"

#include <optional>
#include <string_view>
#include <vector>

namespace norvanta::graphql {

struct RootOperationDefinition {
  ast::OperationType operation = ast::OperationType::Query;
  std::string typeName;
  SourceLocation location;
};

struct SchemaDocument {
  // `schema { ... }` and `extend schema { ... }`, in order.
  std::vector<RootOperationDefinition> roots;
  std::optional<SourceLocation> schemaDefinition;
  std::vector<TypeDefinition> types;
  std::vector<TypeDefinition> extensions;  // `extend type ...` and the like
  std::vector<DirectiveDefinition> directives;
};

// Raises SyntaxError.
SchemaDocument readSchemaDocument(std::string_view source);

}  // namespace norvanta::graphql
