// Coercion of input values to their types. One set of rules (null, lists, input objects and
// their defaults) serves both sources an input value comes from: the JSON of the request's
// variables and the literals written in the document.
#include "graphql/scalar_rules.h"
#include "graphql/values.h"

#include <unordered_map>

namespace norvanta::graphql {
namespace {

using json = nlohmann::json;

// Defaults of input fields may themselves be input objects with defaults; a schema whose
// defaults refer to each other without end is cut off here.
constexpr int kMaxDefaultNesting = 32;

// Deepest nesting of lists and input objects in one value (input types may refer to themselves).
constexpr std::size_t kMaxValueNesting = 64;

// Stands in for a variable that the request's variables lack, so a missing variable coerces
// exactly like an explicit null.
const json kNull(nullptr);
// A discarded json value is not null, so while only checking, a variable passes every non-null
// test and comes back as this marker instead of a real value.
const json kUnknown(json::value_t::discarded);  // a variable while only checking

// One field of an object value from either source. `value` points at the source's own node (a json
// or an ast::Value) and is cast back in coerceObject, so it is valid only while that node lives.
// JSON entries carry an empty location.
struct ObjectEntry {
  std::string_view name;
  const void* value;
  SourceLocation location;
};

// The request's JSON variables.
struct JsonSource {
  using Node = json;
  // JSON variables hold no variables of their own and nothing in them counts as omitted, so a JSON
  // null given for a field stays null rather than taking the field's default.
  bool isVariable(const Node&) const { return false; }
  const json* variableValue(const Node&) const { return nullptr; }
  bool isOmitted(const Node&) const { return false; }
  static bool isNull(const Node& node) { return node.is_null(); }
  static bool isList(const Node& node) { return node.is_array(); }
  // Called only after isList returned true; get_ref on a non-array would throw.
  static const std::vector<json>& items(const Node& node) {
    return node.get_ref<const json::array_t&>();
  }
  static bool isObject(const Node& node) { return node.is_object(); }
  // Keys of a nlohmann::json object are unique, so the duplicate-name check in coerceObject only
  // ever fires for literals.
  static std::vector<ObjectEntry> entries(const Node& node) {
    std::vector<ObjectEntry> out;
    for (const auto& [key, value] : node.items()) out.push_back({key, &value, {}});
    return out;
  }
  static SourceLocation location(const Node&) { return {}; }
  std::optional<json> leaf(const TypeDefinition& type, const Node& node, std::string& error) const {
    return leafFromJson(type, node, error);
  }
};

// Literals in the document; `variables` null while only checking.
struct LiteralSource {
  using Node = ast::Value;
  const json* variables = nullptr;

  bool isVariable(const Node& node) const { return node.kind == ast::Value::Kind::Variable; }
  // There are three outcomes: kUnknown while only checking, nullptr when the request lacks the
  // variable (coerce then treats it as null), and otherwise the variable's JSON value.
  const json* variableValue(const Node& node) const {
    if (variables == nullptr) return &kUnknown;
    auto it = variables->find(node.text);
    return it == variables->end() ? nullptr : &*it;
  }
  // A variable with no runtime value leaves the place it stands in omitted.
  bool isOmitted(const Node& node) const {
    // Never true while only checking, since nothing is known to be missing then. When true,
    // coerceObject uses the field's default instead of null.
    return isVariable(node) && variables != nullptr && !variables->contains(node.text);
  }
  static bool isNull(const Node& node) { return node.kind == ast::Value::Kind::Null; }
  static bool isList(const Node& node) { return node.kind == ast::Value::Kind::List; }
  static const std::vector<ast::Value>& items(const Node& node) { return node.items; }
  static bool isObject(const Node& node) { return node.kind == ast::Value::Kind::Object; }
  static std::vector<ObjectEntry> entries(const Node& node) {
    std::vector<ObjectEntry> out;
    for (const auto& field : node.fields) out.push_back({field.name, &field.value, field.location});
    return out;
  }
  static SourceLocation location(const Node& node) { return node.location; }
  std::optional<json> leaf(const TypeDefinition& type, const Node& node, std::string& error) const {
    return leafFromLiteral(type, node, variables, error);
  }
};

// Declared ahead because Coercion::defaultOf calls it, while its body needs
// Coercion<LiteralSource> to be complete.
std::optional<json> coerceLiteralAt(const Schema& schema, ast::TypeView type,
                                    const ast::Value& literal, const json* variables,
                                    std::vector<InputProblem>& problems, int defaultNesting);

// Walks a type and a value node side by side. Every fault is appended to `problems` and makes the
// call return nullopt, while path_ records the list indices and field names that lead to the
// current node.
template <class Source>
class Coercion {
 public:
  using Node = typename Source::Node;

  Coercion(const Schema& schema, Source source, std::vector<InputProblem>& problems,
           int defaultNesting)
      : schema_(schema), source_(source), problems_(problems), defaultNesting_(defaultNesting) {}

  // Variables come first, and their values are returned as given, checked only against non-null.
  // For example, with type [Int!]! and literal 3, the non-null wrapper is dropped, coerceList
  // wraps the single value, and the item type Int! goes to source_.leaf, giving [3].
  std::optional<json> coerce(ast::TypeView type, const Node& node) {
    if (source_.isVariable(node)) {
      const json* value = source_.variableValue(node);
      if (value == nullptr) value = &kNull;
      if (value->is_null() && type.isNonNull()) return expectedNonNull(type, node);
      return *value;
    }
    if (Source::isNull(node)) {
      if (type.isNonNull()) return expectedNonNull(type, node);
      return json(nullptr);
    }
    type = type.nullable();
    // path_ holds one segment per list item or object field entered, so its size is the depth; a
    // value at the 65th level is refused.
    if (path_.size() >= kMaxValueNesting) {
      report("The value nests deeper than " + std::to_string(kMaxValueNesting) + " levels.", node);
      return std::nullopt;
    }
    if (type.isList()) return coerceList(type.unwrapped(), node);

    const TypeDefinition* definition = schema_.type(type.name());
    if (definition == nullptr || !definition->isInputType()) {
      report("Type \"" + std::string(type.name()) + "\" is not an input type.", node);
      return std::nullopt;
    }
    if (definition->kind == TypeKind::InputObject) return coerceObject(*definition, node);
    std::string error;
    std::optional<json> value = source_.leaf(*definition, node, error);
    if (!value) report(error, node);
    return value;
  }

 private:
  std::optional<json> expectedNonNull(ast::TypeView type, const Node& node) {
    report("Expected non-nullable type \"" + type.toString() + "\" not to be null.", node);
    return std::nullopt;
  }

  // A non-list value becomes a list of one, so 5 for [Int] gives [5]. Inside a list every item is
  // tried even after one fails, so all item problems are reported before the whole list is
  // dropped.
  std::optional<json> coerceList(ast::TypeView itemType, const Node& node) {
    if (!Source::isList(node)) {  // a single value stands for a list of one
      std::optional<json> item = coerce(itemType, node);
      if (!item) return std::nullopt;
      return json::array({std::move(*item)});
    }
    json out = json::array();
    bool ok = true;
    std::size_t index = 0;
    for (const Node& item : Source::items(node)) {
      path_.push_back("[" + std::to_string(index++) + "]");
      std::optional<json> value = coerce(itemType, item);
      path_.pop_back();
      if (value) {
        out.push_back(std::move(*value));
      } else {
        ok = false;
      }
    }
    if (!ok) return std::nullopt;
    return out;
  }

  std::optional<json> coerceObject(const TypeDefinition& type, const Node& node) {
    if (!Source::isObject(node)) {
      report("Expected type \"" + type.name + "\" to be an object.", node);
      return std::nullopt;
    }
    bool ok = true;
    std::vector<ObjectEntry> entries = Source::entries(node);
    // The last entry of each name is the one given.
    std::unordered_map<std::string_view, const Node*> byName;
    for (const ObjectEntry& entry : entries) {
      // An unknown field is still recorded, but the loop below reads only the type's own fields,
      // so its value is never coerced.
      if (type.inputField(entry.name) == nullptr) {
        report("Field \"" + std::string(entry.name) + "\" is not defined by type \"" + type.name +
                   "\".",
               entry.location);
        ok = false;
      }
      auto [it, fresh] = byName.emplace(entry.name, static_cast<const Node*>(entry.value));
      if (!fresh) {
        report("There can be only one input field named \"" + std::string(entry.name) + "\".",
               entry.location);
        // With a repeated name the last value wins, yet the object still fails.
        it->second = static_cast<const Node*>(entry.value);
        ok = false;
      }
    }

    json out = json::object();
    // Output follows the type's field order, not the order in which the value wrote its fields.
    for (const InputValueDefinition& field : type.inputFields) {
      auto found = byName.find(field.name);
      const Node* given = found == byName.end() ? nullptr : found->second;
      // A missing or omitted field takes its default. Without a default, a non-null field is an
      // error, while a nullable field is left out of the output rather than set to null.
      if (given == nullptr || source_.isOmitted(*given)) {
        if (std::optional<json> fallback = defaultOf(field)) {
          out[field.name] = std::move(*fallback);
        } else if (field.type.view().isNonNull()) {
          report("Field \"" + type.name + "." + field.name + "\" of required type \"" +
                     field.type.toString() + "\" was not provided.",
                 node);
          ok = false;
        }
        continue;
      }
      path_.push_back(field.name);
      std::optional<json> value = coerce(field.type.view(), *given);
      path_.pop_back();
      if (value) {
        out[field.name] = std::move(*value);
      } else {
        ok = false;
      }
    }
    if (!ok) return std::nullopt;
    return out;
  }

  // A default that is already coerced is used as is. Otherwise the literal is coerced now, with no
  // variables and one nesting level deeper, in a new Coercion with an empty path, so its problems
  // carry no path of the field it fills.
  std::optional<json> defaultOf(const InputValueDefinition& field) {
    if (field.defaultValue) return field.defaultValue;
    if (!field.defaultLiteral) return std::nullopt;
    // Not coerced yet: the schema is being built.
    return coerceLiteralAt(schema_, field.type.view(), *field.defaultLiteral, nullptr, problems_,
                           defaultNesting_ + 1);
  }

  void report(std::string message, const Node& node) {
    report(std::move(message), Source::location(node));
  }
  // Names are joined by dots and indices are appended directly: the segments filter, [2] and name
  // give "filter[2].name".
  void report(std::string message, SourceLocation location) {
    std::string path;
    for (const std::string& segment : path_) {
      if (!path.empty() && segment.front() != '[') path += '.';
      path += segment;
    }
    problems_.push_back({std::move(message), std::move(path), location});
  }

  const Schema& schema_;
  Source source_;
  std::vector<InputProblem>& problems_;
  int defaultNesting_;
  std::vector<std::string> path_;
};

std::optional<json> coerceLiteralAt(const Schema& schema, ast::TypeView type,
                                    const ast::Value& literal, const json* variables,
                                    std::vector<InputProblem>& problems, int defaultNesting) {
  // The outermost call passes 0, so at most 32 default values may lie inside one another.
  if (defaultNesting > kMaxDefaultNesting) {
    problems.push_back({"Default values refer to each other without end.", {}, literal.location});
    return std::nullopt;
  }
  return Coercion<LiteralSource>(schema, LiteralSource{variables}, problems, defaultNesting)
      .coerce(type, literal);
}

}  // namespace

// Coerces a value from the request's JSON variables, starting at default nesting 0.
std::optional<json> coerceJsonInput(const Schema& schema, ast::TypeView type, const json& value,
                                    std::vector<InputProblem>& problems) {
  return Coercion<JsonSource>(schema, JsonSource{}, problems, 0).coerce(type, value);
}

std::optional<json> coerceLiteral(const Schema& schema, ast::TypeView type,
                                  const ast::Value& literal, const json* variables,
                                  std::vector<InputProblem>& problems) {
  return coerceLiteralAt(schema, type, literal, variables, problems, 0);
}

}  // namespace norvanta::graphql
