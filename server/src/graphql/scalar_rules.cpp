/*
 * Coerces leaf values in three directions: JSON variables (leafFromJson), literals written in the
 * document (leafFromLiteral) and resolver results (leafResult). Each one checks enums by name
 * against the type's values, applies the Int, Float, String, Boolean and ID rules by type name,
 * and passes any other scalar through. On a mismatch it returns nullopt and writes a message into
 * the caller's string. JSON inputs and results share intFromJson, so both apply the same 32-bit
 * range. literalToJson turns whole literals, including nested lists, objects and variables, into
 * plain JSON.
 */
#include "graphql/scalar_rules.h"

#include "graphql/values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace norvanta::graphql {
namespace {

using json = nlohmann::json;

// The int32 bounds are held as int64, so comparing an int64 or a uint64 against them cannot wrap.
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

enum class IntFit { Fits, NotInteger, OutOfRange };

// JSON integers and integral floats within 32 bits.
IntFit intFromJson(const json& value, std::int32_t& out) {
  if (value.is_number_unsigned()) {
    // An unsigned JSON integer needs only the upper bound. For example, 3000000000 exceeds
    // 2147483647 and is out of range.
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(kIntMax)) return IntFit::OutOfRange;
    out = static_cast<std::int32_t>(value.get<std::uint64_t>());
    return IntFit::Fits;
  }
  if (value.is_number_integer()) {
    std::int64_t n = value.get<std::int64_t>();
    if (n < kIntMin || n > kIntMax) return IntFit::OutOfRange;
    out = static_cast<std::int32_t>(n);
    return IntFit::Fits;
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Infinities, NaN and values with a fraction such as 1.5 are not integers. 2.0 passes and
    // becomes 2.
    if (!std::isfinite(d) || std::trunc(d) != d) return IntFit::NotInteger;
    // The range is checked before the cast because converting an out-of-range double to int32 is
    // undefined behaviour.
    if (d < static_cast<double>(kIntMin) || d > static_cast<double>(kIntMax)) {
      return IntFit::OutOfRange;
    }
    out = static_cast<std::int32_t>(d);
    return IntFit::Fits;
  }
  return IntFit::NotInteger;
}

std::optional<json> intOrError(const json& value, std::string& error) {
  std::int32_t n = 0;
  switch (intFromJson(value, n)) {
    case IntFit::Fits: return json(n);
    case IntFit::NotInteger:
      error = "Int cannot represent non-integer value: " + briefJson(value);
      return std::nullopt;
    case IntFit::OutOfRange:
      error = "Int cannot represent non 32-bit signed integer value: " + briefJson(value);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<json> enumFromName(const TypeDefinition& type, const std::string& name,
                                 std::string& error) {
  if (type.hasEnumValue(name)) return json(name);
  error = "Value \"" + name + "\" does not exist in \"" + type.name + "\" enum.";
  return std::nullopt;
}

}  // namespace

bool isBuiltInScalar(std::string_view name) {
  return name == "Int" || name == "Float" || name == "String" || name == "Boolean" || name == "ID";
}

std::optional<json> leafFromJson(const TypeDefinition& type, const json& value,
                                 std::string& error) {
  const std::string& name = type.name;
  if (type.kind == TypeKind::Enum) {
    if (value.is_string()) return enumFromName(type, value.get<std::string>(), error);
    error = "Enum \"" + name + "\" cannot represent non-string value: " + briefJson(value) + ".";
    return std::nullopt;
  }
  if (name == "Int") return intOrError(value, error);
  if (name == "Float") {
    // Any JSON number is accepted and stored as a double, so 3 becomes 3.0.
    if (value.is_number()) return json(value.get<double>());
    error = "Float cannot represent non numeric value: " + briefJson(value);
  } else if (name == "String") {
    if (value.is_string()) return value;
    error = "String cannot represent a non string value: " + briefJson(value);
  } else if (name == "Boolean") {
    if (value.is_boolean()) return value;
    error = "Boolean cannot represent a non boolean value: " + briefJson(value);
  } else if (name == "ID") {
    if (value.is_string()) return value;
    // An integer ID becomes its decimal text, so 42 becomes "42". Floats such as 4.5 are rejected.
    if (value.is_number_integer()) return json(value.dump());
    error = "ID cannot represent value: " + briefJson(value);
  } else {
    // Any other scalar name takes the value unchanged.
    return value;
  }
  return std::nullopt;
}

std::optional<json> leafFromLiteral(const TypeDefinition& type, const ast::Value& literal,
                                    const json* variables, std::string& error) {
  using Kind = ast::Value::Kind;
  const std::string& name = type.name;
  if (type.kind == TypeKind::Enum) {
    if (literal.kind == Kind::Enum) return enumFromName(type, literal.text, error);
    error =
        "Enum \"" + name + "\" cannot represent non-enum value: " + ast::printValue(literal) + ".";
    return std::nullopt;
  }
  if (name == "Int") {
    if (literal.kind == Kind::Int) {
      std::int64_t n = 0;
      auto [end, status] =
          std::from_chars(literal.text.data(), literal.text.data() + literal.text.size(), n);
      // The literal text is parsed into 64 bits. Text too long for int64 makes from_chars fail,
      // and 2147483648 fits int64 but not int32; both give the range error.
      if (status == std::errc() && n >= kIntMin && n <= kIntMax) return json(n);
      error = "Int cannot represent non 32-bit signed integer value: " + literal.text;
      return std::nullopt;
    }
    error = "Int cannot represent non-integer value: " + ast::printValue(literal);
  } else if (name == "Float") {
    if (literal.kind == Kind::Int || literal.kind == Kind::Float) {
      // Int literals are also accepted as Float. Text that overflows to infinity, such as 1e400,
      // fails the finite check and falls through to the error.
      double d = std::strtod(literal.text.c_str(), nullptr);
      if (std::isfinite(d)) return json(d);
    }
    error = "Float cannot represent non numeric value: " + ast::printValue(literal);
  } else if (name == "String") {
    if (literal.kind == Kind::String) return json(literal.text);
    error = "String cannot represent a non string value: " + ast::printValue(literal);
  } else if (name == "Boolean") {
    if (literal.kind == Kind::Boolean) return json(literal.boolean);
    error = "Boolean cannot represent a non boolean value: " + ast::printValue(literal);
  } else if (name == "ID") {
    // ID keeps the literal's text, so the Int literal 42 becomes the string "42".
    if (literal.kind == Kind::String || literal.kind == Kind::Int) return json(literal.text);
    error = "ID cannot represent a non-string and non-integer value: " + ast::printValue(literal);
  } else {
    // A custom scalar's literal is converted structurally, with variables replaced by their
    // values.
    return literalToJson(literal, variables);
  }
  return std::nullopt;
}

std::optional<json> leafResult(const TypeDefinition& type, const json& value, std::string& error) {
  const std::string& name = type.name;
  if (type.kind == TypeKind::Enum) {
    // An enum result must be a string that exactly names one of the type's values. Non-strings and
    // unknown names get the same message.
    if (value.is_string() && type.hasEnumValue(value.get_ref<const std::string&>())) return value;
    error = "Enum \"" + name + "\" cannot represent value: " + briefJson(value);
    return std::nullopt;
  }
  if (name == "Int") return intOrError(value, error);
  if (name == "Float") {
    if (value.is_number()) return value;
    error = "Float cannot represent non numeric value: " + briefJson(value);
  } else if (name == "String") {
    // Numbers and booleans read as their text; nothing is lost.
    if (value.is_string()) return value;
    // For example, true becomes "true" and 2.5 becomes "2.5".
    if (value.is_number() || value.is_boolean()) return json(value.dump());
    error = "String cannot represent value: " + briefJson(value);
  } else if (name == "Boolean") {
    if (value.is_boolean()) return value;
    error = "Boolean cannot represent a non boolean value: " + briefJson(value);
  } else if (name == "ID") {
    if (value.is_string()) return value;
    // As with input, only integer IDs are turned into text; 7 becomes "7".
    if (value.is_number_integer()) return json(value.dump());
    error = "ID cannot represent value: " + briefJson(value);
  } else {
    return value;
  }
  return std::nullopt;
}

json literalToJson(const ast::Value& literal, const json* variables) {
  using Kind = ast::Value::Kind;
  switch (literal.kind) {
    case Kind::Variable: {
      // Without a variable map every variable reads as null, as does a variable the map lacks.
      if (variables == nullptr) return nullptr;
      auto it = variables->find(literal.text);
      return it == variables->end() ? json(nullptr) : *it;
    }
    case Kind::Int: {
      std::int64_t n = 0;
      auto [end, status] =
          std::from_chars(literal.text.data(), literal.text.data() + literal.text.size(), n);
      // Integer text too large for int64 falls back to a double, so it keeps an approximate value
      // instead of failing.
      if (status == std::errc()) return n;
      return std::strtod(literal.text.c_str(), nullptr);
    }
    case Kind::Float: return std::strtod(literal.text.c_str(), nullptr);
    case Kind::String:
    case Kind::Enum: return literal.text;
    case Kind::Boolean: return literal.boolean;
    case Kind::Null: return nullptr;
    case Kind::List: {
      json out = json::array();
      for (const auto& item : literal.items) out.push_back(literalToJson(item, variables));
      return out;
    }
    case Kind::Object: {
      json out = json::object();
      for (const auto& field : literal.fields) {
        // If an object literal repeats a field name, the later value overwrites the earlier one.
        out[field.name] = literalToJson(field.value, variables);
      }
      return out;
    }
  }
  return nullptr;
}

}  // namespace norvanta::graphql
