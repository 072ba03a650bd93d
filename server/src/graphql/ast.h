#pragma once
// The syntax tree of a request document, and the pieces (types, values, directives) that schema
// text shares with it.
#include "graphql/errors.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace norvanta::graphql::ast {

// A type reference seen from outside in: `[String!]!` is the name "String" under the wrappers
// "!L!" (non-null, list, non-null). Cheap to copy; points into the TypeRef it came from.
class TypeView {
 public:
  TypeView(std::string_view name, std::string_view wrappers) : name_(name), wrappers_(wrappers) {}

  std::string_view name() const { return name_; }  // the named type at the core
  bool isNonNull() const { return !wrappers_.empty() && wrappers_.front() == '!'; }
  bool isList() const { return !wrappers_.empty() && wrappers_.front() == 'L'; }
  bool isNamed() const { return wrappers_.empty(); }
  // Without its outermost wrapper: the item type of a list, the nullable type of a non-null.
  TypeView unwrapped() const { return {name_, wrappers_.substr(1)}; }
  TypeView nullable() const { return isNonNull() ? unwrapped() : *this; }
  std::string toString() const;

  friend bool operator==(const TypeView&, const TypeView&) = default;

 private:
  std::string_view name_;
  std::string_view wrappers_;
};

struct TypeRef {
  std::string name;
  std::string wrappers;  // outermost first: 'L' list, '!' non-null
  TypeView view() const { return {name, wrappers}; }
  std::string toString() const { return view().toString(); }
};

struct ObjectField;

struct Value {
  enum class Kind { Variable, Int, Float, String, Boolean, Null, Enum, List, Object };
  Kind kind = Kind::Null;
  std::string text;  // variable or enum name, number as written, decoded string
  bool boolean = false;
  std::vector<Value> items;         // List
  std::vector<ObjectField> fields;  // Object, in written order
  SourceLocation location;
};

struct ObjectField {
  std::string name;
  Value value;
  SourceLocation location;
};

// The value as GraphQL text, for messages: `{label: "x", platform: WEB}`.
std::string printValue(const Value& value);
// Written the same way (object fields in the same order).
bool sameValue(const Value& a, const Value& b);

struct Argument {
  std::string name;
  Value value;
  SourceLocation location;
};

struct Directive {
  std::string name;
  std::vector<Argument> arguments;
  SourceLocation location;
};

struct Selection;

struct SelectionSet {
  std::vector<Selection> selections;
  SourceLocation location;
  bool empty() const { return selections.empty(); }
};

struct Field {
  std::string alias;  // empty when none was written
  std::string name;
  std::vector<Argument> arguments;
  std::vector<Directive> directives;
  SelectionSet selectionSet;
  SourceLocation location;
  const std::string& responseKey() const { return alias.empty() ? name : alias; }
};

struct FragmentSpread {
  std::string name;
  std::vector<Directive> directives;
  SourceLocation location;
};

struct InlineFragment {
  std::optional<std::string> typeCondition;
  std::vector<Directive> directives;
  SelectionSet selectionSet;
  SourceLocation location;
};

struct Selection {
  std::variant<Field, FragmentSpread, InlineFragment> node;
};

enum class OperationType { Query, Mutation, Subscription };
std::string_view operationTypeName(OperationType type);  // "query", "mutation", "subscription"

struct VariableDefinition {
  std::string name;  // without "$"
  TypeRef type;
  std::optional<Value> defaultValue;
  std::vector<Directive> directives;
  SourceLocation location;
};

struct OperationDefinition {
  OperationType type = OperationType::Query;
  std::optional<std::string> name;
  std::vector<VariableDefinition> variables;
  std::vector<Directive> directives;
  SelectionSet selectionSet;
  SourceLocation location;
};

struct FragmentDefinition {
  std::string name;
  std::string typeCondition;
  std::vector<Directive> directives;
  SelectionSet selectionSet;
  SourceLocation location;
};

struct Document {
  std::vector<OperationDefinition> operations;
  std::vector<FragmentDefinition> fragments;
  // The first fragment of that name. Found by the index once indexFragments() ran (the parser
  // runs it), else by a search in order.
  const FragmentDefinition* fragment(std::string_view name) const;
  void indexFragments();

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> fragmentIndex_;
  bool indexed_ = false;
};

// Roughly the bytes a parsed document holds in memory (nodes and their texts).
std::size_t footprint(const Document& document);

}  // namespace norvanta::graphql::ast
