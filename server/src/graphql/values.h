#pragma once
// Input values (variables, arguments, input objects) coerced to the types that receive them,
// and leaf results (scalars, enums) coerced to what the response carries.
//
// Coerced input values are plain JSON: Int as a number, Float as a double, ID and enums as
// strings, input objects as objects holding the fields that were given or have a default (an
// omitted field without a default is absent, an explicit null is null). Custom scalars pass
// through unchanged.
#include "graphql/ast.h"
#include "graphql/errors.h"
#include "graphql/schema.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace norvanta::graphql {

struct InputProblem {
  std::string message;
  std::string path;         // where inside the value: "device.platform", "ids[2]"; empty at the top
  SourceLocation location;  // of the literal at fault (literals only)
};

// A JSON value (a variable's value as sent) coerced to an input type.
std::optional<nlohmann::json> coerceJsonInput(const Schema& schema, ast::TypeView type,
                                              const nlohmann::json& value,
                                              std::vector<InputProblem>& problems);

// A literal coerced to an input type. With `variables` (already coerced), a variable reads its
// value there; an absent one reads as omitted. Without, the literal is only being checked:
// variable references are taken on trust and come out as a placeholder.
std::optional<nlohmann::json> coerceLiteral(const Schema& schema, ast::TypeView type,
                                            const ast::Value& literal,
                                            const nlohmann::json* variables,
                                            std::vector<InputProblem>& problems);

// The operation's variables from the request's `variables` object: defaults applied, each value
// coerced to its declared type. Failures are BAD_USER_INPUT errors at the variable definition.
Result<nlohmann::json> coerceVariableValues(const Schema& schema,
                                            const ast::OperationDefinition& operation,
                                            const nlohmann::json& inputs);

// The arguments of one field or directive as an object: a member for each argument given or
// defaulted. nullopt with `error` set when one cannot be coerced.
std::optional<nlohmann::json> coerceArgumentValues(
    const Schema& schema, const std::vector<InputValueDefinition>& definitions,
    const std::vector<ast::Argument>& arguments, const nlohmann::json& variables,
    std::string& error);

// A resolved value of a scalar or enum type as the response carries it; nullopt with `error`
// set when the type cannot represent it.
std::optional<nlohmann::ordered_json> serializeLeafValue(const TypeDefinition& type,
                                                         const nlohmann::json& value,
                                                         std::string& error);

// A short JSON rendering of a value for messages.
std::string briefJson(const nlohmann::json& value);

}  // namespace norvanta::graphql
