#pragma once
// Which fields an object of a given type answers for a selection: directives applied,
// fragments that apply merged in, fields grouped by response key in order of appearance.
// Plans are made once per (selection, object type) in an execution and reused for every object.
#include "graphql/ast.h"
#include "graphql/resolvers.h"
#include "graphql/schema.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvanta::graphql {

struct FieldPlan;

struct PlannedField {
  std::string_view responseKey;
  std::vector<const ast::Field*> nodes;         // every node merged under the key
  const FieldDefinition* definition = nullptr;  // null for __typename
  const Resolver* resolver = nullptr;

  // Filled on first use: the coerced arguments, or why they could not be.
  bool argumentsReady = false;
  std::optional<nlohmann::json> arguments;
  std::string argumentError;

  // The plans of the field's own selection, by the object type of its value.
  std::unordered_map<const TypeDefinition*, std::unique_ptr<FieldPlan>> subPlans;

  std::vector<SourceLocation> locations() const;
};

struct FieldPlan {
  std::vector<PlannedField> fields;
  // Set when a @skip or @include could not be read (its `if` given null at run time): the
  // selection cannot be planned, and the field or operation it belongs to fails with this.
  std::optional<std::string> directiveError;
};

class FieldPlanner {
 public:
  FieldPlanner(const Schema& schema, const ast::Document& document, const Resolvers& resolvers,
               const nlohmann::json& variables)
      : schema_(schema), document_(document), resolvers_(resolvers), variables_(variables) {}

  std::unique_ptr<FieldPlan> plan(const TypeDefinition& type, const ast::SelectionSet& set) const;
  // The plan of `field`'s selection for a value of object type `type`.
  FieldPlan& subPlan(PlannedField& field, const TypeDefinition& type) const;

 private:
  struct Collecting {
    FieldPlan& plan;
    std::unordered_map<std::string_view, std::size_t> byKey;  // index into plan.fields
    std::vector<std::string_view> visitedFragments;
  };
  void collect(const TypeDefinition& type, const ast::SelectionSet& set, Collecting& state) const;
  // False for a selection that @skip or @include leave out, and for one whose directive
  // cannot be read (recorded in the plan).
  bool included(const std::vector<ast::Directive>& directives, FieldPlan& plan) const;
  bool applies(const TypeDefinition& type, std::string_view typeCondition) const;
  void bind(const TypeDefinition& type, FieldPlan& plan) const;

  const Schema& schema_;
  const ast::Document& document_;
  const Resolvers& resolvers_;
  const nlohmann::json& variables_;
};

}  // namespace norvanta::graphql
