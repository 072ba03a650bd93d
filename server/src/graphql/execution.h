#pragma once
// Runs an operation of a validated document: chooses the operation, coerces the variables,
// calls the resolvers and builds the response. Query fields run in selection order, mutation
// fields one after another in document order. A field that fails is null with an error; when
// its type is non-null the null moves up to the nearest nullable field (or to `data`).
#include "graphql/ast.h"
#include "graphql/resolvers.h"
#include "graphql/response.h"
#include "graphql/schema.h"

#include <nlohmann/json.hpp>

#include <any>
#include <optional>
#include <string>

namespace norvanta::graphql {

// `document` must have passed validate() against `schema`; `variables` is the request's
// variables object (or null). Never throws: a resolver that throws fails its field.
Response execute(const Schema& schema, const ast::Document& document,
                 const std::optional<std::string>& operationName, const nlohmann::json& variables,
                 const Resolvers& resolvers, const std::any& context = {});

}  // namespace norvanta::graphql
