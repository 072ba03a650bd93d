#include "graphql/ast.h"

namespace norvanta::graphql::ast {

std::string TypeView::toString() const {
  std::string out(name_);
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
  return {};
}

bool sameValue(const Value& a, const Value& b) {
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
  for (const auto& fragment : fragments) {
    if (fragment.name == name) return &fragment;
  }
  return nullptr;
}

}  // namespace norvanta::graphql::ast
