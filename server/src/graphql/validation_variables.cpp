// Variables: unique, of input types, with fitting defaults, defined where used, used where
// defined, and of a type that every position they stand in accepts.
#include "graphql/validator.h"

#include <unordered_set>

namespace norvanta::graphql {
namespace {

// Whether a value of `variable` type may stand where `position` is expected, nullability and
// list wrappers included.
bool typesCompatible(ast::TypeView variable, ast::TypeView position) {
  // A required position needs a required variable: Int! against Int is true, and Int against Int!
  // is false.
  if (position.isNonNull()) {
    return variable.isNonNull() && typesCompatible(variable.unwrapped(), position.unwrapped());
  }
  // A non-null variable fits a nullable position once its non-null wrapper is stripped.
  if (variable.isNonNull()) return typesCompatible(variable.unwrapped(), position);
  if (position.isList()) {
    return variable.isList() && typesCompatible(variable.unwrapped(), position.unwrapped());
  }
  // A list variable never fits a named position, and named types must match by name.
  if (variable.isList()) return false;
  return variable.name() == position.name();
}

}  // namespace

bool Validator::usageAllowed(const ast::VariableDefinition& variable,
                             const VariableUsage& usage) const {
  ast::TypeView variableType = variable.type.view();
  // usage.expected is dereferenced, so callers only pass usages that have an expected type.
  ast::TypeView position = *usage.expected;
  if (position.isNonNull() && !variableType.isNonNull()) {
    // A nullable variable may fill a required position when a default stands in for a
    // missing value (null given explicitly is still refused when arguments are coerced).
    const bool variableDefault =
        variable.defaultValue.has_value() && variable.defaultValue->kind != ast::Value::Kind::Null;
    // $n: Int = 5 in an Int! position passes and is then compared as Int against Int; $n: Int with
    // no default on either side fails.
    if (!variableDefault && !usage.positionHasDefault) return false;
    return typesCompatible(variableType, position.unwrapped());
  }
  return typesCompatible(variableType, position);
}

void Validator::checkVariables(const ast::OperationDefinition& operation,
                               const DefinitionUse& use) {
  const std::string inOperation =
      operation.name ? " by operation \"" + *operation.name + "\"" : std::string();
  std::unordered_map<std::string_view, const ast::VariableDefinition*> defined;

  for (const ast::VariableDefinition& variable : operation.variables) {
    const std::string label = "Variable \"$" + variable.name + "\"";
    // A duplicate is reported against the first definition and skipped, while defined keeps the
    // first one.
    if (!defined.emplace(variable.name, &variable).second) {
      report("There can be only one variable named \"$" + variable.name + "\".",
             {defined[variable.name]->location, variable.location});
      continue;
    }
    // Only a known input type gets its default checked against the variable's type.
    const TypeDefinition* type = schema_.type(variable.type.name);
    if (type == nullptr) {
      report("Unknown type \"" + variable.type.name + "\".", {variable.location});
    } else if (!type->isInputType()) {
      report(label + " cannot be non-input type \"" + variable.type.toString() + "\".",
             {variable.location});
    } else if (variable.defaultValue) {
      checkLiteral(variable.type.view(), *variable.defaultValue,
                   "the default of variable \"$" + variable.name + "\"");
    }
  }

  // Usages come from the operation body and from every fragment it reaches, so a fragment's
  // variables are checked against each operation that spreads it; at needs an entry for each
  // reachable fragment.
  std::vector<const VariableUsage*> usages;
  for (const VariableUsage& usage : use.variables) usages.push_back(&usage);
  for (const ast::FragmentDefinition* fragment : reachableFragments(use)) {
    for (const VariableUsage& usage : fragmentUses_.at(fragment).variables)
      usages.push_back(&usage);
  }

  std::unordered_set<std::string_view> used;
  for (const VariableUsage* usage : usages) {
    const std::string& name = usage->variable->text;
    auto found = defined.find(name);
    // An undefined variable is reported at the usage and at the operation, and is not marked used.
    if (found == defined.end()) {
      report("Variable \"$" + name + "\" is not defined" + inOperation + ".",
             {usage->variable->location, operation.location});
      continue;
    }
    used.insert(name);
    const ast::VariableDefinition& variable = *found->second;
    const TypeDefinition* type = schema_.type(variable.type.name);
    // Compatibility is checked only where a type is expected and the variable's type is a known
    // input type; otherwise the error was already reported above.
    if (usage->expected && type != nullptr && type->isInputType() &&
        !usageAllowed(variable, *usage)) {
      report("Variable \"$" + name + "\" of type \"" + variable.type.toString() +
                 "\" used in position expecting type \"" + usage->expected->toString() + "\".",
             {variable.location, usage->variable->location});
    }
  }

  // Definitions whose name no usage matched are reported as unused.
  for (const ast::VariableDefinition& variable : operation.variables) {
    if (!used.contains(variable.name)) {
      report("Variable \"$" + variable.name + "\" is never used" +
                 (operation.name ? " in operation \"" + *operation.name + "\"" : std::string()) +
                 ".",
             {variable.location});
    }
  }
}

}  // namespace norvanta::graphql
