// Fields that share a response name must be one field: same name and arguments (unless their
// parents can never be the same object) and a response of the same shape. Every pair of field
// nodes is compared once, so fragments spread many times cost no more than once.
#include "graphql/validator.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace norvanta::graphql {
namespace {

// One field node as it was collected, with the type it was selected on and its declared output
// type; type stays empty when the parent or the field definition is unknown.
struct MergeField {
  const ast::Field* node;
  const TypeDefinition* parent;  // null when unknown
  std::optional<ast::TypeView> type;
};

// Fields by response key, the keys in order of appearance.
struct FieldsByKey {
  // groups keeps the keys in the order they first appear, and index maps each key to its slot in
  // groups.
  std::vector<std::pair<std::string_view, std::vector<MergeField>>> groups;
  std::unordered_map<std::string_view, std::size_t> index;

  // emplace only inserts for a new key, and groups.size() taken before the push_back is the slot
  // that push_back fills: keys a, b, a give index {a:0, b:1}, and groups[0] holds two fields.
  void add(std::string_view key, const MergeField& field) {
    auto [it, fresh] = index.emplace(key, groups.size());
    if (fresh) groups.push_back({key, {}});
    groups[it->second].second.push_back(field);
  }
  // Returns null for an absent key; the pointer goes into the groups vector, so a later add may
  // invalidate it.
  const std::vector<MergeField>* find(std::string_view key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &groups[it->second].second;
  }
};

// Argument order does not matter: the counts must match, and then each argument of a must find one
// with the same name and value in b.
bool sameArguments(const ast::Field& a, const ast::Field& b) {
  if (a.arguments.size() != b.arguments.size()) return false;
  for (const ast::Argument& argument : a.arguments) {
    bool matched = false;
    for (const ast::Argument& other : b.arguments) {
      // matched is overwritten rather than combined, so if b repeats a name, its last occurrence
      // decides.
      if (other.name == argument.name) matched = ast::sameValue(argument.value, other.value);
    }
    if (!matched) return false;
  }
  return true;
}

// Pairs of fields compared at most; a document needing more is refused rather than checked
// at length. Real documents stay far below.
constexpr std::size_t kMaxComparisons = 20000;

// One instance serves a whole validation, so compared_ and exhausted_ are shared across every
// operation and fragment it visits.
class MergeCheck {
 public:
  MergeCheck(const Schema& schema, const ast::Document& document, Validator& validator)
      : schema_(schema), document_(document), validator_(validator) {}

  // Checks a selection set and, below it, every selection set it holds.
  void visit(const TypeDefinition* parent, const ast::SelectionSet& set) {
    // After the comparison limit or the validator's error limit, every further visit does nothing.
    if (exhausted_) return;
    FieldsByKey fields;
    std::unordered_set<std::string_view> spread;
    // spread is fresh for each visited set, so a fragment spread twice under this set is collected
    // once.
    collect(parent, set, fields, spread);
    // Every pair within a response-key group is compared once: a group of 3 gives (0,1), (0,2) and
    // (1,2).
    for (const auto& [key, group] : fields.groups) {
      for (std::size_t i = 0; i < group.size(); ++i) {
        for (std::size_t j = i + 1; j < group.size() && !exhausted_; ++j) {
          // At the top of a set no exclusivity is inherited; compare derives it from the two
          // parents.
          compare(key, group[i], group[j], false);
        }
      }
    }
    // Recursion enters fields and inline fragments but not fragment spreads; fragment definitions
    // get their own visit from checkFieldMerging.
    for (const ast::Selection& selection : set.selections) {
      if (const auto* field = std::get_if<ast::Field>(&selection.node)) {
        const FieldDefinition* definition = parent ? parent->field(field->name) : nullptr;
        // Children of a field unknown on its parent are not visited; when the field's type is not
        // in the schema, the child set is visited with a null parent.
        if (definition != nullptr && !field->selectionSet.empty()) {
          visit(schema_.type(definition->type.name), field->selectionSet);
        }
      } else if (const auto* inlineFragment = std::get_if<ast::InlineFragment>(&selection.node)) {
        // An inline fragment without a type condition keeps the enclosing parent.
        const TypeDefinition* type =
            inlineFragment->typeCondition ? schema_.type(*inlineFragment->typeCondition) : parent;
        visit(type, inlineFragment->selectionSet);
      }
    }
  }

 private:
  // Flattens a set through inline fragments and fragment spreads into fields by response key, each
  // tagged with the type it was selected on.
  void collect(const TypeDefinition* parent, const ast::SelectionSet& set, FieldsByKey& fields,
               std::unordered_set<std::string_view>& spread) const {
    for (const ast::Selection& selection : set.selections) {
      if (const auto* field = std::get_if<ast::Field>(&selection.node)) {
        MergeField entry{field, parent, std::nullopt};
        // __typename is typed String! even when the parent is unknown, so its shape still gets
        // compared.
        if (field->name == "__typename") {
          entry.type = ast::TypeView("String", "!");
        } else if (const FieldDefinition* definition =
                       parent ? parent->field(field->name) : nullptr) {
          entry.type = definition->type.view();
        }
        fields.add(field->responseKey(), entry);
      } else if (const auto* inlineFragment = std::get_if<ast::InlineFragment>(&selection.node)) {
        const TypeDefinition* type =
            inlineFragment->typeCondition ? schema_.type(*inlineFragment->typeCondition) : parent;
        collect(type, inlineFragment->selectionSet, fields, spread);
      } else {
        const auto& fragmentSpread = std::get<ast::FragmentSpread>(selection.node);
        // A fragment name already collected is skipped, which also ends cycles such as A spreading
        // B spreading A.
        if (!spread.insert(fragmentSpread.name).second) continue;
        // Unknown fragment names contribute nothing here.
        if (const ast::FragmentDefinition* fragment = document_.fragment(fragmentSpread.name)) {
          collect(schema_.type(fragment->typeCondition), fragment->selectionSet, fields, spread);
        }
      }
    }
  }

  void compare(std::string_view key, const MergeField& a, const MergeField& b,
               bool parentsExclusive) {
    // The same node can reach both sides when two fields spread the same fragment; a field never
    // conflicts with itself.
    if (a.node == b.node) return;
    // Ordering by pointer makes (a,b) and (b,a) one key. The flag is part of the key because a
    // pair checked under exclusive parents skipped the name and argument rules.
    auto pair =
        std::make_tuple(std::min(a.node, b.node), std::max(a.node, b.node), parentsExclusive);
    if (exhausted_ || compared_.contains(pair)) return;
    // The limit counts distinct recorded pairs. At 20000, one error is reported at the first
    // field, and all further checking stops.
    if (compared_.size() >= kMaxComparisons) {
      exhausted_ = true;
      validator_.report(
          "Too many fields share their response names to check that they merge; the document "
          "must repeat fields less often.",
          {a.node->location});
      return;
    }
    compared_.insert(pair);

    // Two different object types can never be the same object, so their fields may differ in name
    // and arguments; interfaces, unions or unknown parents are not exclusive. Exclusivity found
    // higher up is inherited.
    const bool exclusive =
        parentsExclusive ||
        (a.parent != b.parent && a.parent != nullptr && b.parent != nullptr &&
         a.parent->kind == TypeKind::Object && b.parent->kind == TypeKind::Object);
    const std::string conflict = "Fields \"" + std::string(key) + "\" conflict because ";
    const std::string advice =
        " Use different aliases on the fields to fetch both if this was intentional.";
    std::vector<SourceLocation> locations{a.node->location, b.node->location};
    if (!exclusive) {
      if (a.node->name != b.node->name) {
        conflictFound(conflict + "\"" + a.node->name + "\" and \"" + b.node->name +
                          "\" are different fields." + advice,
                      std::move(locations));
        return;
      }
      if (!sameArguments(*a.node, *b.node)) {
        conflictFound(conflict + "they have differing arguments." + advice, std::move(locations));
        return;
      }
    }
    // Without both types, the shape can't be compared; nothing below is checked.
    if (!a.type || !b.type) return;
    if (!sameShape(*a.type, *b.type)) {
      conflictFound(conflict + "they return conflicting types \"" + a.type->toString() +
                        "\" and \"" + b.type->toString() + "\"." + advice,
                    std::move(locations));
      return;
    }
    // When either side has no selection, there are no subfields to pair.
    if (a.node->selectionSet.empty() || b.node->selectionSet.empty()) return;

    FieldsByKey fieldsA;
    FieldsByKey fieldsB;
    std::unordered_set<std::string_view> spreadA;
    std::unordered_set<std::string_view> spreadB;
    // Subfields are collected under each side's named type, and each one of a is compared with
    // every same-key subfield of b. Exclusivity passes down: under `... on Dog` and `... on Cat`,
    // nested fields may differ in name.
    collect(schema_.type(a.type->name()), a.node->selectionSet, fieldsA, spreadA);
    collect(schema_.type(b.type->name()), b.node->selectionSet, fieldsB, spreadB);
    for (const auto& [subKey, groupA] : fieldsA.groups) {
      const std::vector<MergeField>* groupB = fieldsB.find(subKey);
      if (groupB == nullptr) continue;
      for (const MergeField& fieldA : groupA) {
        for (const MergeField& fieldB : *groupB) {
          // Recursion ends because each pair is recorded before it descends, and each level below
          // pairs deeper nodes.
          if (!exhausted_) compare(subKey, fieldA, fieldB, exclusive);
        }
      }
    }
  }

  // Once the validator takes no more errors, the check has nothing left to add.
  void conflictFound(std::string message, std::vector<SourceLocation> locations) {
    // report returns false once the validator accepts no more errors.
    if (!validator_.report(std::move(message), std::move(locations))) exhausted_ = true;
  }

  // Same nesting of lists and non-null, and the same leaf type where the value is a leaf.
  bool sameShape(ast::TypeView a, ast::TypeView b) const {
    // Wrappers are peeled in lockstep: [Int!] against [Int] unwraps both lists, then Int! against
    // Int has non-null on one side only, so the result is false.
    while (true) {
      if (a.isNonNull() || b.isNonNull()) {
        if (!a.isNonNull() || !b.isNonNull()) return false;
        a = a.unwrapped();
        b = b.unwrapped();
      } else if (a.isList() || b.isList()) {
        if (!a.isList() || !b.isList()) return false;
        a = a.unwrapped();
        b = b.unwrapped();
      } else {
        break;
      }
    }
    const TypeDefinition* typeA = schema_.type(a.name());
    const TypeDefinition* typeB = schema_.type(b.name());
    // Composite types are compared through their subfields in compare, so only leaves need equal
    // names. If neither type is in the schema, the shapes count as the same.
    if ((typeA && typeA->isLeaf()) || (typeB && typeB->isLeaf())) return a.name() == b.name();
    return true;
  }

  const Schema& schema_;
  const ast::Document& document_;
  Validator& validator_;
  // Pairs keyed by ordered node pointers and the inherited exclusivity flag.
  std::set<std::tuple<const ast::Field*, const ast::Field*, bool>> compared_;
  bool exhausted_ = false;
};

}  // namespace

// Operations are checked first from their root types, then each fragment definition from its type
// condition; a missing root or type gives a null parent.
void Validator::checkFieldMerging() {
  MergeCheck check(schema_, document_, *this);
  for (const ast::OperationDefinition& operation : document_.operations) {
    check.visit(schema_.rootType(operation.type), operation.selectionSet);
  }
  for (const ast::FragmentDefinition& fragment : document_.fragments) {
    check.visit(schema_.type(fragment.typeCondition), fragment.selectionSet);
  }
}

}  // namespace norvanta::graphql
