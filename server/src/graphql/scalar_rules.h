#pragma once
// What each built-in scalar and enums accept: from a JSON value (variables), from a literal
// (arguments written in the document) and as a resolved result. Custom scalars pass through.
#include "graphql/ast.h"
#include "graphql/schema.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace norvanta::graphql {

// Each returns nullopt with `error` set when the value does not fit.
std::optional<nlohmann::json> leafFromJson(const TypeDefinition& type, const nlohmann::json& value,
                                           std::string& error);
// `literalToJson` turns the literal of a custom scalar into JSON.
std::optional<nlohmann::json> leafFromLiteral(const TypeDefinition& type, const ast::Value& literal,
                                              const nlohmann::json* variables, std::string& error);
std::optional<nlohmann::json> leafResult(const TypeDefinition& type, const nlohmann::json& value,
                                         std::string& error);

// A literal as plain JSON: enums become strings, variables their value (null when absent or
// unknown).
nlohmann::json literalToJson(const ast::Value& literal, const nlohmann::json* variables);

bool isBuiltInScalar(std::string_view name);

}  // namespace norvanta::graphql
