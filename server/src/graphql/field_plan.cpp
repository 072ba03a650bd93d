/*
 * Builds and caches the field plans that execution walks. collect flattens a selection set for one
 * object type: it follows fragments whose type condition applies, drops selections left out by
 * @skip or @include, and groups fields by response key in first-seen order. bind then attaches
 * each field's definition and resolver. plan serves the operation's root; subPlan serves a field's
 * selection and stores the result on that field, keyed by object type. A directive that cannot be
 * read stops collection and is recorded on the plan.
 */
#include "graphql/field_plan.h"

#include "graphql/values.h"

#include <algorithm>

namespace norvanta::graphql {

std::vector<SourceLocation> PlannedField::locations() const {
  std::vector<SourceLocation> out;
  for (const ast::Field* node : nodes) out.push_back(node->location);
  return out;
}

std::unique_ptr<FieldPlan> FieldPlanner::plan(const TypeDefinition& type,
                                              const ast::SelectionSet& set) const {
  auto plan = std::make_unique<FieldPlan>();
  Collecting state{*plan, {}, {}};
  collect(type, set, state);
  bind(type, *plan);
  return plan;
}

FieldPlan& FieldPlanner::subPlan(PlannedField& field, const TypeDefinition& type) const {
  std::unique_ptr<FieldPlan>& slot = field.subPlans[&type];
  if (!slot) {
    slot = std::make_unique<FieldPlan>();
    Collecting state{*slot, {}, {}};
    // Merges the selection sets of every node grouped under the key, so a { x } and a { y } yield
    // one sub-plan holding x and y.
    for (const ast::Field* node : field.nodes) {
      // Cleared for each node so that a fragment spread under two merged nodes is followed under
      // each.
      state.visitedFragments.clear();
      collect(type, node->selectionSet, state);
    }
    bind(type, *slot);
  }
  return *slot;
}

void FieldPlanner::collect(const TypeDefinition& type, const ast::SelectionSet& set,
                           Collecting& state) const {
  FieldPlan& plan = state.plan;
  for (const ast::Selection& selection : set.selections) {
    // Once a directive error is set, collection stops; such a plan is only used to fail.
    if (plan.directiveError) return;
    if (const auto* field = std::get_if<ast::Field>(&selection.node)) {
      if (!included(field->directives, plan)) continue;
      // emplace keeps the first index for a key, so the selections a, b, a yield the fields a and
      // b, with two nodes under a.
      auto [slot, fresh] = state.byKey.emplace(field->responseKey(), plan.fields.size());
      if (fresh) plan.fields.emplace_back().responseKey = field->responseKey();
      PlannedField& planned = plan.fields[slot->second];
      // The same node arrives again when a fragment is spread under several merged fields.
      if (std::find(planned.nodes.begin(), planned.nodes.end(), field) == planned.nodes.end()) {
        planned.nodes.push_back(field);
      }
    } else if (const auto* spread = std::get_if<ast::FragmentSpread>(&selection.node)) {
      if (!included(spread->directives, plan)) continue;
      auto& visited = state.visitedFragments;
      // A fragment already followed in this walk is skipped, so its fields are added once and
      // recursion through fragment spreads ends.
      if (std::find(visited.begin(), visited.end(), spread->name) != visited.end()) continue;
      visited.push_back(spread->name);
      const ast::FragmentDefinition* fragment = document_.fragment(spread->name);
      if (fragment == nullptr || !applies(type, fragment->typeCondition)) continue;
      collect(type, fragment->selectionSet, state);
    } else {
      const auto& inlineFragment = std::get<ast::InlineFragment>(selection.node);
      if (!included(inlineFragment.directives, plan)) continue;
      if (inlineFragment.typeCondition && !applies(type, *inlineFragment.typeCondition)) continue;
      collect(type, inlineFragment.selectionSet, state);
    }
  }
}

// @skip(if: true) and @include(if: false) leave a selection out.
bool FieldPlanner::included(const std::vector<ast::Directive>& directives, FieldPlan& plan) const {
  for (const ast::Directive& directive : directives) {
    const bool skip = directive.name == "skip";
    if (!skip && directive.name != "include") continue;
    const DirectiveDefinition* definition = schema_.directive(directive.name);
    if (definition == nullptr) continue;
    std::string error;
    std::optional<nlohmann::json> arguments = coerceArgumentValues(
        schema_, definition->arguments, directive.arguments, variables_, error);
    if (!arguments) {
      plan.directiveError = std::move(error);
      return false;
    }
    const auto condition = arguments->find("if");
    // A missing or non-boolean "if" leaves the selection in.
    if (condition == arguments->end() || !condition->is_boolean()) continue;
    if (condition->get<bool>() == skip) return false;
  }
  return true;
}

bool FieldPlanner::applies(const TypeDefinition& type, std::string_view typeCondition) const {
  const TypeDefinition* condition = schema_.type(typeCondition);
  // A condition applies when it names the type itself or a type of which it is a possible type.
  return condition != nullptr && (condition == &type || schema_.isPossibleType(*condition, type));
}

void FieldPlanner::bind(const TypeDefinition& type, FieldPlan& plan) const {
  // Fields the type does not have cannot come from a validated document; they are dropped.
  std::erase_if(plan.fields, [&](PlannedField& field) {
    // The definition is found by the first node's field name, not by the response key; __typename
    // keeps a null definition and resolver.
    const std::string& name = field.nodes.front()->name;
    if (name == "__typename") return false;
    field.definition = type.field(name);
    // A null resolver makes execution read the parent's member instead.
    field.resolver = resolvers_.find(type.name, name);
    return field.definition == nullptr;
  });
}

}  // namespace norvanta::graphql
