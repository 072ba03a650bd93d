#pragma once
// Errors as the response carries them, their codes, and the result type every stage returns.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace norvanta::graphql {

// One-based line and column (in Unicode code points) of a place in a document.
struct SourceLocation {
  int line = 0;
  int column = 0;
  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// Values of `extensions.code`.
namespace code {
inline constexpr std::string_view kParseFailed = "GRAPHQL_PARSE_FAILED";
inline constexpr std::string_view kValidationFailed = "GRAPHQL_VALIDATION_FAILED";
inline constexpr std::string_view kBadUserInput = "BAD_USER_INPUT";
// No operation to run: unknown operation name, or several operations and no name.
inline constexpr std::string_view kOperationResolutionFailure = "OPERATION_RESOLUTION_FAILURE";
// A failure of the server itself (a resolver that threw); the message says nothing more.
inline constexpr std::string_view kInternal = "INTERNAL";
// The schema text is not a usable schema (start-up only, never in a response).
inline constexpr std::string_view kSchemaInvalid = "GRAPHQL_SCHEMA_INVALID";
}  // namespace code

struct GraphQLError {
  std::string message;
  std::vector<SourceLocation> locations;
  nlohmann::json path;        // null, or the response path: keys and list indices
  nlohmann::json extensions;  // null, or an object that carries "code"

  static GraphQLError withCode(std::string message, std::string_view code,
                               std::vector<SourceLocation> locations = {});
  std::string_view code() const;  // empty without one
  // {"message", "locations"?, "path"?, "extensions"?} in that order.
  nlohmann::ordered_json toJson() const;
};

using ErrorList = std::vector<GraphQLError>;

// A value or the errors that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(ErrorList errors) : state_(std::in_place_index<1>, std::move(errors)) {}
  Result(GraphQLError error) : state_(std::in_place_index<1>, ErrorList{std::move(error)}) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const ErrorList& errors() const {
    static const ErrorList kNone;
    return ok() ? kNone : std::get<1>(state_);
  }

 private:
  std::variant<T, ErrorList> state_;
};

}  // namespace norvanta::graphql
