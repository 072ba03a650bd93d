/*
 * Token-level groundwork shared by the parsers: a single token of lookahead pulled from a Lexer,
 * checks that consume or reject that token, and readers for values, type references, arguments,
 * directives and descriptions. Every reader expects token_ to be the first token of its construct
 * and leaves it on the first token after. Faults throw SyntaxError at the current token's
 * location, and Nesting bounds the depth of the readers that call themselves.
 */
#include "graphql/parser_base.h"

namespace norvanta::graphql {

// Primes the one-token lookahead, so a lexing fault in the first token throws from the
// constructor.
ParserBase::ParserBase(std::string_view source) : lexer_(source) { token_ = lexer_.next(); }

// depth_ stays raised for as long as the guard lives. On overflow the increment is undone before
// throwing, because a destructor does not run for an object whose constructor threw.
ParserBase::Nesting::Nesting(ParserBase& parser) : parser_(parser) {
  if (++parser_.depth_ > kMaxNesting) {
    --parser_.depth_;
    throw SyntaxError(
        "Syntax Error: The document nests deeper than " + std::to_string(kMaxNesting) + " levels.",
        parser_.token_.location);
  }
}

bool ParserBase::peekKeyword(std::string_view word) const {
  return token_.kind == TokenKind::Name && token_.value == word;
}

void ParserBase::advance() { token_ = lexer_.next(); }

bool ParserBase::skip(TokenKind kind) {
  if (token_.kind != kind) return false;
  advance();
  return true;
}

Token ParserBase::expect(TokenKind kind) {
  if (token_.kind != kind) {
    // Name and EOF read bare and punctuators in quotes, as in Expected Name, found "}" or Expected
    // ":", found Name "x".
    throw SyntaxError("Syntax Error: Expected " +
                          (kind == TokenKind::Name || kind == TokenKind::EndOfFile
                               ? std::string(tokenKindName(kind))
                               : "\"" + std::string(tokenKindName(kind)) + "\"") +
                          ", found " + describeToken(token_) + ".",
                      token_.location);
  }
  // Moved out before advance overwrites token_ with the next token.
  Token taken = std::move(token_);
  advance();
  return taken;
}

void ParserBase::expectKeyword(std::string_view word) {
  if (!peekKeyword(word)) {
    throw SyntaxError("Syntax Error: Expected \"" + std::string(word) + "\", found " +
                          describeToken(token_) + ".",
                      token_.location);
  }
  advance();
}

std::string ParserBase::expectName() { return expect(TokenKind::Name).value; }

void ParserBase::unexpected() const {
  throw SyntaxError("Syntax Error: Unexpected " + describeToken(token_) + ".", token_.location);
}

void ParserBase::unexpected(const std::string& why) const {
  throw SyntaxError("Syntax Error: Unexpected " + describeToken(token_) + "; " + why + ".",
                    token_.location);
}

// In constant values a variable is refused. true, false and null are names recognised by their
// text, every other name is an enum value, and both string kinds give Kind::String with decoded
// text.
ast::Value ParserBase::parseValue(bool constant) {
  ast::Value value;
  value.location = token_.location;
  switch (token_.kind) {
    case TokenKind::Dollar:
      if (constant) unexpected("a variable cannot stand in a constant value");
      advance();
      value.kind = ast::Value::Kind::Variable;
      value.text = expectName();
      return value;
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::String:
    case TokenKind::BlockString:
      value.kind = token_.kind == TokenKind::Int     ? ast::Value::Kind::Int
                   : token_.kind == TokenKind::Float ? ast::Value::Kind::Float
                                                     : ast::Value::Kind::String;
      value.text = std::move(token_.value);
      advance();
      return value;
    case TokenKind::Name:
      if (token_.value == "true" || token_.value == "false") {
        value.kind = ast::Value::Kind::Boolean;
        value.boolean = token_.value == "true";
      } else if (token_.value == "null") {
        value.kind = ast::Value::Kind::Null;
      } else {
        value.kind = ast::Value::Kind::Enum;
        value.text = std::move(token_.value);
      }
      advance();
      return value;
    case TokenKind::BracketL: {
      Nesting nesting(*this);
      advance();
      value.kind = ast::Value::Kind::List;
      while (!skip(TokenKind::BracketR)) value.items.push_back(parseValue(constant));
      return value;
    }
    case TokenKind::BraceL: {
      Nesting nesting(*this);
      advance();
      value.kind = ast::Value::Kind::Object;
      // Objects may be empty, and repeated field names are kept in order for input coercion to
      // report.
      while (!skip(TokenKind::BraceR)) {
        ast::ObjectField field;
        field.location = token_.location;
        field.name = expectName();
        expect(TokenKind::Colon);
        field.value = parseValue(constant);
        value.fields.push_back(std::move(field));
      }
      return value;
    }
    default: unexpected();
  }
}

// wrappers lists the wrappers outermost first. [Int!]! reads Int with "!", the list puts 'L' in
// front giving "L!", and the outer bang gives "!L!".
ast::TypeRef ParserBase::parseTypeReference() {
  ast::TypeRef type;
  if (peek(TokenKind::BracketL)) {
    Nesting nesting(*this);
    advance();
    type = parseTypeReference();
    expect(TokenKind::BracketR);
    type.wrappers.insert(type.wrappers.begin(), 'L');
  } else {
    type.name = expectName();
  }
  if (skip(TokenKind::Bang)) type.wrappers.insert(type.wrappers.begin(), '!');
  return type;
}

std::vector<ast::Argument> ParserBase::parseArguments(bool constant) {
  std::vector<ast::Argument> arguments;
  // Without parentheses there are no arguments; "()" fails because the loop demands at least one.
  if (!skip(TokenKind::ParenL)) return arguments;
  do {
    ast::Argument argument;
    argument.location = token_.location;
    argument.name = expectName();
    expect(TokenKind::Colon);
    argument.value = parseValue(constant);
    arguments.push_back(std::move(argument));
  } while (!skip(TokenKind::ParenR));
  return arguments;
}

std::vector<ast::Directive> ParserBase::parseDirectives(bool constant) {
  std::vector<ast::Directive> directives;
  while (peek(TokenKind::At)) {
    ast::Directive directive;
    directive.location = token_.location;
    advance();
    directive.name = expectName();
    directive.arguments = parseArguments(constant);
    directives.push_back(std::move(directive));
  }
  return directives;
}

// A string or block string here is taken as a description and consumed; otherwise nothing is
// consumed.
std::optional<std::string> ParserBase::parseDescription() {
  if (!peek(TokenKind::String) && !peek(TokenKind::BlockString)) return std::nullopt;
  std::string text = std::move(token_.value);
  advance();
  return text;
}

}  // namespace norvanta::graphql
