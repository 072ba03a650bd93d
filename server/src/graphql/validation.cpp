/*
 * Checks a parsed operation document against a Schema and returns every problem found, capped by
 * options.maxErrors. run first visits each fragment and operation to fill DefinitionUse records,
 * which the passes for cycles, unused fragments and variables then read. Size limits are measured
 * with saturating counts and a per-fragment cache, and run only when cycle detection added
 * nothing. Field merging runs only on an error-free document.
 */
#include "graphql/validator.h"

#include <algorithm>
#include <unordered_set>

namespace norvanta::graphql {
namespace {

// Spreads inside spreads inside spreads: beyond this a document is refused rather than expanded.
constexpr int kMaxFragmentNesting = 32;

// Counts of fields stop here: far above any limit, far below what could overflow when a
// fragment's count is multiplied by the times it is spread.
constexpr std::size_t kCountCeiling = std::size_t{1} << 32;

// Saturating add: adding 7 to a count already at kCountCeiling leaves it at kCountCeiling, so
// repeated spreads stop growing the total.
std::size_t addCounts(std::size_t a, std::size_t b) { return std::min(a + b, kCountCeiling); }

}  // namespace

ErrorList validate(const Schema& schema, const ast::Document& document,
                   const ValidationOptions& options) {
  return Validator(schema, document, options).run();
}

ErrorList Validator::run() {
  checkOperationNames();
  checkFragmentNames();
  for (const ast::FragmentDefinition& fragment : document_.fragments) {
    // Fragments go first, so every fragment has a DefinitionUse entry, keyed by address, before
    // cycle detection and reachability look it up.
    visitFragment(fragment, fragmentUses_[&fragment]);
  }
  std::vector<DefinitionUse> operationUses(document_.operations.size());
  for (std::size_t i = 0; i < document_.operations.size(); ++i) {
    visitOperation(document_.operations[i], operationUses[i]);
  }
  const bool cycles = checkFragmentCycles();
  checkUnusedFragments(operationUses);
  for (std::size_t i = 0; i < document_.operations.size(); ++i) {
    checkVariables(document_.operations[i], operationUses[i]);
  }
  // measure follows spreads recursively and caches a fragment only after measuring it, so it is
  // kept away from documents where cycle detection reported anything.
  if (!cycles) {
    for (const ast::OperationDefinition& operation : document_.operations) checkLimits(operation);
  }
  // Merging compares the types of fields, so it only runs on an otherwise valid document.
  if (errors_.empty()) checkFieldMerging();
  return std::move(errors_);
}

// Returns whether the message was kept. One error short of maxErrors, the abort message takes the
// slot and full_ drops everything after. With maxErrors 3, two messages are kept, the third call
// adds the abort message, and the list ends at three.
bool Validator::report(std::string message, std::vector<SourceLocation> locations) {
  if (full_) return false;
  if (errors_.size() + 1 >= options_.maxErrors) {
    full_ = true;
    errors_.push_back(GraphQLError::withCode(
        "Too many validation errors, error limit reached. Validation aborted.",
        code::kValidationFailed));
    return false;
  }
  errors_.push_back(
      GraphQLError::withCode(std::move(message), code::kValidationFailed, std::move(locations)));
  return true;
}

void Validator::checkOperationNames() {
  const auto& operations = document_.operations;
  std::unordered_map<std::string_view, const ast::OperationDefinition*> first;
  for (const ast::OperationDefinition& operation : operations) {
    if (!operation.name) {
      // Each anonymous operation in a multi-operation document is reported separately; a lone
      // anonymous operation is fine.
      if (operations.size() > 1) {
        report("This anonymous operation must be the only defined operation.",
               {operation.location});
      }
      continue;
    }
    // A duplicate name is reported with two locations: the first definition and the repeat.
    auto [it, fresh] = first.emplace(*operation.name, &operation);
    if (!fresh) {
      report("There can be only one operation named \"" + *operation.name + "\".",
             {it->second->location, operation.location});
    }
  }
}

void Validator::checkFragmentNames() {
  std::unordered_map<std::string_view, const ast::FragmentDefinition*> first;
  for (const ast::FragmentDefinition& fragment : document_.fragments) {
    auto [it, fresh] = first.emplace(fragment.name, &fragment);
    if (!fresh) {
      report("There can be only one fragment named \"" + fragment.name + "\".",
             {it->second->location, fragment.location});
    }
  }
}

// done persists across starting fragments, so each fragment is walked once; onPath maps a fragment
// on the current path to the spreadPath index of its first spread.
bool Validator::checkFragmentCycles() {
  const std::size_t before = errors_.size();
  std::unordered_map<std::string_view, bool> done;
  std::unordered_map<std::string_view, std::size_t> onPath;
  std::vector<const ast::FragmentSpread*> spreadPath;
  for (const ast::FragmentDefinition& fragment : document_.fragments) {
    detectCycles(fragment, done, onPath, spreadPath);
  }
  return errors_.size() != before;
}

void Validator::detectCycles(const ast::FragmentDefinition& fragment,
                             std::unordered_map<std::string_view, bool>& done,
                             std::unordered_map<std::string_view, std::size_t>& onPath,
                             std::vector<const ast::FragmentSpread*>& spreadPath) {
  if (done[fragment.name]) return;
  done[fragment.name] = true;
  const DefinitionUse& use = fragmentUses_[&fragment];
  // The recorded index is where this fragment's spreads begin in spreadPath, so a cycle back to it
  // covers spreadPath from there to the end.
  onPath[fragment.name] = spreadPath.size();
  for (const ast::FragmentSpread* spread : use.spreads) {
    spreadPath.push_back(spread);
    auto cycleStart = onPath.find(spread->name);
    if (cycleStart == onPath.end()) {
      // spreadPath counts spreads from the starting fragment, so the 33rd nested spread is
      // refused; spreadsTooDeep_ keeps this report to one per validation.
      if (spreadPath.size() > static_cast<std::size_t>(kMaxFragmentNesting)) {
        // A chain this long is refused without following it to its end: the walk's depth
        // (and the stack it takes) stays bounded however many fragments the document chains.
        if (!spreadsTooDeep_) {
          spreadsTooDeep_ = true;
          report("Fragment spreads are nested more than " + std::to_string(kMaxFragmentNesting) +
                     " levels deep.",
                 {spread->location});
        }
      } else if (const ast::FragmentDefinition* next = document_.fragment(spread->name)) {
        detectCycles(*next, done, onPath, spreadPath);
      }
    } else {
      // With A spreading B and B spreading A, onPath[A] is 0 and the path grows to [B, A]. A is
      // found at index 0, so both spreads are located, and every name but the last goes into via.
      // This gives "...within itself via "B"", while a fragment spreading itself gets no via part.
      std::string via;
      std::vector<SourceLocation> locations;
      for (std::size_t i = cycleStart->second; i < spreadPath.size(); ++i) {
        locations.push_back(spreadPath[i]->location);
        if (i + 1 < spreadPath.size())
          via += (via.empty() ? "" : ", ") + ("\"" + spreadPath[i]->name + "\"");
      }
      report("Cannot spread fragment \"" + spread->name + "\" within itself" +
                 (via.empty() ? "" : " via " + via) + ".",
             std::move(locations));
    }
    spreadPath.pop_back();
  }
  // Leaving the path after all spreads keeps sibling branches from mistaking this fragment for a
  // cycle; done still stops it from being walked again.
  onPath.erase(fragment.name);
}

// Depth-first with an explicit stack and a seen set, so repeated spreads and cycles still end the
// walk. Unknown names are skipped, and at() relies on run having created an entry for every
// fragment.
std::vector<const ast::FragmentDefinition*> Validator::reachableFragments(
    const DefinitionUse& use) const {
  std::vector<const ast::FragmentDefinition*> reached;
  std::unordered_set<const ast::FragmentDefinition*> seen;
  std::vector<const DefinitionUse*> pending{&use};
  while (!pending.empty()) {
    const DefinitionUse* current = pending.back();
    pending.pop_back();
    for (const ast::FragmentSpread* spread : current->spreads) {
      const ast::FragmentDefinition* fragment = document_.fragment(spread->name);
      if (fragment == nullptr || !seen.insert(fragment).second) continue;
      reached.push_back(fragment);
      pending.push_back(&fragmentUses_.at(fragment));
    }
  }
  return reached;
}

// A fragment counts as used only if some operation reaches it, so fragments spread only by unused
// fragments are reported as unused too.
void Validator::checkUnusedFragments(const std::vector<DefinitionUse>& operationUses) {
  std::unordered_set<const ast::FragmentDefinition*> used;
  for (const DefinitionUse& use : operationUses) {
    for (const ast::FragmentDefinition* fragment : reachableFragments(use)) used.insert(fragment);
  }
  for (const ast::FragmentDefinition& fragment : document_.fragments) {
    // A second definition under a taken name is reported as such, not again as unused.
    if (document_.fragment(fragment.name) != &fragment) continue;
    if (!used.contains(&fragment)) {
      report("Fragment \"" + fragment.name + "\" is never used.", {fragment.location});
    }
  }
}

// Too-deep spreads end the check. Otherwise depth is reported at the first offending field, and
// aliases are reported only when the field count is within its limit. A limit counts as exceeded
// only when the measure is strictly greater.
void Validator::checkLimits(const ast::OperationDefinition& operation) {
  const Extent extent = measure(operation.selectionSet);
  if (extent.spreadChain > kMaxFragmentNesting) {
    report("Fragment spreads are nested more than " + std::to_string(kMaxFragmentNesting) +
               " levels deep.",
           {operation.location});
    return;
  }
  if (extent.depth > options_.maxDepth) {
    report("The selection is nested deeper than the maximum depth of " +
               std::to_string(options_.maxDepth) + ".",
           {firstTooDeep(operation.selectionSet, options_.maxDepth)->location});
  }
  if (extent.fields > options_.maxFields) {
    report("The operation selects more than " + std::to_string(options_.maxFields) +
               " fields (fragments counted each time they are spread).",
           {operation.location});
  } else if (extent.aliases > options_.maxAliases) {
    report("The operation has more than " + std::to_string(options_.maxAliases) +
               " aliased fields.",
           {operation.location});
  }
}

// Fragments are measured once however often they are spread, so repeated spreads cost nothing.
Validator::Extent Validator::measure(const ast::SelectionSet& set) {
  // `{ a { b } }` gives depth 2 and fields 2, and a fragment of 3 fields spread twice adds 6
  // fields but is measured once. Inline fragments and spreads add no depth. Each spread adds one
  // to spreadChain, and a spread of an unknown fragment counts nothing.
  Extent extent;
  for (const ast::Selection& selection : set.selections) {
    Extent inside;
    if (const auto* field = std::get_if<ast::Field>(&selection.node)) {
      inside = measure(field->selectionSet);
      ++inside.depth;
      inside.fields = addCounts(inside.fields, 1);
      if (!field->alias.empty()) inside.aliases = addCounts(inside.aliases, 1);
    } else if (const auto* inlineFragment = std::get_if<ast::InlineFragment>(&selection.node)) {
      inside = measure(inlineFragment->selectionSet);
    } else if (const ast::FragmentDefinition* fragment =
                   document_.fragment(std::get<ast::FragmentSpread>(selection.node).name)) {
      inside = measureFragment(*fragment);
      ++inside.spreadChain;
    } else {
      continue;
    }
    extent.depth = std::max(extent.depth, inside.depth);
    extent.spreadChain = std::max(extent.spreadChain, inside.spreadChain);
    extent.fields = addCounts(extent.fields, inside.fields);
    extent.aliases = addCounts(extent.aliases, inside.aliases);
  }
  return extent;
}

// Cache keyed by the fragment's address; an entry is stored only after its measure has returned.
Validator::Extent Validator::measureFragment(const ast::FragmentDefinition& fragment) {
  auto known = fragmentExtents_.find(&fragment);
  if (known != fragmentExtents_.end()) return known->second;
  const Extent extent = measure(fragment.selectionSet);
  fragmentExtents_.emplace(&fragment, extent);
  return extent;
}

// The first field standing more than `levels` levels down from `set` (its own fields at 1).
const ast::Field* Validator::firstTooDeep(const ast::SelectionSet& set, int levels) {
  // `levels` is how many more field levels are allowed: a field met at 0 is too deep, and each
  // step down a field leaves one less, while fragments leave it unchanged. The caller asks only
  // when the depth exceeds maxDepth, and each step keeps depth above levels, so a field is found.
  // With maxDepth 1 on `{ a { b } }`, a's selection has depth 1, so the search descends with 0 and
  // returns b.
  for (const ast::Selection& selection : set.selections) {
    if (const auto* field = std::get_if<ast::Field>(&selection.node)) {
      if (levels == 0) return field;
      if (measure(field->selectionSet).depth >= levels) {
        return firstTooDeep(field->selectionSet, levels - 1);
      }
    } else if (const auto* inlineFragment = std::get_if<ast::InlineFragment>(&selection.node)) {
      if (measure(inlineFragment->selectionSet).depth > levels) {
        return firstTooDeep(inlineFragment->selectionSet, levels);
      }
    } else if (const ast::FragmentDefinition* fragment =
                   document_.fragment(std::get<ast::FragmentSpread>(selection.node).name)) {
      if (measureFragment(*fragment).depth > levels) {
        return firstTooDeep(fragment->selectionSet, levels);
      }
    }
  }
  return nullptr;
}

}  // namespace norvanta::graphql
