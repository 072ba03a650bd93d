// Puts schema text together into a Schema and checks that it is one: every type referred to
// exists and has the right kind for its place, objects provide what their interfaces require,
// defaults fit their types, directives are known and used where they are allowed.
#include "graphql/parser_base.h"
#include "graphql/schema_document.h"
#include "graphql/schema_parser.h"
#include "graphql/values.h"

#include <set>

namespace norvanta::graphql {
namespace {

// Built-in scalars and directives, read as a separate document on every parseSchema call and added
// before the user's text. A user definition named Int is therefore reported as a redefinition, and
// the @deprecated default gets coerced like any other.
constexpr std::string_view kBuiltIns = R"(
scalar Int
scalar Float
scalar String
scalar Boolean
scalar ID
directive @include(if: Boolean!) on FIELD | FRAGMENT_SPREAD | INLINE_FRAGMENT
directive @skip(if: Boolean!) on FIELD | FRAGMENT_SPREAD | INLINE_FRAGMENT
directive @deprecated(reason: String = "No longer supported")
  on FIELD_DEFINITION | ARGUMENT_DEFINITION | INPUT_FIELD_DEFINITION | ENUM_VALUE
directive @specifiedBy(url: String!) on SCALAR
)";

// Noun used in the extension kind-mismatch message; a kind outside the switch gives an empty view.
std::string_view kindName(TypeKind kind) {
  switch (kind) {
    case TypeKind::Scalar: return "scalar";
    case TypeKind::Object: return "object type";
    case TypeKind::Interface: return "interface";
    case TypeKind::Union: return "union";
    case TypeKind::Enum: return "enum";
    case TypeKind::InputObject: return "input object";
  }
  return {};
}

// Directive location under which a type's own directives are checked; an enum's directives, for
// example, must allow ENUM.
std::string_view directiveLocationOf(TypeKind kind) {
  switch (kind) {
    case TypeKind::Scalar: return "SCALAR";
    case TypeKind::Object: return "OBJECT";
    case TypeKind::Interface: return "INTERFACE";
    case TypeKind::Union: return "UNION";
    case TypeKind::Enum: return "ENUM";
    case TypeKind::InputObject: return "INPUT_OBJECT";
  }
  return {};
}

// Moves every element of `from` onto the end of `to`, keeping order; `from` keeps its size but its
// elements are left moved-from.
template <class Items>
void appendAll(Items& to, Items& from) {
  for (auto& item : from) to.push_back(std::move(item));
}

}  // namespace

// Collects built-in and user definitions into schema_ and records every problem in errors_. build
// moves both of them out, so each builder serves a single build.
class SchemaBuilder {
 public:
  Result<Schema> build(SchemaDocument builtIns, SchemaDocument document) {
    // Built-ins go in first, so a user type reusing one of their names hits the duplicate branch
    // with existing->builtIn set.
    addDefinitions(builtIns, true);
    addDefinitions(document, false);
    // Extensions are applied only after every definition is in place, so `extend type User` may
    // appear in the text before `type User`.
    applyExtensions(document);
    chooseRootTypes(document);
    // Checks run after extensions, so appended fields, members and values are checked together
    // with the originals and duplicates across them are caught; built-ins are not checked.
    for (const auto& type : schema_.types_) {
      if (!type->builtIn) checkType(*type);
    }
    for (const auto& directive : schema_.directives_) {
      if (!directive->builtIn) checkDirectiveDefinition(*directive);
    }
    // Defaults are coerced even after errors, built-ins included; values whose named type is
    // unknown are skipped there, so no error is repeated.
    coerceDefaults();
    // Any single error discards the whole schema, and the caller gets every collected error, not
    // only the first.
    if (!errors_.empty()) return std::move(errors_);
    return std::move(schema_);
  }

 private:
  // Every builder error carries the schema-invalid code and exactly one location.
  void error(std::string message, SourceLocation location) {
    errors_.push_back(GraphQLError::withCode(std::move(message), code::kSchemaInvalid, {location}));
  }

  // Linear search by name that returns a writable pointer, which applyExtensions needs in order to
  // append to a type; returns nullptr when no type has that name.
  TypeDefinition* mutableType(std::string_view name) {
    for (auto& type : schema_.types_) {
      if (type->name == name) return type.get();
    }
    return nullptr;
  }

  // Moves definitions out of `document`, hence the non-const reference. Rejected ones stay behind,
  // so the first definition of a name is the one kept.
  void addDefinitions(SchemaDocument& document, bool builtIn) {
    for (TypeDefinition& type : document.types) {
      if (type.name.starts_with("__")) {
        error("Name \"" + type.name + "\" must not begin with \"__\", which is reserved.",
              type.location);
      } else if (const TypeDefinition* existing = schema_.type(type.name)) {
        // A user `scalar String` gets the built-in message, while a second user `type User` gets
        // the only-one message.
        error(existing->builtIn
                  ? "Type \"" + type.name + "\" is built in and cannot be defined again."
                  : "There can be only one type named \"" + type.name + "\".",
              type.location);
      } else {
        type.builtIn = builtIn;
        schema_.addType(std::move(type));
      }
    }
    for (DirectiveDefinition& directive : document.directives) {
      if (schema_.directive(directive.name) != nullptr) {
        error("There can be only one directive named \"@" + directive.name + "\".",
              directive.location);
      } else {
        directive.builtIn = builtIn;
        schema_.addDirective(std::move(directive));
      }
    }
  }

  // The extension's name and kind only select the target and its location only reports errors; the
  // target keeps its own description and location.
  void applyExtensions(SchemaDocument& document) {
    for (TypeDefinition& extension : document.extensions) {
      TypeDefinition* target = mutableType(extension.name);
      if (target == nullptr) {
        error("Cannot extend type \"" + extension.name + "\" because it is not defined.",
              extension.location);
        continue;
      }
      // An extension must match its target's kind: `extend enum Color` on an object type named
      // Color is an error, and nothing from it is applied.
      if (target->kind != extension.kind) {
        // The article follows the kind name: "an" before input object, enum and interface, and "a"
        // before scalar, object type and union.
        error("Cannot extend type \"" + extension.name + "\": it is not " +
                  (extension.kind == TypeKind::InputObject || extension.kind == TypeKind::Enum ||
                           extension.kind == TypeKind::Interface
                       ? "an "
                       : "a ") +
                  std::string(kindName(extension.kind)) + ".",
              extension.location);
        continue;
      }
      // All six lists are appended whatever the kind, and duplicates created by the merge are left
      // for checkType to report.
      appendAll(target->fields, extension.fields);
      appendAll(target->interfaces, extension.interfaces);
      appendAll(target->members, extension.members);
      appendAll(target->enumValues, extension.enumValues);
      appendAll(target->inputFields, extension.inputFields);
      appendAll(target->directives, extension.directives);
    }
  }

  // `schema { ... }` names the root types; without it the types named Query, Mutation and
  // Subscription are the roots. `extend schema { ... }` adds to either.
  void chooseRootTypes(const SchemaDocument& document) {
    // Both loops below reach these slots by casting between ast::OperationType and an index, so
    // entry i belongs to the operation whose value is i.
    std::string* names[] = {&schema_.queryTypeName_, &schema_.mutationTypeName_,
                            &schema_.subscriptionTypeName_};
    // Defaults apply only without a `schema` block. `extend schema` entries then add to them, so
    // `extend schema { query: Root }` next to a type named Query is reported as a second query
    // type.
    if (!document.schemaDefinition) {
      static const char* kDefaults[] = {"Query", "Mutation", "Subscription"};
      for (int i = 0; i < 3; ++i) {
        if (const TypeDefinition* type = schema_.type(kDefaults[i])) {
          *names[i] = kDefaults[i];
          checkRootType(kDefaults[i], static_cast<ast::OperationType>(i), type->location);
        }
      }
    }
    for (const RootOperationDefinition& root : document.roots) {
      std::string& name = *names[static_cast<int>(root.operation)];
      // A slot already filled, by a default or by an earlier entry, keeps its first name; the
      // later entry is only reported.
      if (!name.empty()) {
        error("There can be only one " + std::string(ast::operationTypeName(root.operation)) +
                  " type in the schema.",
              root.location);
        continue;
      }
      name = root.typeName;
      checkRootType(root.typeName, root.operation, root.location);
    }
    if (schema_.queryTypeName_.empty()) {
      error("The query root type must be provided.",
            document.schemaDefinition.value_or(SourceLocation{1, 1}));
    }
  }

  // Shared by default and explicit roots: the named type must exist and must be an object type.
  void checkRootType(const std::string& name, ast::OperationType operation,
                     SourceLocation location) {
    const TypeDefinition* type = schema_.type(name);
    if (type == nullptr) {
      error("Unknown type \"" + name + "\".", location);
    } else if (type->kind != TypeKind::Object) {
      error("The " + std::string(ast::operationTypeName(operation)) +
                " root type must be an object type, but \"" + name + "\" is not.",
            location);
    }
  }

  // Checks the type's own directives against its kind's location, then the rules of its kind;
  // scalars have nothing more to check.
  void checkType(const TypeDefinition& type) {
    checkDirectives(type.directives, directiveLocationOf(type.kind));
    switch (type.kind) {
      case TypeKind::Object:
      case TypeKind::Interface: checkFieldsAndInterfaces(type); break;
      case TypeKind::Union: checkUnion(type); break;
      case TypeKind::Enum: checkEnum(type); break;
      case TypeKind::InputObject:
        if (type.inputFields.empty()) {
          error("Input object type \"" + type.name + "\" must define one or more fields.",
                type.location);
        }
        // The prefix and empty suffix give coordinates such as "Point.x" for input fields.
        checkInputValues(type.inputFields, type.name + ".", "", "INPUT_FIELD_DEFINITION");
        break;
      case TypeKind::Scalar: break;
    }
  }

  // Covers objects and interfaces alike. Field names must be unique and unreserved and field types
  // must be known output types. Arguments are checked as input values, then each listed interface
  // is validated once.
  void checkFieldsAndInterfaces(const TypeDefinition& type) {
    if (type.fields.empty()) {
      error("Type \"" + type.name + "\" must define one or more fields.", type.location);
    }
    // The set holds views into the field names of `type`; a repeated name is reported but the
    // field is still checked in full.
    std::set<std::string_view> seen;
    for (const FieldDefinition& field : type.fields) {
      const std::string coordinate = type.name + "." + field.name;
      if (!seen.insert(field.name).second) {
        error("Field \"" + coordinate + "\" can only be defined once.", field.location);
      }
      if (field.name.starts_with("__")) {
        error("Name \"" + field.name + "\" must not begin with \"__\", which is reserved.",
              field.location);
      }
      // knownType has already reported an unknown type, so only a type that was found is tested
      // for being an output type.
      const TypeDefinition* fieldType = knownType(field.type, field.location);
      if (fieldType != nullptr && !fieldType->isOutputType()) {
        error("The type of \"" + coordinate + "\" must be an output type but got: \"" +
                  field.type.toString() + "\".",
              field.location);
      }
      checkDirectives(field.directives, "FIELD_DEFINITION");
      checkInputValues(field.arguments, coordinate + "(", ":)", "ARGUMENT_DEFINITION");
    }

    std::set<std::string_view> implemented;
    // A repeated interface name is reported once per extra listing and is not checked again; an
    // interface naming itself is refused with the non-interface message.
    for (const std::string& interfaceName : type.interfaces) {
      if (!implemented.insert(interfaceName).second) {
        error("Type \"" + type.name + "\" can only implement \"" + interfaceName + "\" once.",
              type.location);
        continue;
      }
      const TypeDefinition* interface = schema_.type(interfaceName);
      if (interface == nullptr) {
        error("Unknown type \"" + interfaceName + "\".", type.location);
      } else if (interface->kind != TypeKind::Interface || interface == &type) {
        error("Type \"" + type.name +
                  "\" must only implement interface types, it cannot implement \"" + interfaceName +
                  "\".",
              type.location);
      } else {
        checkImplementation(type, *interface);
      }
    }
  }

  // Interfaces inherited through `interface` must be listed directly on `type`. Every interface
  // field must be present with a covariant type, and each interface argument must be present with
  // an equal type view. Any extra argument must be optional.
  void checkImplementation(const TypeDefinition& type, const TypeDefinition& interface) {
    for (const std::string& inherited : interface.interfaces) {
      if (!type.implements(inherited)) {
        error("Type \"" + type.name + "\" must implement \"" + inherited +
                  "\" because it is implemented by \"" + interface.name + "\".",
              type.location);
      }
    }
    for (const FieldDefinition& expected : interface.fields) {
      const std::string coordinate = interface.name + "." + expected.name;
      const FieldDefinition* field = type.field(expected.name);
      if (field == nullptr) {
        error("Interface field \"" + coordinate + "\" expected but \"" + type.name +
                  "\" does not provide it.",
              type.location);
        continue;
      }
      // Field types may narrow, so `[Dog!]!` satisfies `[Animal]`, while argument types are
      // compared below with != on their views.
      if (!isSubType(field->type.view(), expected.type.view())) {
        error("Interface field \"" + coordinate + "\" expects type \"" + expected.type.toString() +
                  "\" but \"" + type.name + "." + field->name + "\" is type \"" +
                  field->type.toString() + "\".",
              field->location);
      }
      for (const InputValueDefinition& argument : expected.arguments) {
        const InputValueDefinition* given = field->argument(argument.name);
        if (given == nullptr) {
          error("Interface field argument \"" + coordinate + "(" + argument.name +
                    ":)\" expected but \"" + type.name + "." + field->name +
                    "\" does not provide it.",
                field->location);
        } else if (given->type.view() != argument.type.view()) {
          error("Interface field argument \"" + coordinate + "(" + argument.name +
                    ":)\" expects type \"" + argument.type.toString() + "\" but \"" + type.name +
                    "." + field->name + "(" + argument.name + ":)\" is type \"" +
                    given->type.toString() + "\".",
                given->location);
        }
      }
      // An argument the interface lacks is allowed only if it can be left out, being nullable or
      // having a default: `b: String! = "x"` passes, and `b: String!` does not.
      for (const InputValueDefinition& argument : field->arguments) {
        if (expected.argument(argument.name) == nullptr && argument.type.view().isNonNull() &&
            !argument.defaultLiteral) {
          error("Field \"" + type.name + "." + field->name + "\" includes required argument \"" +
                    argument.name + "\" that is missing from the interface field \"" + coordinate +
                    "\".",
                argument.location);
        }
      }
    }
  }

  // Whether a field of type `sub` satisfies an interface field of type `super`.
  bool isSubType(ast::TypeView sub, ast::TypeView super) const {
    // Non-null wrappers are peeled first, then lists, then names are compared. For `[Dog!]!`
    // against `[Animal]`, super is nullable, so the sub's outer non-null is dropped. Both lists
    // then unwrap to Dog! and Animal, the inner non-null is dropped, and Dog passes if it is a
    // possible type of Animal.
    if (super.isNonNull()) return sub.isNonNull() && isSubType(sub.unwrapped(), super.unwrapped());
    if (sub.isNonNull()) return isSubType(sub.unwrapped(), super);
    if (super.isList()) return sub.isList() && isSubType(sub.unwrapped(), super.unwrapped());
    if (sub.isList()) return false;
    // Equal names match without a lookup, so an unknown name matches itself; knownType reports it
    // separately.
    if (sub.name() == super.name()) return true;
    const TypeDefinition* subType = schema_.type(sub.name());
    const TypeDefinition* superType = schema_.type(super.name());
    // A different name can satisfy only an abstract super type: either an object that is one of
    // its possible types, or an interface that implements it.
    if (subType == nullptr || superType == nullptr || !superType->isAbstract()) return false;
    return schema_.isPossibleType(*superType, *subType) ||
           (subType->kind == TypeKind::Interface && subType->implements(superType->name));
  }

  // Members must be unique, known object types. The duplicate test comes first, so a repeated
  // unknown name is reported as unknown only once.
  void checkUnion(const TypeDefinition& type) {
    if (type.members.empty()) {
      error("Union type \"" + type.name + "\" must define one or more member types.",
            type.location);
    }
    std::set<std::string_view> seen;
    for (const std::string& member : type.members) {
      const TypeDefinition* memberType = schema_.type(member);
      if (!seen.insert(member).second) {
        error("Union type \"" + type.name + "\" can only include type \"" + member + "\" once.",
              type.location);
      } else if (memberType == nullptr) {
        error("Unknown type \"" + member + "\".", type.location);
      } else if (memberType->kind != TypeKind::Object) {
        error("Union type \"" + type.name +
                  "\" can only include object types, it cannot include \"" + member + "\".",
              type.location);
      }
    }
  }

  // Enum values must be unique and their directives must allow ENUM_VALUE; true, false and null
  // were already refused by the parser.
  void checkEnum(const TypeDefinition& type) {
    if (type.enumValues.empty()) {
      error("Enum type \"" + type.name + "\" must define one or more values.", type.location);
    }
    std::set<std::string_view> seen;
    for (const EnumValueDefinition& value : type.enumValues) {
      if (!seen.insert(value.name).second) {
        error("Enum value \"" + type.name + "." + value.name + "\" can only be defined once.",
              value.location);
      }
      checkDirectives(value.directives, "ENUM_VALUE");
    }
  }

  // Arguments of a field or directive, or the fields of an input object.
  void checkInputValues(const std::vector<InputValueDefinition>& values, const std::string& prefix,
                        const std::string& suffix, std::string_view directiveLocation) {
    std::set<std::string_view> seen;
    for (const InputValueDefinition& value : values) {
      // Coordinates come from the caller: "Type.field(arg:)" for field arguments, "@dir(arg:)" for
      // directive arguments and "Input.field" for input fields.
      const std::string coordinate = prefix + value.name + suffix;
      if (!seen.insert(value.name).second) {
        error("\"" + coordinate + "\" can only be defined once.", value.location);
      }
      if (value.name.starts_with("__")) {
        error("Name \"" + value.name + "\" must not begin with \"__\", which is reserved.",
              value.location);
      }
      const TypeDefinition* type = knownType(value.type, value.location);
      if (type != nullptr && !type->isInputType()) {
        error("The type of \"" + coordinate + "\" must be an input type but got: \"" +
                  value.type.toString() + "\".",
              value.location);
      }
      checkDirectives(value.directives, directiveLocation);
    }
  }

  // Only the arguments are checked here; the parser already limited location names to the known
  // list.
  void checkDirectiveDefinition(const DirectiveDefinition& directive) {
    checkInputValues(directive.arguments, "@" + directive.name + "(", ":)", "ARGUMENT_DEFINITION");
  }

  // Each directive used must be defined, built-in or user, and must list `location` among its
  // allowed locations.
  void checkDirectives(const std::vector<ast::Directive>& directives, std::string_view location) {
    for (const ast::Directive& used : directives) {
      const DirectiveDefinition* definition = schema_.directive(used.name);
      if (definition == nullptr) {
        error("Unknown directive \"@" + used.name + "\".", used.location);
      } else if (!definition->allowedOn(location)) {
        error("Directive \"@" + used.name + "\" may not be used on " + std::string(location) + ".",
              used.location);
      }
    }
  }

  // Reports ref.name when no type has it. Returning nullptr lets the caller skip its kind check,
  // so one unknown type yields one error.
  const TypeDefinition* knownType(const ast::TypeRef& ref, SourceLocation location) {
    const TypeDefinition* type = schema_.type(ref.name);
    if (type == nullptr) error("Unknown type \"" + ref.name + "\".", location);
    return type;
  }

  // Walks every field argument, every input field and every directive argument, built-ins
  // included, using the same coordinates the checks use.
  void coerceDefaults() {
    for (auto& type : schema_.types_) {
      for (FieldDefinition& field : type->fields) {
        for (InputValueDefinition& argument : field.arguments) {
          coerceDefault(argument, type->name + "." + field.name + "(" + argument.name + ":)");
        }
      }
      for (InputValueDefinition& inputField : type->inputFields) {
        coerceDefault(inputField, type->name + "." + inputField.name);
      }
    }
    for (auto& directive : schema_.directives_) {
      for (InputValueDefinition& argument : directive->arguments) {
        coerceDefault(argument, "@" + directive->name + "(" + argument.name + ":)");
      }
    }
  }

  void coerceDefault(InputValueDefinition& value, const std::string& coordinate) {
    // There is nothing to coerce without a literal, and an unknown named type was already reported
    // by knownType.
    if (!value.defaultLiteral || schema_.type(value.type.name) == nullptr) return;
    std::vector<InputProblem> problems;
    // The coerced value is stored even when problems are found; each problem becomes its own error
    // at the problem's location rather than the definition's.
    value.defaultValue =
        coerceLiteral(schema_, value.type.view(), *value.defaultLiteral, nullptr, problems);
    for (const InputProblem& problem : problems) {
      error("The default value of \"" + coordinate + "\" is invalid: " + problem.message,
            problem.location);
    }
  }

  // Receives the moved definitions from both documents and is moved out of build when there are no
  // errors.
  Schema schema_;
  ErrorList errors_;
};

// Syntax errors in the user's text come back as errors before any building; the built-in text is
// read without that wrapper.
Result<Schema> parseSchema(std::string_view source) {
  Result<SchemaDocument> document =
      catchSyntaxErrors<SchemaDocument>([&] { return readSchemaDocument(source); });
  if (!document) return document.errors();
  // The built-in text is read afresh on each call, so every build moves its own copies into the
  // Schema.
  return SchemaBuilder().build(readSchemaDocument(kBuiltIns), std::move(document).value());
}

}  // namespace norvanta::graphql
