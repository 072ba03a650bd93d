/*
 * Helpers over the request syntax tree. They print type references and values back as GraphQL
 * text, compare values structurally and name operation types. Fragments are found by name, through
 * an index once it is built. footprint estimates a document's memory by walking every node
 * recursively and adding each node's `sizeof` to the capacities of its strings.
 */
#include "graphql/ast.h"

namespace norvanta::graphql::ast {

std::string TypeView::toString() const {
  std::string out(name_);
  // Wrappers are stored outermost first, so reading them in reverse builds from the inside out:
  // "String" with "!L!" becomes "String!", then "[String!]", then "[String!]!". Any wrapper other
  // than '!' is treated as a list.
  for (auto it = wrappers_.rbegin(); it != wrappers_.rend(); ++it) {
    out = *it == '!' ? out + "!" : "[" + out + "]";
  }
  return out;
}

std::string printValue(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Variable: return "$" + value.text;
    case Value::Kind::Int:
    case Value::Kind::Float:
    case Value::Kind::Enum: return value.text;
    // Dumping through JSON adds the quotes and escapes quotes, backslashes and control characters,
    // which GraphQL string syntax shares.
    case Value::Kind::String: return nlohmann::json(value.text).dump();
    case Value::Kind::Boolean: return value.boolean ? "true" : "false";
    case Value::Kind::Null: return "null";
    case Value::Kind::List: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ", ";
        out += printValue(value.items[i]);
      }
      return out + "]";
    }
    case Value::Kind::Object: {
      std::string out = "{";
      for (std::size_t i = 0; i < value.fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += value.fields[i].name + ": " + printValue(value.fields[i].value);
      }
      return out + "}";
    }
  }
  // Reached only for a value outside the enum.
  return {};
}

bool sameValue(const Value& a, const Value& b) {
  // Text and boolean are compared whatever the kind, and locations are ignored. Object fields must
  // match in order, so `{a: 1, b: 2}` differs from `{b: 2, a: 1}`.
  if (a.kind != b.kind || a.text != b.text || a.boolean != b.boolean ||
      a.items.size() != b.items.size() || a.fields.size() != b.fields.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!sameValue(a.items[i], b.items[i])) return false;
  }
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].name != b.fields[i].name || !sameValue(a.fields[i].value, b.fields[i].value)) {
      return false;
    }
  }
  return true;
}

std::string_view operationTypeName(OperationType type) {
  switch (type) {
    case OperationType::Query: return "query";
    case OperationType::Mutation: return "mutation";
    case OperationType::Subscription: return "subscription";
  }
  return {};
}

const FragmentDefinition* Document::fragment(std::string_view name) const {
  // Before indexFragments has run, the lookup falls back to the linear search below.
  if (indexed_) {
    auto it = fragmentIndex_.find(name);
    return it == fragmentIndex_.end() ? nullptr : &fragments[it->second];
  }
  for (const auto& fragment : fragments) {
    if (fragment.name == name) return &fragment;
  }
  return nullptr;
}

void Document::indexFragments() {
  fragmentIndex_.clear();
  // try_emplace keeps the first index for a repeated name, matching the linear search, which also
  // returns the first match.
  for (std::size_t i = 0; i < fragments.size(); ++i) fragmentIndex_.try_emplace(fragments[i].name, i);
  indexed_ = true;
}

namespace {

// Capacity rather than size counts the bytes the string has reserved.
std::size_t textBytes(const std::string& text) { return sizeof(std::string) + text.capacity(); }

std::size_t valueBytes(const Value& value) {
  std::size_t bytes = sizeof(Value) + value.text.capacity();
  for (const Value& item : value.items) bytes += valueBytes(item);
  for (const ObjectField& field : value.fields) bytes += textBytes(field.name) + valueBytes(field.value);
  return bytes;
}

std::size_t directivesBytes(const std::vector<Directive>& directives) {
  std::size_t bytes = 0;
  for (const Directive& directive : directives) {
    bytes += sizeof(Directive) + directive.name.capacity();
    for (const Argument& argument : directive.arguments) {
      bytes += sizeof(Argument) + argument.name.capacity() + valueBytes(argument.value);
    }
  }
  return bytes;
}

std::size_t selectionBytes(const SelectionSet& set) {
  std::size_t bytes = 0;
  for (const Selection& selection : set.selections) {
    bytes += sizeof(Selection);
    // Selection holds one of three alternatives, so whatever is neither a Field nor a spread is an
    // InlineFragment and std::get cannot throw.
    if (const auto* field = std::get_if<Field>(&selection.node)) {
      bytes += field->alias.capacity() + field->name.capacity() + directivesBytes(field->directives) +
               selectionBytes(field->selectionSet);
      for (const Argument& argument : field->arguments) {
        bytes += sizeof(Argument) + argument.name.capacity() + valueBytes(argument.value);
      }
    } else if (const auto* spread = std::get_if<FragmentSpread>(&selection.node)) {
      bytes += spread->name.capacity() + directivesBytes(spread->directives);
    } else {
      const auto& inlineFragment = std::get<InlineFragment>(selection.node);
      bytes += directivesBytes(inlineFragment.directives) + selectionBytes(inlineFragment.selectionSet);
    }
  }
  return bytes;
}

}  // namespace

// The parser keeps every nesting within a fixed depth, so the walk's recursion is bounded.
std::size_t footprint(const Document& document) {
  std::size_t bytes = sizeof(Document);
  for (const OperationDefinition& operation : document.operations) {
    bytes += sizeof(OperationDefinition) + directivesBytes(operation.directives) +
             selectionBytes(operation.selectionSet);
    for (const VariableDefinition& variable : operation.variables) {
      bytes += sizeof(VariableDefinition) + variable.name.capacity() + variable.type.name.size() +
               (variable.defaultValue ? valueBytes(*variable.defaultValue) : 0) +
               directivesBytes(variable.directives);
    }
  }
  for (const FragmentDefinition& fragment : document.fragments) {
    // Each fragment is also charged for one index entry (its pair and a copy of the name), whether
    // or not the index was built.
    bytes += sizeof(FragmentDefinition) + fragment.name.capacity() + fragment.typeCondition.capacity() +
             directivesBytes(fragment.directives) + selectionBytes(fragment.selectionSet) +
             sizeof(std::pair<std::string, std::size_t>) + fragment.name.size();
  }
  return bytes;
}

}  // namespace norvanta::graphql::ast
