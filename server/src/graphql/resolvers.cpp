/*
 * Holds the resolver registry and the response path. add() files each resolver in a two-level map
 * by type and field name, find() and answersQuickly() read that map through entry(), and
 * unknownKeys() checks every filed key against a schema, together with keys add() could not split.
 */
#include "graphql/resolvers.h"

namespace norvanta::graphql {

nlohmann::json ResponsePath::toJson() const {
  // Each path node links only to its parent, so the chain is gathered leaf first and written out
  // in reverse, root first.
  std::vector<const ResponsePath*> chain;
  for (const ResponsePath* step = this; step != nullptr; step = step->parent_) {
    chain.push_back(step);
  }
  nlohmann::json out = nlohmann::json::array();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const ResponsePath& step = **it;
    if (step.isIndex()) {
      out.push_back(step.index_);
    } else {
      out.push_back(std::string(step.key_));
    }
  }
  return out;
}

Resolvers& Resolvers::add(std::string_view typeDotField, Resolver resolver, Pace pace) {
  const std::size_t dot = typeDotField.find('.');
  // Rejects a key with no dot, an empty type (".name") or an empty field ("User."). "User.a.b"
  // splits at the first dot into "User" and "a.b".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == typeDotField.size()) {
    malformedKeys_.emplace_back(typeDotField);
    return *this;
  }
  // A second add() for the same key replaces the earlier entry.
  byType_[std::string(typeDotField.substr(0, dot))][std::string(typeDotField.substr(dot + 1))] =
      Entry{std::move(resolver), pace};
  return *this;
}

const Resolvers::Entry* Resolvers::entry(std::string_view typeName, std::string_view fieldName) const {
  auto type = byType_.find(typeName);
  if (type == byType_.end()) return nullptr;
  auto field = type->second.find(fieldName);
  return field == type->second.end() ? nullptr : &field->second;
}

const Resolver* Resolvers::find(std::string_view typeName, std::string_view fieldName) const {
  const Entry* found = entry(typeName, fieldName);
  return found == nullptr ? nullptr : &found->resolve;
}

bool Resolvers::answersQuickly(std::string_view typeName, std::string_view fieldName) const {
  const Entry* found = entry(typeName, fieldName);
  // A field with no entry counts as quick, because it is read from its parent value.
  return found == nullptr || found->pace == Pace::Quick;
}

std::vector<std::string> Resolvers::unknownKeys(const Schema& schema) const {
  std::vector<std::string> unknown = malformedKeys_;
  for (const auto& [typeName, fields] : byType_) {
    const TypeDefinition* type = schema.type(typeName);
    for (const auto& [fieldName, resolver] : fields) {
      if (type == nullptr || type->kind != TypeKind::Object || type->field(fieldName) == nullptr) {
        unknown.push_back(typeName + "." + fieldName);
      }
    }
  }
  return unknown;
}

}  // namespace norvanta::graphql
