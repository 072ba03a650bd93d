#pragma once
// The grammar that request documents and schema text share: values, type references,
// arguments, directives, descriptions. Used by the two parsers; raises SyntaxError.
#include "graphql/ast.h"
#include "graphql/lexer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvanta::graphql {

class ParserBase {
 protected:
  explicit ParserBase(std::string_view source);

  // Deepest nesting of selection sets, list and object values and list types. Keeps the
  // recursive stages (parsing, validation, execution) far from the end of the stack.
  static constexpr int kMaxNesting = 64;

  const Token& current() const { return token_; }
  bool peek(TokenKind kind) const { return token_.kind == kind; }
  bool peekKeyword(std::string_view word) const;
  void advance();
  bool skip(TokenKind kind);  // consumes the token when it is there
  Token expect(TokenKind kind);
  void expectKeyword(std::string_view word);
  std::string expectName();
  [[noreturn]] void unexpected() const;
  [[noreturn]] void unexpected(const std::string& why) const;

  ast::Value parseValue(bool constant);
  ast::TypeRef parseTypeReference();
  std::vector<ast::Argument> parseArguments(bool constant);
  std::vector<ast::Directive> parseDirectives(bool constant);
  std::optional<std::string> parseDescription();

  // Counts one level of nesting for as long as it lives.
  class Nesting {
   public:
    explicit Nesting(ParserBase& parser);
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    ParserBase& parser_;
  };

 private:
  Lexer lexer_;
  Token token_;
  int depth_ = 0;
};

// Runs a parse and turns a SyntaxError into the error list of a failed result.
template <class T, class Parse>
Result<T> catchSyntaxErrors(Parse&& parse) {
  try {
    return parse();
  } catch (const SyntaxError& error) {
    return GraphQLError::withCode(error.what(), code::kParseFailed, {error.location()});
  }
}

}  // namespace norvanta::graphql
