#pragma once
// The schema a server answers for: its types, their fields and arguments, the directives it
// knows and its root operation types. Built from schema text by parseSchema (schema_parser.h).
#include "graphql/ast.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvanta::graphql {

enum class TypeKind { Scalar, Object, Interface, Union, Enum, InputObject };

// An argument of a field or directive, or a field of an input object.
struct InputValueDefinition {
  std::string name;
  std::string description;
  ast::TypeRef type;
  std::optional<ast::Value> defaultLiteral;
  std::optional<nlohmann::json>
      defaultValue;  // the literal coerced to `type` when the schema is built
  std::vector<ast::Directive> directives;
  SourceLocation location;
};

struct FieldDefinition {
  std::string name;
  std::string description;
  std::vector<InputValueDefinition> arguments;
  ast::TypeRef type;
  std::vector<ast::Directive> directives;
  SourceLocation location;

  const InputValueDefinition* argument(std::string_view name) const;
};

struct EnumValueDefinition {
  std::string name;
  std::string description;
  std::vector<ast::Directive> directives;
  SourceLocation location;
};

struct TypeDefinition {
  TypeKind kind = TypeKind::Scalar;
  std::string name;
  std::string description;
  std::vector<FieldDefinition> fields;            // Object, Interface
  std::vector<std::string> interfaces;            // Object, Interface: the ones it implements
  std::vector<std::string> members;               // Union
  std::vector<EnumValueDefinition> enumValues;    // Enum
  std::vector<InputValueDefinition> inputFields;  // InputObject
  std::vector<ast::Directive> directives;
  SourceLocation location;
  bool builtIn = false;

  const FieldDefinition* field(std::string_view name) const;
  const InputValueDefinition* inputField(std::string_view name) const;
  bool hasEnumValue(std::string_view name) const;
  bool implements(std::string_view interfaceName) const;

  bool isLeaf() const { return kind == TypeKind::Scalar || kind == TypeKind::Enum; }
  bool isComposite() const {
    return kind == TypeKind::Object || kind == TypeKind::Interface || kind == TypeKind::Union;
  }
  bool isAbstract() const { return kind == TypeKind::Interface || kind == TypeKind::Union; }
  bool isInputType() const { return isLeaf() || kind == TypeKind::InputObject; }
  bool isOutputType() const { return kind != TypeKind::InputObject; }
};

struct DirectiveDefinition {
  std::string name;  // without "@"
  std::string description;
  std::vector<InputValueDefinition> arguments;
  bool repeatable = false;
  std::vector<std::string> locations;  // QUERY, FIELD, OBJECT, FIELD_DEFINITION, ...
  SourceLocation location;
  bool builtIn = false;

  const InputValueDefinition* argument(std::string_view name) const;
  bool allowedOn(std::string_view location) const;
};

class Schema {
 public:
  Schema();
  Schema(Schema&&) noexcept = default;
  Schema& operator=(Schema&&) noexcept = default;
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  const TypeDefinition* type(std::string_view name) const;
  const DirectiveDefinition* directive(std::string_view name) const;
  // Types and directives in the order they were defined, built-in ones first.
  const std::vector<std::unique_ptr<TypeDefinition>>& types() const { return types_; }
  const std::vector<std::unique_ptr<DirectiveDefinition>>& directives() const {
    return directives_;
  }

  const TypeDefinition* queryType() const { return type(queryTypeName_); }
  const TypeDefinition* mutationType() const { return type(mutationTypeName_); }
  const TypeDefinition* subscriptionType() const { return type(subscriptionTypeName_); }
  const TypeDefinition* rootType(ast::OperationType operation) const;

  // Whether an object of type `object` can stand where `abstract` is expected.
  bool isPossibleType(const TypeDefinition& abstract, const TypeDefinition& object) const;
  // The object types a value of this composite type can have at run time.
  std::vector<const TypeDefinition*> possibleTypes(const TypeDefinition& type) const;
  // Whether some object type is possible for both (a fragment of one can apply inside the other).
  bool typesOverlap(const TypeDefinition& a, const TypeDefinition& b) const;

 private:
  friend class SchemaBuilder;
  TypeDefinition& addType(TypeDefinition type);
  DirectiveDefinition& addDirective(DirectiveDefinition directive);

  std::vector<std::unique_ptr<TypeDefinition>> types_;
  std::unordered_map<std::string_view, const TypeDefinition*> typeIndex_;
  std::vector<std::unique_ptr<DirectiveDefinition>> directives_;
  std::unordered_map<std::string_view, const DirectiveDefinition*> directiveIndex_;
  std::string queryTypeName_;
  std::string mutationTypeName_;
  std::string subscriptionTypeName_;
};

}  // namespace norvanta::graphql
