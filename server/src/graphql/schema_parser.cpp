/*
 * Turns schema text into a SchemaDocument by recursive descent over ParserBase's tokens, without
 * judging meaning: unknown types, duplicate names and kind rules are left to the schema builder.
 * parse reads definitions until end of file, and parseDefinition dispatches on the leading
 * keyword. It sends `extend` types to extensions, `schema` and `extend schema` entries to roots,
 * and everything else to types or directives. Syntax problems stop the parse through unexpected,
 * expect and SyntaxError.
 */
#include "graphql/schema_document.h"

#include "graphql/parser_base.h"

namespace norvanta::graphql {
namespace {

class SchemaTextParser : public ParserBase {
 public:
  explicit SchemaTextParser(std::string_view source) : ParserBase(source) {}

  // The do-while demands at least one definition: empty text reaches parseTypeDefinition at end of
  // file and is refused there.
  SchemaDocument parse() {
    SchemaDocument document;
    do {
      parseDefinition(document);
    } while (!peek(TokenKind::EndOfFile));
    return document;
  }

 private:
  void parseDefinition(SchemaDocument& document) {
    std::optional<std::string> description = parseDescription();
    // Taken after the description, so a definition's location points at its keyword (or at
    // `extend`), not at its description.
    SourceLocation start = current().location;
    if (peekKeyword("extend")) {
      if (description) unexpected("an extension has no description");
      advance();
      // `extend schema` adds its entries to roots without setting schemaDefinition, which is how
      // the builder tells it apart from a `schema` block.
      if (peekKeyword("schema")) {
        parseSchemaDefinition(document);
      } else {
        document.extensions.push_back(parseTypeDefinition(start, {}));
      }
      return;
    }
    if (peekKeyword("schema")) {
      // Only one `schema` block is accepted, so the builder sees a single schemaDefinition
      // location; a description before it is read and dropped.
      if (document.schemaDefinition) unexpected("the schema is defined once");
      document.schemaDefinition = start;
      parseSchemaDefinition(document);
    } else if (peekKeyword("directive")) {
      document.directives.push_back(parseDirectiveDefinition(start, description.value_or("")));
    } else {
      document.types.push_back(parseTypeDefinition(start, description.value_or("")));
    }
  }

  // Serves both `schema` and `extend schema`, the caller having consumed `extend` already.
  // Directives here are parsed and discarded. The body needs at least one `operation: Type` entry,
  // so `schema {}` fails at expectName. Repeated operations pass here and are reported by the
  // builder.
  void parseSchemaDefinition(SchemaDocument& document) {
    expectKeyword("schema");
    parseDirectives(true);
    expect(TokenKind::BraceL);
    do {
      RootOperationDefinition root;
      root.location = current().location;
      std::string operation = expectName();
      if (operation == "query") {
        root.operation = ast::OperationType::Query;
      } else if (operation == "mutation") {
        root.operation = ast::OperationType::Mutation;
      } else if (operation == "subscription") {
        root.operation = ast::OperationType::Subscription;
      } else {
        throw SyntaxError("Syntax Error: Unexpected Name \"" + operation +
                              "\"; expected query, mutation or subscription.",
                          root.location);
      }
      expect(TokenKind::Colon);
      root.typeName = expectName();
      document.roots.push_back(std::move(root));
    } while (!skip(TokenKind::BraceR));
  }

  // The keyword fixes the kind and so which lists get filled. Bodies are optional, so `type A` or
  // `union U` parse with empty lists that the builder reports. Empty braces such as `enum E {}`
  // fail, because at least one item is required inside them.
  TypeDefinition parseTypeDefinition(SourceLocation start, std::string description) {
    TypeDefinition type;
    type.location = start;
    type.description = std::move(description);
    if (!peek(TokenKind::Name)) unexpected();
    const std::string keyword = current().value;
    if (keyword == "scalar") {
      type.kind = TypeKind::Scalar;
    } else if (keyword == "type") {
      type.kind = TypeKind::Object;
    } else if (keyword == "interface") {
      type.kind = TypeKind::Interface;
    } else if (keyword == "union") {
      type.kind = TypeKind::Union;
    } else if (keyword == "enum") {
      type.kind = TypeKind::Enum;
    } else if (keyword == "input") {
      type.kind = TypeKind::InputObject;
    } else {
      unexpected("schema text holds type, directive and schema definitions");
    }
    advance();
    type.name = expectName();

    switch (type.kind) {
      case TypeKind::Object:
      case TypeKind::Interface:
        type.interfaces = parseImplements();
        type.directives = parseDirectives(true);
        if (peek(TokenKind::BraceL)) type.fields = parseFields();
        break;
      case TypeKind::Union:
        type.directives = parseDirectives(true);
        // A leading pipe is allowed, so `= | A | B` and `= A | B` both give members A and B.
        if (skip(TokenKind::Equals)) {
          skip(TokenKind::Pipe);
          do {
            type.members.push_back(expectName());
          } while (skip(TokenKind::Pipe));
        }
        break;
      case TypeKind::Enum:
        type.directives = parseDirectives(true);
        if (skip(TokenKind::BraceL)) {
          do {
            type.enumValues.push_back(parseEnumValue());
          } while (!skip(TokenKind::BraceR));
        }
        break;
      case TypeKind::InputObject:
        type.directives = parseDirectives(true);
        if (skip(TokenKind::BraceL)) {
          do {
            type.inputFields.push_back(parseInputValue());
          } while (!skip(TokenKind::BraceR));
        }
        break;
      case TypeKind::Scalar: type.directives = parseDirectives(true); break;
    }
    return type;
  }

  // `implements & A & B` and `implements A & B` both give A and B; without the keyword the list is
  // empty.
  std::vector<std::string> parseImplements() {
    std::vector<std::string> names;
    if (!peekKeyword("implements")) return names;
    advance();
    skip(TokenKind::Amp);
    do {
      names.push_back(expectName());
    } while (skip(TokenKind::Amp));
    return names;
  }

  std::vector<FieldDefinition> parseFields() {
    std::vector<FieldDefinition> fields;
    expect(TokenKind::BraceL);
    do {
      FieldDefinition field;
      field.description = parseDescription().value_or("");
      field.location = current().location;
      field.name = expectName();
      field.arguments = parseArgumentDefinitions();
      expect(TokenKind::Colon);
      field.type = parseTypeReference();
      field.directives = parseDirectives(true);
      fields.push_back(std::move(field));
    } while (!skip(TokenKind::BraceR));
    return fields;
  }

  // Arguments are optional, but `()` with nothing inside fails because parseInputValue needs a
  // name.
  std::vector<InputValueDefinition> parseArgumentDefinitions() {
    std::vector<InputValueDefinition> arguments;
    if (!skip(TokenKind::ParenL)) return arguments;
    do {
      arguments.push_back(parseInputValue());
    } while (!skip(TokenKind::ParenR));
    return arguments;
  }

  InputValueDefinition parseInputValue() {
    InputValueDefinition value;
    value.description = parseDescription().value_or("");
    value.location = current().location;
    value.name = expectName();
    expect(TokenKind::Colon);
    value.type = parseTypeReference();
    // The default is kept as an unchecked literal; the builder coerces it against the declared
    // type later.
    if (skip(TokenKind::Equals)) value.defaultLiteral = parseValue(true);
    value.directives = parseDirectives(true);
    return value;
  }

  EnumValueDefinition parseEnumValue() {
    EnumValueDefinition value;
    value.description = parseDescription().value_or("");
    value.location = current().location;
    if (peekKeyword("true") || peekKeyword("false") || peekKeyword("null")) {
      unexpected("an enum value cannot be true, false or null");
    }
    value.name = expectName();
    value.directives = parseDirectives(true);
    return value;
  }

  DirectiveDefinition parseDirectiveDefinition(SourceLocation start, std::string description) {
    DirectiveDefinition directive;
    directive.location = start;
    directive.description = std::move(description);
    expectKeyword("directive");
    expect(TokenKind::At);
    directive.name = expectName();
    directive.arguments = parseArgumentDefinitions();
    if (peekKeyword("repeatable")) {
      directive.repeatable = true;
      advance();
    }
    expectKeyword("on");
    // Locations take an optional leading pipe and are checked before being consumed, so the error
    // points at the bad name; a repeated location is accepted.
    skip(TokenKind::Pipe);
    do {
      if (!peek(TokenKind::Name) || !isDirectiveLocation(current().value)) {
        unexpected("expected a directive location");
      }
      directive.locations.push_back(expectName());
    } while (skip(TokenKind::Pipe));
    return directive;
  }

  // Exact, case-sensitive match against the 19 executable and type-system location names.
  static bool isDirectiveLocation(std::string_view name) {
    static constexpr std::string_view kLocations[] = {"QUERY",
                                                      "MUTATION",
                                                      "SUBSCRIPTION",
                                                      "FIELD",
                                                      "FRAGMENT_DEFINITION",
                                                      "FRAGMENT_SPREAD",
                                                      "INLINE_FRAGMENT",
                                                      "VARIABLE_DEFINITION",
                                                      "SCHEMA",
                                                      "SCALAR",
                                                      "OBJECT",
                                                      "FIELD_DEFINITION",
                                                      "ARGUMENT_DEFINITION",
                                                      "INTERFACE",
                                                      "UNION",
                                                      "ENUM",
                                                      "ENUM_VALUE",
                                                      "INPUT_OBJECT",
                                                      "INPUT_FIELD_DEFINITION"};
    for (std::string_view location : kLocations) {
      if (location == name) return true;
    }
    return false;
  }
};

}  // namespace

// A fresh parser per call, so nothing is shared between calls.
SchemaDocument readSchemaDocument(std::string_view source) {
  return SchemaTextParser(source).parse();
}

}  // namespace norvanta::graphql
