#pragma once
// How the server supplies data: a resolver per "Type.field", called with the parent object's
// value, the field's coerced arguments and the request's context. A field without a resolver
// reads the member of the parent value named like the field (missing: null).
#include "graphql/schema.h"

#include <nlohmann/json.hpp>

#include <any>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace norvanta::graphql {

// Where a field stands in the response: a chain of keys and list indices, built on the stack
// while the response is. `toJson()` gives ["me", "devices", 0, "label"].
class ResponsePath {
 public:
  ResponsePath(const ResponsePath* parent, std::string_view key)
      : parent_(parent), key_(key), index_(kNoIndex) {}
  ResponsePath(const ResponsePath* parent, std::size_t index) : parent_(parent), index_(index) {}

  const ResponsePath* parent() const { return parent_; }
  bool isIndex() const { return index_ != kNoIndex; }
  std::string_view key() const { return key_; }
  std::size_t index() const { return index_; }
  nlohmann::json toJson() const;

 private:
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
  const ResponsePath* parent_;
  std::string_view key_;
  std::size_t index_;
};

// A field that failed. It becomes an error in the response (with the field's path and
// location) and the field null; `extensions` carries "code" and anything else the client
// reads (for example "reason").
struct FieldError {
  std::string message;
  nlohmann::json extensions = nlohmann::json::object();
};

// A resolver returns the field's value (any JSON: objects for object types, arrays for lists)
// or a FieldError.
using FieldResult = std::variant<nlohmann::json, FieldError>;

struct ResolveInfo {
  const nlohmann::json& parent;  // the parent object's value ({} for the root types)
  // Object: the arguments given or defaulted, coerced. An omitted argument without a default
  // is absent (an explicit null is null): read optional ones with value() or find(), as
  // operator[] on a const json must not be used for a member that may be missing.
  const nlohmann::json& arguments;
  std::string_view fieldName;
  std::string_view parentType;
  const FieldDefinition& field;
  const ResponsePath& path;
  // What the caller passed to execute() or Engine::run(), as they passed it. Pass a pointer to
  // the request's own state and read it back with contextAs<RequestState>().
  const std::any& context;

  // The context as a T*, or null when it holds something else. contextAs<const T>() also
  // reads a context passed as a plain T*.
  template <class T>
  T* contextAs() const {
    using Plain = std::remove_const_t<T>;
    if (Plain* const* held = std::any_cast<Plain*>(&context)) return *held;
    if constexpr (std::is_const_v<T>) {
      if (const Plain* const* held = std::any_cast<const Plain*>(&context)) return *held;
    }
    return nullptr;
  }
};

using Resolver = std::function<FieldResult(const ResolveInfo&)>;

// How long a resolver may take. A quick one answers from a few indexed rows and never waits on
// anything slow (no password hashing, no files, at most a row or two written); documents made
// of quick fields only may be run where a wait would hold up other work.
enum class Pace { MayWait, Quick };

// Resolvers by "Type.field". A resolver that throws makes its field fail with an INTERNAL
// error whose message says nothing about the exception.
class Resolvers {
 public:
  Resolvers& add(std::string_view typeDotField, Resolver resolver, Pace pace = Pace::MayWait);
  const Resolver* find(std::string_view typeName, std::string_view fieldName) const;
  // True for a field read from its parent value (no resolver) and for a quick resolver's.
  bool answersQuickly(std::string_view typeName, std::string_view fieldName) const;
  // Keys that name no field of an object type of the schema (typos, removed fields).
  std::vector<std::string> unknownKeys(const Schema& schema) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  struct Entry {
    Resolver resolve;
    Pace pace = Pace::MayWait;
  };
  const Entry* entry(std::string_view typeName, std::string_view fieldName) const;

  using FieldMap = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;
  std::unordered_map<std::string, FieldMap, Hash, std::equal_to<>> byType_;
  std::vector<std::string> malformedKeys_;
};

}  // namespace norvanta::graphql
