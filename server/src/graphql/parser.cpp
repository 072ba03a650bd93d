/*
 * Parses a request by recursive descent over the one-token lookahead of ParserBase, which also
 * supplies the readers for values, types, arguments and directives. parse reads definitions until
 * the end of the source, then has the document index its fragments. Each parse method starts on
 * the first token of its construct, stores that token's location and leaves the parser on the
 * token after it; selection sets pass through Nesting so depth is bounded. Faults are thrown as
 * SyntaxError, and parseDocument hands the whole parse to catchSyntaxErrors to turn them into a
 * Result.
 */
#include "graphql/parser.h"

#include "graphql/parser_base.h"

namespace norvanta::graphql {
namespace {

class DocumentParser : public ParserBase {
 public:
  explicit DocumentParser(std::string_view source) : ParserBase(source) {}

  ast::Document parse() {
    ast::Document document;
    // The loop runs at least once, so a document holding nothing fails with Unexpected <EOF>.
    do {
      parseDefinition(document);
    } while (!peek(TokenKind::EndOfFile));
    document.indexFragments();
    return document;
  }

 private:
  void parseDefinition(ast::Document& document) {
    // The shorthand form { ... } is a query with no name, variables or directives; its type is
    // left at the ast default.
    if (peek(TokenKind::BraceL)) {
      ast::OperationDefinition operation;
      operation.location = current().location;
      operation.selectionSet = parseSelectionSet();
      document.operations.push_back(std::move(operation));
      return;
    }
    if (peek(TokenKind::Name)) {
      const std::string& word = current().value;
      if (word == "query" || word == "mutation" || word == "subscription") {
        document.operations.push_back(parseOperation());
        return;
      }
      if (word == "fragment") {
        document.fragments.push_back(parseFragment());
        return;
      }
      // Schema keywords get a reason in the message; any other start is a plain unexpected-token
      // error.
      if (word == "schema" || word == "scalar" || word == "type" || word == "interface" ||
          word == "union" || word == "enum" || word == "input" || word == "directive" ||
          word == "extend") {
        unexpected("a request holds only operations and fragments");
      }
    }
    unexpected();
  }

  ast::OperationDefinition parseOperation() {
    ast::OperationDefinition operation;
    operation.location = current().location;
    const std::string word = expectName();
    operation.type = word == "query"      ? ast::OperationType::Query
                     : word == "mutation" ? ast::OperationType::Mutation
                                          : ast::OperationType::Subscription;
    if (peek(TokenKind::Name)) operation.name = expectName();
    if (skip(TokenKind::ParenL)) {
      // At least one variable is needed, so "()" fails when expect looks for "$".
      do {
        operation.variables.push_back(parseVariableDefinition());
      } while (!skip(TokenKind::ParenR));
    }
    operation.directives = parseDirectives(false);
    operation.selectionSet = parseSelectionSet();
    return operation;
  }

  ast::VariableDefinition parseVariableDefinition() {
    ast::VariableDefinition variable;
    variable.location = current().location;
    expect(TokenKind::Dollar);
    variable.name = expectName();
    expect(TokenKind::Colon);
    variable.type = parseTypeReference();
    // Defaults and directives of variables are constant, so a variable inside them is a syntax
    // error.
    if (skip(TokenKind::Equals)) variable.defaultValue = parseValue(true);
    variable.directives = parseDirectives(true);
    return variable;
  }

  ast::FragmentDefinition parseFragment() {
    ast::FragmentDefinition fragment;
    fragment.location = current().location;
    expectKeyword("fragment");
    // Refuses a fragment named on.
    if (peekKeyword("on")) unexpected();
    fragment.name = expectName();
    expectKeyword("on");
    fragment.typeCondition = expectName();
    fragment.directives = parseDirectives(false);
    fragment.selectionSet = parseSelectionSet();
    return fragment;
  }

  ast::SelectionSet parseSelectionSet() {
    Nesting nesting(*this);
    ast::SelectionSet set;
    set.location = current().location;
    expect(TokenKind::BraceL);
    // A selection set needs at least one selection, so "{}" fails.
    do {
      set.selections.push_back(parseSelection());
    } while (!skip(TokenKind::BraceR));
    return set;
  }

  ast::Selection parseSelection() {
    if (!peek(TokenKind::Spread)) return ast::Selection{parseField()};
    SourceLocation start = current().location;
    advance();
    // ...Name is a spread unless the name is on. Both ... on T and ... followed by directives or a
    // brace are inline fragments.
    if (peek(TokenKind::Name) && !peekKeyword("on")) {
      ast::FragmentSpread spread;
      spread.location = start;
      spread.name = expectName();
      spread.directives = parseDirectives(false);
      return ast::Selection{std::move(spread)};
    }
    ast::InlineFragment fragment;
    fragment.location = start;
    if (peekKeyword("on")) {
      advance();
      fragment.typeCondition = expectName();
    }
    fragment.directives = parseDirectives(false);
    fragment.selectionSet = parseSelectionSet();
    return ast::Selection{std::move(fragment)};
  }

  ast::Field parseField() {
    ast::Field field;
    field.location = current().location;
    field.name = expectName();
    if (skip(TokenKind::Colon)) {
      // In alias: name, the first name read is the alias.
      field.alias = std::move(field.name);
      field.name = expectName();
    }
    field.arguments = parseArguments(false);
    field.directives = parseDirectives(false);
    if (peek(TokenKind::BraceL)) field.selectionSet = parseSelectionSet();
    return field;
  }
};

}  // namespace

Result<ast::Document> parseDocument(std::string_view source) {
  return catchSyntaxErrors<ast::Document>([&] { return DocumentParser(source).parse(); });
}

}  // namespace norvanta::graphql
