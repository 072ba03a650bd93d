// Rules that need the type a selection stands in: fields, arguments and their literals,
// directives, fragment type conditions and where fragments may be spread.
#include "graphql/validator.h"
#include "graphql/values.h"

#include <cctype>
#include <unordered_map>

namespace norvanta::graphql {
namespace {

// Maps an operation type to its directive location name; the empty result covers values outside
// the enum.
std::string_view operationLocation(ast::OperationType type) {
  switch (type) {
    case ast::OperationType::Query: return "QUERY";
    case ast::OperationType::Mutation: return "MUTATION";
    case ast::OperationType::Subscription: return "SUBSCRIPTION";
  }
  return {};
}

}  // namespace

// Directives on the operation and on each variable definition are checked before the selections.
void Validator::visitOperation(const ast::OperationDefinition& operation, DefinitionUse& use) {
  visitDirectives(operation.directives, operationLocation(operation.type), use);
  for (const ast::VariableDefinition& variable : operation.variables) {
    visitDirectives(variable.directives, "VARIABLE_DEFINITION", use);
  }
  const TypeDefinition* root = schema_.rootType(operation.type);
  if (root == nullptr) {
    report("Schema is not configured to execute " +
               std::string(ast::operationTypeName(operation.type)) + " operation.",
           {operation.location});
  }
  // Selections are walked even without a root type; with a null parent, fields are not reported as
  // unknown, but arguments, directives and variables are still checked.
  visitSelectionSet(root, operation.selectionSet, use);
}

void Validator::visitFragment(const ast::FragmentDefinition& fragment, DefinitionUse& use) {
  visitDirectives(fragment.directives, "FRAGMENT_DEFINITION", use);
  const TypeDefinition* type = schema_.type(fragment.typeCondition);
  if (type == nullptr) {
    report("Unknown type \"" + fragment.typeCondition + "\".", {fragment.location});
  } else if (!type->isComposite()) {
    report("Fragment \"" + fragment.name + "\" cannot condition on non composite type \"" +
               type->name + "\".",
           {fragment.location});
    // Clearing the type makes the body be checked without a parent instead of reporting each field
    // against a non-composite type.
    type = nullptr;
  }
  visitSelectionSet(type, fragment.selectionSet, use);
}

// `parent` null when the type is unknown: what can be checked without it still is.
void Validator::visitSelectionSet(const TypeDefinition* parent, const ast::SelectionSet& set,
                                  DefinitionUse& use) {
  // The last branch takes InlineFragment as the only remaining alternative of the selection
  // variant.
  for (const ast::Selection& selection : set.selections) {
    if (const auto* field = std::get_if<ast::Field>(&selection.node)) {
      visitField(parent, *field, use);
    } else if (const auto* spread = std::get_if<ast::FragmentSpread>(&selection.node)) {
      visitSpread(parent, *spread, use);
    } else {
      visitInlineFragment(parent, std::get<ast::InlineFragment>(selection.node), use);
    }
  }
}

void Validator::visitField(const TypeDefinition* parent, const ast::Field& field,
                           DefinitionUse& use) {
  visitDirectives(field.directives, "FIELD", use);
  // __typename is handled before the lookup: the empty definition list makes any argument unknown,
  // and it may have no selection.
  if (field.name == "__typename") {
    static const std::vector<InputValueDefinition> kNoArguments;
    visitArguments(&kNoArguments, field.arguments,
                   "field \"" + (parent ? parent->name : std::string("?")) + ".__typename\"",
                   field.location, use);
    if (!field.selectionSet.empty()) {
      report(
          "Field \"__typename\" must not have a selection since type \"String!\" has no "
          "subfields.",
          {field.selectionSet.location});
    }
    return;
  }

  const FieldDefinition* definition = parent ? parent->field(field.name) : nullptr;
  if (definition == nullptr) {
    // An unknown field is reported only under a known parent. Its arguments and selection are
    // still walked without definitions, so directives and variables inside are checked.
    if (parent != nullptr) {
      report("Cannot query field \"" + field.name + "\" on type \"" + parent->name + "\".",
             {field.location});
    }
    visitArguments(nullptr, field.arguments, {}, field.location, use);
    visitSelectionSet(nullptr, field.selectionSet, use);
    return;
  }

  visitArguments(&definition->arguments, field.arguments,
                 "field \"" + parent->name + "." + field.name + "\"", field.location, use);
  const TypeDefinition* type = schema_.type(definition->type.name);
  // If the declared type is not in the schema, neither the selection rule nor the child set is
  // checked.
  if (type == nullptr) return;
  if (type->isLeaf() && !field.selectionSet.empty()) {
    report("Field \"" + field.name + "\" must not have a selection since type \"" +
               definition->type.toString() + "\" has no subfields.",
           {field.selectionSet.location});
  } else if (!type->isLeaf() && field.selectionSet.empty()) {
    report("Field \"" + field.name + "\" of type \"" + definition->type.toString() +
               "\" must have a selection of subfields. Did you mean \"" + field.name +
               " { ... }\"?",
           {field.location});
  }
  // A leaf given a selection has that selection walked with a null parent.
  visitSelectionSet(type->isComposite() ? type : nullptr, field.selectionSet, use);
}

void Validator::visitSpread(const TypeDefinition* parent, const ast::FragmentSpread& spread,
                            DefinitionUse& use) {
  visitDirectives(spread.directives, "FRAGMENT_SPREAD", use);
  // An unknown fragment is reported and not recorded in use.spreads.
  const ast::FragmentDefinition* fragment = document_.fragment(spread.name);
  if (fragment == nullptr) {
    report("Unknown fragment \"" + spread.name + "\".", {spread.location});
    return;
  }
  use.spreads.push_back(&spread);
  const TypeDefinition* type = schema_.type(fragment->typeCondition);
  // The overlap test runs only when both types are known and the condition is composite; a bad
  // condition is reported on the fragment definition instead. The fragment body is not walked from
  // here.
  if (parent != nullptr && type != nullptr && type->isComposite() &&
      !schema_.typesOverlap(*parent, *type)) {
    report("Fragment \"" + spread.name + "\" cannot be spread here as objects of type \"" +
               parent->name + "\" can never be of type \"" + type->name + "\".",
           {spread.location});
  }
}

void Validator::visitInlineFragment(const TypeDefinition* parent,
                                    const ast::InlineFragment& fragment, DefinitionUse& use) {
  visitDirectives(fragment.directives, "INLINE_FRAGMENT", use);
  // Without a type condition, the fragment applies to the enclosing parent.
  const TypeDefinition* type = parent;
  if (fragment.typeCondition) {
    type = schema_.type(*fragment.typeCondition);
    if (type == nullptr) {
      report("Unknown type \"" + *fragment.typeCondition + "\".", {fragment.location});
    } else if (!type->isComposite()) {
      report("Fragment cannot condition on non composite type \"" + type->name + "\".",
             {fragment.location});
      // Clearing the type makes the body be checked without a parent.
      type = nullptr;
    } else if (parent != nullptr && !schema_.typesOverlap(*parent, *type)) {
      report("Fragment cannot be spread here as objects of type \"" + parent->name +
                 "\" can never be of type \"" + type->name + "\".",
             {fragment.location});
    }
  }
  visitSelectionSet(type, fragment.selectionSet, use);
}

void Validator::visitDirectives(const std::vector<ast::Directive>& directives,
                                std::string_view location, DefinitionUse& use) {
  // Only the first directive of each name is kept, so every repeat is reported with the first's
  // location: three @a give two errors.
  std::unordered_map<std::string_view, const ast::Directive*> firstOfName;
  for (std::size_t i = 0; i < directives.size(); ++i) {
    const ast::Directive& directive = directives[i];
    const DirectiveDefinition* definition = schema_.directive(directive.name);
    if (definition == nullptr) {
      report("Unknown directive \"@" + directive.name + "\".", {directive.location});
      // The arguments of an unknown directive are walked without definitions, only to record their
      // variables.
      visitArguments(nullptr, directive.arguments, {}, directive.location, use);
      continue;
    }
    // location is one of the names such as "FIELD" or "QUERY" passed by the visit methods.
    if (!definition->allowedOn(location)) {
      report(
          "Directive \"@" + directive.name + "\" may not be used on " + std::string(location) + ".",
          {directive.location});
    }
    // Repeatable directives are exempt from the uniqueness rule.
    if (!definition->repeatable) {
      auto [first, fresh] = firstOfName.emplace(directive.name, &directive);
      if (!fresh) {
        report("The directive \"@" + directive.name + "\" can only be used once at this location.",
               {first->second->location, directive.location});
      }
    }
    visitArguments(&definition->arguments, directive.arguments,
                   "directive \"@" + directive.name + "\"", directive.location, use);
  }
}

void Validator::visitArguments(const std::vector<InputValueDefinition>* definitions,
                               const std::vector<ast::Argument>& arguments,
                               const std::string& owner, SourceLocation ownerLocation,
                               DefinitionUse& use) {
  // A duplicate argument is reported against the first, and each copy is still checked on its own.
  std::unordered_map<std::string_view, const ast::Argument*> firstOfName;
  for (const ast::Argument& argument : arguments) {
    auto [first, fresh] = firstOfName.emplace(argument.name, &argument);
    if (!fresh) {
      report("There can be only one argument named \"" + argument.name + "\".",
             {first->second->location, argument.location});
    }
    const InputValueDefinition* definition = nullptr;
    if (definitions != nullptr) {
      // A linear scan; if definitions repeat a name, the last one wins.
      for (const InputValueDefinition& candidate : *definitions) {
        if (candidate.name == argument.name) definition = &candidate;
      }
      if (definition == nullptr) {
        report("Unknown argument \"" + argument.name + "\" on " + owner + ".", {argument.location});
      }
    }
    // With no definition, the value is walked only for variables, with no expected type, so their
    // usages get no type check later.
    if (definition == nullptr) {
      collectVariables(argument.value, std::nullopt, false, use);
      continue;
    }
    // The literal is type-checked, and each variable in it is recorded with the type its position
    // expects and whether that position has a default.
    checkLiteral(definition->type.view(), argument.value, "argument \"" + argument.name + "\"");
    collectVariables(argument.value, definition->type.view(), definition->defaultValue.has_value(),
                     use);
  }

  if (definitions == nullptr) return;
  for (const InputValueDefinition& definition : *definitions) {
    // Only non-null arguments without a default are required, and only the argument's presence is
    // tested here.
    if (!definition.type.view().isNonNull() || definition.defaultValue) continue;
    if (!firstOfName.contains(definition.name)) {
      std::string title = owner;
      // Capitalizes the owner text, so field "Query.user" becomes Field "Query.user". Every caller
      // that passes definitions also passes a non-empty owner, so front() has a character.
      title.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(title.front())));
      report(title + " argument \"" + definition.name + "\" of type \"" +
                 definition.type.toString() + "\" is required, but it was not provided.",
             {ownerLocation});
    }
  }
}

void Validator::checkLiteral(ast::TypeView type, const ast::Value& value, const std::string& what) {
  std::vector<InputProblem> problems;
  // Each problem coerceLiteral returns becomes one error, with its path quoted after what when the
  // path is non-empty.
  coerceLiteral(schema_, type, value, nullptr, problems);
  for (const InputProblem& problem : problems) {
    report("Invalid value for " + what +
               (problem.path.empty() ? "" : " at \"" + problem.path + "\"") + ": " +
               problem.message,
           {problem.location});
  }
}

// Records each variable in a value together with the type expected where it stands; values that
// are neither variables, lists nor objects hold no variables.
void Validator::collectVariables(const ast::Value& value, std::optional<ast::TypeView> expected,
                                 bool positionHasDefault, DefinitionUse& use) const {
  switch (value.kind) {
    case ast::Value::Kind::Variable:
      use.variables.push_back({&value, expected, positionHasDefault});
      return;
    case ast::Value::Kind::List: {
      std::optional<ast::TypeView> item;
      // A list's items take the list's item type: for [Int!]!, nullable() gives [Int!], and
      // unwrapped gives Int! for each item. List items never count as having a default.
      if (expected && expected->nullable().isList()) item = expected->nullable().unwrapped();
      for (const ast::Value& element : value.items) collectVariables(element, item, false, use);
      return;
    }
    case ast::Value::Kind::Object: {
      const TypeDefinition* type = expected ? schema_.type(expected->name()) : nullptr;
      // Input fields are looked up only when the expected type, apart from non-null, is a named
      // type; an object under [Point] gets no field types.
      if (expected && !expected->nullable().isNamed()) type = nullptr;
      for (const ast::ObjectField& field : value.fields) {
        const InputValueDefinition* definition = type ? type->inputField(field.name) : nullptr;
        if (definition == nullptr) {
          // Unknown input fields still have their variables recorded, without an expected type.
          collectVariables(field.value, std::nullopt, false, use);
        } else {
          collectVariables(field.value, definition->type.view(),
                           definition->defaultValue.has_value(), use);
        }
      }
      return;
    }
    default: return;
  }
}

}  // namespace norvanta::graphql
