/*
 * Answers lookups on schema definitions and the type relations used when checking fragments.
 * Fields, arguments, input fields and enum values are found by a linear scan in findNamed. Types
 * and directives are found through hash indexes, which addType and addDirective fill as
 * definitions are appended. possibleTypes and typesOverlap build on isPossibleType.
 */
#include "graphql/schema.h"

#include <algorithm>

namespace norvanta::graphql {
namespace {

template <class Range>
auto findNamed(const Range& range, std::string_view name) -> decltype(&*range.begin()) {
  for (const auto& item : range) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

}  // namespace

const InputValueDefinition* FieldDefinition::argument(std::string_view name) const {
  return findNamed(arguments, name);
}

const FieldDefinition* TypeDefinition::field(std::string_view name) const {
  return findNamed(fields, name);
}

const InputValueDefinition* TypeDefinition::inputField(std::string_view name) const {
  return findNamed(inputFields, name);
}

bool TypeDefinition::hasEnumValue(std::string_view name) const {
  return findNamed(enumValues, name) != nullptr;
}

bool TypeDefinition::implements(std::string_view interfaceName) const {
  return std::find(interfaces.begin(), interfaces.end(), interfaceName) != interfaces.end();
}

const InputValueDefinition* DirectiveDefinition::argument(std::string_view name) const {
  return findNamed(arguments, name);
}

bool DirectiveDefinition::allowedOn(std::string_view location) const {
  return std::find(locations.begin(), locations.end(), location) != locations.end();
}

Schema::Schema() = default;

const TypeDefinition* Schema::type(std::string_view name) const {
  auto it = typeIndex_.find(name);
  return it == typeIndex_.end() ? nullptr : it->second;
}

const DirectiveDefinition* Schema::directive(std::string_view name) const {
  auto it = directiveIndex_.find(name);
  return it == directiveIndex_.end() ? nullptr : it->second;
}

const TypeDefinition* Schema::rootType(ast::OperationType operation) const {
  switch (operation) {
    case ast::OperationType::Query: return queryType();
    case ast::OperationType::Mutation: return mutationType();
    case ast::OperationType::Subscription: return subscriptionType();
  }
  return nullptr;
}

bool Schema::isPossibleType(const TypeDefinition& abstract, const TypeDefinition& object) const {
  switch (abstract.kind) {
    case TypeKind::Object: return &abstract == &object;
    case TypeKind::Interface:
      // Uses the object's own list of implemented interfaces; an interface is never a possible
      // type.
      return object.kind == TypeKind::Object && object.implements(abstract.name);
    case TypeKind::Union:
      return std::find(abstract.members.begin(), abstract.members.end(), object.name) !=
             abstract.members.end();
    default: return false;
  }
}

std::vector<const TypeDefinition*> Schema::possibleTypes(const TypeDefinition& type) const {
  std::vector<const TypeDefinition*> out;
  if (type.kind == TypeKind::Object) {
    out.push_back(&type);
  } else if (type.isAbstract()) {
    // Scans every type in definition order, so the result follows types().
    for (const auto& candidate : types_) {
      if (candidate->kind == TypeKind::Object && isPossibleType(type, *candidate)) {
        out.push_back(candidate.get());
      }
    }
  }
  return out;
}

bool Schema::typesOverlap(const TypeDefinition& a, const TypeDefinition& b) const {
  // Otherwise the two overlap when some object possible for a is also possible for b, for example
  // an interface and a union that share one member object.
  if (&a == &b) return true;
  for (const TypeDefinition* candidate : possibleTypes(a)) {
    if (isPossibleType(b, *candidate)) return true;
  }
  return false;
}

TypeDefinition& Schema::addType(TypeDefinition type) {
  // Each definition gets its own heap allocation, so the index keys and pointers stay valid as
  // types_ grows. A later type with an existing name is stored, but emplace leaves the index
  // pointing at the first.
  types_.push_back(std::make_unique<TypeDefinition>(std::move(type)));
  TypeDefinition& added = *types_.back();
  typeIndex_.emplace(added.name, &added);
  return added;
}

DirectiveDefinition& Schema::addDirective(DirectiveDefinition directive) {
  directives_.push_back(std::make_unique<DirectiveDefinition>(std::move(directive)));
  DirectiveDefinition& added = *directives_.back();
  directiveIndex_.emplace(added.name, &added);
  return added;
}

}  // namespace norvanta::graphql
