#pragma once
// Turns GraphQL source text (requests and schema text alike) into tokens. Ignored characters
// (white space, line ends, commas, comments, a byte-order mark) are skipped; strings come out
// decoded, block strings with their common indentation removed.
#include "graphql/errors.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace norvanta::graphql {

enum class TokenKind {
  EndOfFile,
  Bang,
  Dollar,
  Amp,
  ParenL,
  ParenR,
  Spread,
  Colon,
  Equals,
  At,
  BracketL,
  BracketR,
  BraceL,
  Pipe,
  BraceR,
  Name,
  Int,
  Float,
  String,
  BlockString,
};

struct Token {
  TokenKind kind = TokenKind::EndOfFile;
  std::string value;  // names and numbers as written, strings decoded
  SourceLocation location;
};

// How a token reads in a message: <EOF>, "{", Name "id", String "text".
std::string describeToken(const Token& token);
std::string_view tokenKindName(TokenKind kind);

// Raised inside the parsers only; they turn it into a GRAPHQL_PARSE_FAILED error.
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(const std::string& message, SourceLocation location)
      : std::runtime_error(message), location_(location) {}
  SourceLocation location() const { return location_; }

 private:
  SourceLocation location_;
};

class Lexer {
 public:
  explicit Lexer(std::string_view source) : source_(source) {}
  // The next significant token; EndOfFile at the end, again and again.
  Token next();

 private:
  bool has(std::size_t ahead = 0) const { return pos_ + ahead < source_.size(); }
  unsigned char at(std::size_t ahead = 0) const {
    return has(ahead) ? static_cast<unsigned char>(source_[pos_ + ahead]) : 0;
  }
  SourceLocation here() const { return {line_, column_}; }
  void advance(std::size_t bytes = 1);
  void newLine();
  void skipIgnored();
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void fail(const std::string& message, SourceLocation location) const;

  Token readNumber(SourceLocation start);
  void readDigits();
  Token readString(SourceLocation start);
  Token readBlockString(SourceLocation start);
  void readEscape(std::string& out);
  static constexpr unsigned kNoHex = 0xFFFFFFFF;
  unsigned hexQuadAt(std::size_t ahead) const;

  std::string_view source_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

// The value of a block string from its raw characters (line ends already turned into "\n"):
// common indentation removed, leading and trailing blank lines dropped.
std::string blockStringValue(std::string_view raw);

}  // namespace norvanta::graphql
