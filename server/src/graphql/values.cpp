/*
 * Builds an operation's coerced variables and the argument object of one field or directive,
 * handing the per-type work to coerceJsonInput and coerceLiteral, and turns resolved leaf values
 * into ordered JSON for the response. Variable coercion keeps checking after a failure and returns
 * every BAD_USER_INPUT error together. Argument coercion stops at its first failure with one
 * message. Arguments expect the variables object as coerceVariableValues returns it, since they
 * read those values without coercing them again.
 */
#include "graphql/values.h"

#include "graphql/scalar_rules.h"

namespace norvanta::graphql {
namespace {

using json = nlohmann::json;

// ` at "input.device.platform": <message>`, or `: <message>` for the value itself.
std::string problemText(const std::string& root, const InputProblem& problem) {
  // An empty path means the fault is in the value as a whole, so no location is named.
  if (problem.path.empty()) return ": " + problem.message;
  // Index steps join with no dot. Root "ids" with path "[2]" gives `at "ids[2]"`, and root "input"
  // with path "device.platform" gives `at "input.device.platform"`.
  std::string separator = problem.path.front() == '[' ? "" : ".";
  return " at \"" + root + separator + problem.path + "\": " + problem.message;
}

}  // namespace

std::string briefJson(const json& value) {
  constexpr std::size_t kLimit = 80;
  // No indentation, and invalid UTF-8 is replaced instead of throwing, so a message can always be
  // built.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  // A dump of 81 characters keeps its first 77 plus "...", which is exactly 80.
  if (text.size() > kLimit) text = text.substr(0, kLimit - 3) + "...";
  return text;
}

Result<json> coerceVariableValues(const Schema& schema, const ast::OperationDefinition& operation,
                                  const json& inputs) {
  // Static, so a null request body can bind `given` to an empty object without building one on
  // each call.
  static const json kNoInputs = json::object();
  const json& given = inputs.is_object() ? inputs : kNoInputs;
  json coerced = json::object();
  ErrorList errors;
  auto fail = [&](const ast::VariableDefinition& variable, std::string message) {
    errors.push_back(
        GraphQLError::withCode(std::move(message), code::kBadUserInput, {variable.location}));
  };

  // Null counts as no variables sent. Any other non-object is refused whole before any variable is
  // looked at.
  if (!inputs.is_null() && !inputs.is_object()) {
    return GraphQLError::withCode("Variables must be an object.", code::kBadUserInput);
  }
  for (const ast::VariableDefinition& variable : operation.variables) {
    const std::string label = "Variable \"$" + variable.name + "\"";
    ast::TypeView type = variable.type.view();
    const TypeDefinition* named = schema.type(type.name());
    // An unknown or non-input type fails only this variable, so the later variables still report
    // their own errors.
    if (named == nullptr || !named->isInputType()) {
      fail(variable, label + " expected value of type \"" + type.toString() +
                         "\" which cannot be used as an input type.");
      continue;
    }
    auto it = given.find(variable.name);
    if (it == given.end()) {
      if (variable.defaultValue) {
        std::vector<InputProblem> problems;
        std::optional<json> value =
            coerceLiteral(schema, type, *variable.defaultValue, nullptr, problems);
        if (value) {
          coerced[variable.name] = std::move(*value);
        } else {
          for (const auto& problem : problems) {
            fail(variable,
                 label + " has an invalid default value" + problemText(variable.name, problem));
          }
        }
      } else if (type.isNonNull()) {
        fail(variable, label + " of required type \"" + type.toString() + "\" was not provided.");
      }
      continue;
    }
    // For a nullable type, null goes on to coerceJsonInput like any other value.
    if (it->is_null() && type.isNonNull()) {
      fail(variable, label + " of non-null type \"" + type.toString() + "\" must not be null.");
      continue;
    }
    std::vector<InputProblem> problems;
    std::optional<json> value = coerceJsonInput(schema, type, *it, problems);
    if (value) {
      coerced[variable.name] = std::move(*value);
      continue;
    }
    for (const auto& problem : problems) {
      fail(variable, label + " got invalid value" + problemText(variable.name, problem));
    }
  }
  // Coerced values are returned only when no variable failed at all.
  if (!errors.empty()) return errors;
  return coerced;
}

std::optional<json> coerceArgumentValues(const Schema& schema,
                                         const std::vector<InputValueDefinition>& definitions,
                                         const std::vector<ast::Argument>& arguments,
                                         const json& variables, std::string& error) {
  json coerced = json::object();
  // The loop walks the definitions, so a given argument with no definition adds nothing here.
  for (const InputValueDefinition& definition : definitions) {
    const std::string label = "Argument \"" + definition.name + "\"";
    ast::TypeView type = definition.type.view();
    const ast::Argument* given = nullptr;
    for (const ast::Argument& argument : arguments) {
      // With duplicate names, the last one given wins.
      if (argument.name == definition.name) given = &argument;
    }
    const bool isVariable = given != nullptr && given->value.kind == ast::Value::Kind::Variable;
    // A variable missing from `variables` counts as not given. For example, `limit: $n` with $n
    // unsent and a default of 10 yields 10.
    const bool hasValue =
        given != nullptr && (!isVariable || variables.contains(given->value.text));

    if (!hasValue) {
      if (definition.defaultValue) {
        // The default is stored as it is, with no coercion.
        coerced[definition.name] = *definition.defaultValue;
      } else if (type.isNonNull()) {
        error = isVariable
                    ? label + " of required type \"" + type.toString() +
                          "\" was provided the variable \"$" + given->value.text +
                          "\" which was not provided a runtime value."
                    : label + " of required type \"" + type.toString() + "\" was not provided.";
        return std::nullopt;
      }
      continue;
    }
    if (isVariable) {
      // The variable's value is used as it was coerced for the variable's own type.
      const json& value = variables.at(given->value.text);
      if (value.is_null() && type.isNonNull()) {
        error = label + " of non-null type \"" + type.toString() + "\" must not be null.";
        return std::nullopt;
      }
      coerced[definition.name] = value;
      continue;
    }
    std::vector<InputProblem> problems;
    // Passing `variables` lets variables nested inside the literal read their values.
    std::optional<json> value = coerceLiteral(schema, type, given->value, &variables, problems);
    if (!value) {
      // Only the first problem is reported; with none, the message just ends in ".".
      error =
          label + " has an invalid value" +
          (problems.empty() ? std::string(".") : problemText(definition.name, problems.front()));
      return std::nullopt;
    }
    coerced[definition.name] = std::move(*value);
  }
  return coerced;
}

std::optional<nlohmann::ordered_json> serializeLeafValue(const TypeDefinition& type,
                                                         const json& value, std::string& error) {
  std::optional<json> result = leafResult(type, value, error);
  if (!result) return std::nullopt;
  return nlohmann::ordered_json(*result);
}

}  // namespace norvanta::graphql
