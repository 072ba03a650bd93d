/*
 * Splits GraphQL source into tokens on demand. next skips ignored characters, records the line and
 * column where the token begins, and dispatches on its first byte to a punctuator or to the
 * readers for numbers, strings, block strings and names. pos_ counts bytes while column_ counts
 * code points, and every fault throws SyntaxError with a message naming the offending character or
 * the end. Strings are decoded as they are read, with escapes turned into UTF-8; block strings
 * gather raw text with line ends normalised to "\n" and then go through blockStringValue.
 */
#include "graphql/lexer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "text/utf8.h"

namespace norvanta::graphql {
namespace {

// Only ASCII letters and underscore start a name. A byte of 0x80 or above never does, so non-ASCII
// text outside strings ends in "Unexpected character".
bool isNameStart(unsigned char c) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isNameContinue(unsigned char c) { return isNameStart(c) || isDigit(c); }

// Returns -1 for anything but a hex digit, including the 0 that at() yields past the end, so every
// hex scan stops there.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Prints at least four hex digits: 0x9 gives "U+0009" and 0x1F600 gives "U+1F600". Sixteen bytes
// hold any 32-bit value with its prefix.
std::string codePointLabel(char32_t codePoint) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
  return buffer;
}

// The code point that starts at `source`, for messages; ill-formed bytes read as themselves.
char32_t leadingCodePoint(std::string_view source) {
  const text::CodePointRead read = text::readCodePoint(source, 0);
  // Reads source[0] directly, so callers must pass a non-empty view.
  return read.wellFormed ? read.value : static_cast<unsigned char>(source[0]);
}

// Printable ASCII is shown in double quotes, the double quote itself in single quotes, and
// anything else as a code point, so a tab shows as U+0009.
std::string characterLabel(std::string_view text) {
  char32_t c = leadingCodePoint(text);
  if (c >= 0x20 && c < 0x7F) {
    if (c == '"') return "'\"'";
    return "\"" + std::string(1, static_cast<char>(c)) + "\"";
  }
  return codePointLabel(c);
}

bool isBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

std::string_view tokenKindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::EndOfFile: return "<EOF>";
    case TokenKind::Bang: return "!";
    case TokenKind::Dollar: return "$";
    case TokenKind::Amp: return "&";
    case TokenKind::ParenL: return "(";
    case TokenKind::ParenR: return ")";
    case TokenKind::Spread: return "...";
    case TokenKind::Colon: return ":";
    case TokenKind::Equals: return "=";
    case TokenKind::At: return "@";
    case TokenKind::BracketL: return "[";
    case TokenKind::BracketR: return "]";
    case TokenKind::BraceL: return "{";
    case TokenKind::Pipe: return "|";
    case TokenKind::BraceR: return "}";
    case TokenKind::Name: return "Name";
    case TokenKind::Int: return "Int";
    case TokenKind::Float: return "Float";
    case TokenKind::String: return "String";
    case TokenKind::BlockString: return "BlockString";
  }
  return "?";
}

// String contents are never echoed, only their kind. Names and numbers show their text, and
// punctuators are quoted, as in Int "12" or "}".
std::string describeToken(const Token& token) {
  switch (token.kind) {
    case TokenKind::EndOfFile: return "<EOF>";
    case TokenKind::Name:
    case TokenKind::Int:
    case TokenKind::Float:
      return std::string(tokenKindName(token.kind)) + " \"" + token.value + "\"";
    case TokenKind::String:
    case TokenKind::BlockString: return std::string(tokenKindName(token.kind));
    default: return "\"" + std::string(tokenKindName(token.kind)) + "\"";
  }
}

// The first line keeps its indentation and does not count toward the common one, nor do lines of
// only spaces and tabs. For example, raw "\n    a\n      b\n  " splits into "", "    a", "      b"
// and "  "; the common indent is 4, and dropping the blank first and last lines leaves "a\n  b".
std::string blockStringValue(std::string_view raw) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = raw.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(raw.substr(start));
      break;
    }
    lines.push_back(raw.substr(start, end - start));
    start = end + 1;
  }

  std::size_t commonIndent = std::string_view::npos;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t indent = lines[i].find_first_not_of(" \t");
    if (indent != std::string_view::npos) commonIndent = std::min(commonIndent, indent);
  }
  if (commonIndent != std::string_view::npos) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // Blank lines may be shorter than the common indent; min keeps remove_prefix in range.
      lines[i].remove_prefix(std::min(commonIndent, lines[i].size()));
    }
  }

  std::size_t first = 0;
  std::size_t last = lines.size();
  while (first < last && isBlankLine(lines[first])) ++first;
  while (last > first && isBlankLine(lines[last - 1])) --last;

  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

// Moves over raw bytes and stops at the end of the source. A three-byte UTF-8 character moves pos_
// by 3 and column_ by 1.
void Lexer::advance(std::size_t bytes) {
  for (std::size_t i = 0; i < bytes && has(); ++i) {
    if (!text::isContinuationByte(static_cast<char>(at()))) ++column_;  // continuation bytes share their code point's column
    ++pos_;
  }
}

void Lexer::newLine() {
  // "\r\n" is one line end, so the line count rises only once.
  if (at() == '\r' && at(1) == '\n') ++pos_;
  ++pos_;
  ++line_;
  column_ = 1;
}

void Lexer::fail(const std::string& message) const { fail(message, here()); }

void Lexer::fail(const std::string& message, SourceLocation location) const {
  throw SyntaxError("Syntax Error: " + message, location);
}

void Lexer::skipIgnored() {
  while (has()) {
    unsigned char c = at();
    // A byte-order mark is skipped wherever it appears, not only at the start.
    if (c == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
      advance(3);
    } else if (c == ' ' || c == '\t' || c == ',') {
      advance();
    } else if (c == '\n' || c == '\r') {
      newLine();
    } else if (c == '#') {
      while (has() && at() != '\n' && at() != '\r') advance();
    } else {
      return;
    }
  }
}

Token Lexer::next() {
  skipIgnored();
  SourceLocation start = here();
  // Once at the end, every further call returns EndOfFile again.
  if (!has()) return Token{TokenKind::EndOfFile, {}, start};

  auto punctuator = [&](TokenKind kind, std::size_t length) {
    advance(length);
    return Token{kind, {}, start};
  };
  unsigned char c = at();
  switch (c) {
    case '!': return punctuator(TokenKind::Bang, 1);
    case '$': return punctuator(TokenKind::Dollar, 1);
    case '&': return punctuator(TokenKind::Amp, 1);
    case '(': return punctuator(TokenKind::ParenL, 1);
    case ')': return punctuator(TokenKind::ParenR, 1);
    case ':': return punctuator(TokenKind::Colon, 1);
    case '=': return punctuator(TokenKind::Equals, 1);
    case '@': return punctuator(TokenKind::At, 1);
    case '[': return punctuator(TokenKind::BracketL, 1);
    case ']': return punctuator(TokenKind::BracketR, 1);
    case '{': return punctuator(TokenKind::BraceL, 1);
    case '|': return punctuator(TokenKind::Pipe, 1);
    case '}': return punctuator(TokenKind::BraceR, 1);
    // A lone "." or ".." breaks out of the switch and ends in the unexpected-character error.
    case '.':
      if (at(1) == '.' && at(2) == '.') return punctuator(TokenKind::Spread, 3);
      break;
    case '"':
      // Two quotes not followed by a third are an empty ordinary string.
      if (at(1) == '"' && at(2) == '"') return readBlockString(start);
      return readString(start);
    default: break;
  }
  // A leading '-' always starts a number, so "-x" fails inside readNumber.
  if (c == '-' || isDigit(c)) return readNumber(start);
  if (isNameStart(c)) {
    std::size_t begin = pos_;
    while (has() && isNameContinue(at())) advance();
    return Token{TokenKind::Name, std::string(source_.substr(begin, pos_ - begin)), start};
  }
  fail("Unexpected character: " + characterLabel(source_.substr(pos_)) + ".");
}

void Lexer::readDigits() {
  // at() gives 0 past the end, which is no digit, so a number cut off by the end reports <EOF>.
  if (!isDigit(at())) {
    fail("Invalid number, expected digit but got: " +
         (has() ? characterLabel(source_.substr(pos_)) : std::string("<EOF>")) + ".");
  }
  while (isDigit(at())) advance();
}

// Reads an optional minus, then either a lone 0 or digits not led by 0, then an optional fraction
// and an optional exponent. "-0.5e+3" is a Float, "007" fails after the 0, "1." fails for want of
// fraction digits, and "1x" or "1.2.3" fail on the character after the number. The text is kept as
// written.
Token Lexer::readNumber(SourceLocation start) {
  std::size_t begin = pos_;
  bool isFloat = false;
  if (at() == '-') advance();
  if (at() == '0') {
    advance();
    if (isDigit(at())) {
      fail("Invalid number, unexpected digit after 0: " + characterLabel(source_.substr(pos_)) +
           ".");
    }
  } else {
    readDigits();
  }
  if (at() == '.') {
    isFloat = true;
    advance();
    readDigits();
  }
  if (at() == 'e' || at() == 'E') {
    isFloat = true;
    advance();
    if (at() == '+' || at() == '-') advance();
    readDigits();
  }
  if (at() == '.' || isNameStart(at())) {
    fail("Invalid number, expected digit but got: " + characterLabel(source_.substr(pos_)) + ".");
  }
  return Token{isFloat ? TokenKind::Float : TokenKind::Int,
               std::string(source_.substr(begin, pos_ - begin)), start};
}

// Strings stay on one line. Bytes from 0x20 up and tabs are copied unchanged, so UTF-8 passes
// through unchecked here.
Token Lexer::readString(SourceLocation start) {
  advance();  // opening quote
  std::string value;
  while (true) {
    if (!has() || at() == '\n' || at() == '\r') fail("Unterminated string.");
    unsigned char c = at();
    if (c == '"') {
      advance();
      return Token{TokenKind::String, std::move(value), start};
    }
    if (c == '\\') {
      readEscape(value);
    } else if (c < 0x20 && c != '\t') {
      fail("Invalid character within String: " + codePointLabel(c) + ".");
    } else {
      value += static_cast<char>(c);
      advance();
    }
  }
}

// Returns kNoHex if any of the four bytes is not a hex digit or lies past the end.
unsigned Lexer::hexQuadAt(std::size_t ahead) const {
  unsigned value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int digit = hexValue(at(ahead + i));
    if (digit < 0) return kNoHex;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// Reads one escape sequence; the lexer stands on its backslash.
void Lexer::readEscape(std::string& out) {
  auto invalid = [&](std::size_t length) {
    fail("Invalid character escape sequence: \"" +
         std::string(source_.substr(pos_, std::min(length, source_.size() - pos_))) + "\".");
  };
  char simple = 0;
  switch (at(1)) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: invalid(2);
  }
  if (simple != 0) {
    out += simple;
    advance(2);
    return;
  }

  char32_t codePoint = 0;
  std::size_t length = 0;
  if (at(2) == '{') {  // \u{1F600}
    std::size_t i = 3;
    while (hexValue(at(i)) >= 0 && codePoint <= 0x10FFFF) {
      codePoint = codePoint * 16 + static_cast<char32_t>(hexValue(at(i)));
      ++i;
    }
    if (at(i) != '}' || i == 3 || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      invalid(i + 1);
    }
    length = i + 1;
  } else {
    unsigned unit = hexQuadAt(2);
    if (unit == kNoHex) invalid(6);
    codePoint = unit;
    length = 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {  // a surrogate pair written as two escapes
      unsigned low = (at(6) == '\\' && at(7) == 'u') ? hexQuadAt(8) : kNoHex;
      if (low == kNoHex || low < 0xDC00 || low > 0xDFFF) {
        fail("Invalid Unicode escape sequence: \"" + std::string(source_.substr(pos_, 6)) +
             "\" is not followed by a low surrogate.");
      }
      codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      length = 12;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      fail("Invalid Unicode escape sequence: \"" + std::string(source_.substr(pos_, 6)) +
           "\" is a low surrogate without a high one.");
    }
  }
  text::appendUtf8(out, codePoint);
  advance(length);
}

// Only \""" is an escape here, giving three quotes; any other backslash stays as written. Every
// line end is stored as "\n" before blockStringValue runs.
Token Lexer::readBlockString(SourceLocation start) {
  advance(3);
  std::string raw;
  while (true) {
    if (!has()) fail("Unterminated string.");
    unsigned char c = at();
    if (c == '"' && at(1) == '"' && at(2) == '"') {
      advance(3);
      return Token{TokenKind::BlockString, blockStringValue(raw), start};
    }
    if (c == '\\' && at(1) == '"' && at(2) == '"' && at(3) == '"') {
      raw += "\"\"\"";
      advance(4);
    } else if (c == '\n' || c == '\r') {
      raw += '\n';
      newLine();
    } else if (c < 0x20 && c != '\t') {
      fail("Invalid character within String: " + codePointLabel(c) + ".");
    } else {
      raw += static_cast<char>(c);
      advance();
    }
  }
}

}  // namespace norvanta::graphql
