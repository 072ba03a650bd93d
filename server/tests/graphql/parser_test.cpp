/*
 * Tests the GraphQL request parser. parseDocument turns text into an ast::Document of operations
 * and fragments, or into a Result that holds errors. The two helpers reach into the first field of
 * the first operation, so each value test wraps a literal as "{ f(s: ...) }" and reads it back.
 * The tests cover literal kinds and their printed form, string escapes, block string indentation,
 * definitions and directives, syntax errors with their exact line and column and parse-failed
 * code, and a limit on nesting depth.
 */
#include "graphql/parser.h"

#include <gtest/gtest.h>

#include <string>

namespace norvanta::graphql {
namespace {

// at(0) throws on an empty selection set, and std::get throws if the first selection is a spread
// or an inline fragment, so an unexpected parse fails the test instead of reading the wrong node.
const ast::Field& firstField(const ast::SelectionSet& set) {
  return std::get<ast::Field>(set.selections.at(0).node);
}

// Looks only at the first field of the first operation and returns the first argument with the
// given name. A missing argument throws, which gtest reports as a failure of the test.
const ast::Value& argumentOf(const ast::Document& document, std::string_view name) {
  for (const ast::Argument& argument :
       firstField(document.operations.at(0).selectionSet).arguments) {
    if (argument.name == name) return argument.value;
  }
  throw std::runtime_error("no argument " + std::string(name));
}

// A single field carries one argument of each value kind. The block string shows its common indent
// removed: "two\n  lines". The float is printed back exactly as written, "6.02e23".
TEST(Parser, ReadsEveryKindOfLiteral) {
  Result<ast::Document> parsed = parseDocument(R"(query Q($v: Int) {
    f(int: -12, float: 6.02e23, string: "a\tb", block: """
        two
          lines
    """, yes: true, no: false, none: null, kind: TEACHER, list: [1, [2, $v]],
      object: {x: 1, nested: {y: "z"}}, variable: $v, empty: [], emptyObject: {})
  })");
  ASSERT_TRUE(parsed.ok()) << parsed.errors().front().message;
  const ast::Document& document = parsed.value();
  // printed is what ast::printValue gives back: strings come out quoted and re-escaped, so the tab
  // appears as \t.
  struct Case {
    std::string argument;
    ast::Value::Kind kind;
    std::string printed;
  };
  const Case cases[] = {
      {"int", ast::Value::Kind::Int, "-12"},
      {"float", ast::Value::Kind::Float, "6.02e23"},
      {"string", ast::Value::Kind::String, R"("a\tb")"},
      {"block", ast::Value::Kind::String, R"("two\n  lines")"},
      {"yes", ast::Value::Kind::Boolean, "true"},
      {"no", ast::Value::Kind::Boolean, "false"},
      {"none", ast::Value::Kind::Null, "null"},
      {"kind", ast::Value::Kind::Enum, "TEACHER"},
      {"list", ast::Value::Kind::List, "[1, [2, $v]]"},
      {"object", ast::Value::Kind::Object, R"({x: 1, nested: {y: "z"}})"},
      {"variable", ast::Value::Kind::Variable, "$v"},
      {"empty", ast::Value::Kind::List, "[]"},
      {"emptyObject", ast::Value::Kind::Object, "{}"},
  };
  for (const Case& c : cases) {
    const ast::Value& value = argumentOf(document, c.argument);
    EXPECT_EQ(value.kind, c.kind) << c.argument;
    EXPECT_EQ(ast::printValue(value), c.printed) << c.argument;
  }
  // A value's location is its first character. The literal starts on the line after "query Q($v:
  // Int) {", and on that line "-12" begins at column 12, after four spaces and "f(int: ".
  EXPECT_EQ(argumentOf(document, "int").location, (SourceLocation{2, 12}));
}

TEST(Parser, DecodesStringEscapesAndUnicode) {
  struct Case {
    std::string literal;
    std::string value;
  };
  const Case cases[] = {
      {R"("quote \" backslash \\ slash \/")", "quote \" backslash \\ slash /"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},  // é É
      {R"("\u1EA1")", "\xE1\xBA\xA1"},            // ạ
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},  // a pair: 😀
      {R"("\u{1F600}")", "\xF0\x9F\x98\x80"},
      {"\"Tiếng Việt\"", "Tiếng Việt"},  // raw UTF-8 kept
      {R"("""a \n b""")", R"(a \n b)"},  // no escapes in blocks
      {R"("""say \""" here""")", R"(say """ here)"},
  };
  for (const Case& c : cases) {
    // Each literal is placed as the argument of a one-field query, so the decoded text is read
    // back through argumentOf.
    Result<ast::Document> parsed = parseDocument("{ f(s: " + c.literal + ") }");
    ASSERT_TRUE(parsed.ok()) << c.literal << ": " << parsed.errors().front().message;
    EXPECT_EQ(argumentOf(parsed.value(), "s").text, c.value) << c.literal;
  }
}

// The common indent is the smallest indent among the lines after the first that are not blank. The
// first line keeps its own indent, blank lines at the start and end are dropped, \r\n counts as a
// line break, and tabs count as indent. In the first case, the lines after the first have indents
// of 4 and 6, so 4 is removed from each, leaving "  World!" and "  GraphQL.".
TEST(Parser, RemovesTheCommonIndentOfBlockStrings) {
  struct Case {
    std::string raw;
    std::string value;
  };
  const Case cases[] = {
      {"\"\"\"\n    Hello,\n      World!\n\n    Yours,\n      GraphQL.\n  \"\"\"",
       "Hello,\n  World!\n\nYours,\n  GraphQL."},
      {"\"\"\"  first line keeps its indent\n    second\n    \"\"\"",
       "  first line keeps its indent\nsecond"},
      {"\"\"\"\n\n   \n  only\n\n\"\"\"", "only"},
      {"\"\"\"\r\n  a\r\n    b\r\n\"\"\"", "a\n  b"},
      {"\"\"\"\t\ttabs\n\t\tcount\n\"\"\"", "\t\ttabs\ncount"},
      {"\"\"\"\"\"\"", ""},
  };
  for (const Case& c : cases) {
    Result<ast::Document> parsed = parseDocument("{ f(s: " + c.raw + ") }");
    ASSERT_TRUE(parsed.ok()) << c.raw << ": " << parsed.errors().front().message;
    EXPECT_EQ(argumentOf(parsed.value(), "s").text, c.value) << c.raw;
  }
}

// The text holds two operations and one fragment. The test checks variable types and defaults, the
// difference between an alias and a name, the three selection kinds in order, and directives on
// operations, inline fragments and fragments. A variable without a default has an empty optional,
// and so do an anonymous mutation's name and an inline fragment without a type condition.
TEST(Parser, ReadsOperationsFragmentsAndDirectives) {
  Result<ast::Document> parsed = parseDocument(R"(
    # comments, commas and a byte-order mark are ignored
    query Viewer($id: ID!, $ids: [ID!]! = ["a"], $first: Int = 3) @cached {
      me: person(id: $id) { ...Names, ... on Person @include(if: true) { kind } ... { id } }
    }
    mutation { append(text: "x") }
    fragment Names on Person @skip(if: false) { name nickname }
  )");
  ASSERT_TRUE(parsed.ok()) << parsed.errors().front().message;
  const ast::Document& document = parsed.value();
  ASSERT_EQ(document.operations.size(), 2u);
  ASSERT_EQ(document.fragments.size(), 1u);

  const ast::OperationDefinition& query = document.operations[0];
  EXPECT_EQ(query.type, ast::OperationType::Query);
  EXPECT_EQ(query.name, "Viewer");
  ASSERT_EQ(query.variables.size(), 3u);
  EXPECT_EQ(query.variables[0].type.toString(), "ID!");
  EXPECT_EQ(query.variables[1].type.toString(), "[ID!]!");
  EXPECT_EQ(ast::printValue(*query.variables[1].defaultValue), R"(["a"])");
  EXPECT_FALSE(query.variables[0].defaultValue.has_value());
  EXPECT_EQ(query.directives.at(0).name, "cached");

  const ast::Field& me = firstField(query.selectionSet);
  EXPECT_EQ(me.alias, "me");
  EXPECT_EQ(me.name, "person");
  // responseKey is the alias when one is given; this is the key that execution writes results
  // under.
  EXPECT_EQ(me.responseKey(), "me");
  ASSERT_EQ(me.selectionSet.selections.size(), 3u);
  EXPECT_EQ(std::get<ast::FragmentSpread>(me.selectionSet.selections[0].node).name, "Names");
  const auto& typed = std::get<ast::InlineFragment>(me.selectionSet.selections[1].node);
  EXPECT_EQ(typed.typeCondition, "Person");
  EXPECT_EQ(typed.directives.at(0).name, "include");
  EXPECT_FALSE(std::get<ast::InlineFragment>(me.selectionSet.selections[2].node).typeCondition);

  EXPECT_EQ(document.operations[1].type, ast::OperationType::Mutation);
  EXPECT_FALSE(document.operations[1].name.has_value());
  EXPECT_EQ(document.fragments[0].typeCondition, "Person");
  EXPECT_EQ(document.fragments[0].directives.at(0).name, "skip");

  // A leading byte-order mark before the first definition is ignored.
  EXPECT_TRUE(parseDocument("\xEF\xBB\xBF{ a }").ok());
}

// Each source must fail, and its first error must contain the expected fragment (a substring, so
// partial messages are enough), carry exactly one location, and have the parse-failed code.
// Columns count characters, not bytes. In the case with two é's, "]" sits at column 14, where a
// byte count would give 16. A missing "}" is reported one column past the end, so "{ a" gives 1:4.
// An escape error points at its backslash (column 9), and "1." points at the ")" that follows the
// dot.
TEST(Parser, ReportsSyntaxErrorsWithTheirLocation) {
  struct Case {
    std::string source;
    std::string message;
    int line;
    int column;
  };
  const Case cases[] = {
      {"", "Syntax Error: Unexpected <EOF>.", 1, 1},
      {"{ a", "Syntax Error: Expected Name, found <EOF>.", 1, 4},
      {"{ a }\n}", "Syntax Error: Unexpected \"}\".", 2, 1},
      {"query { a(b: ) }", "Syntax Error: Unexpected \")\".", 1, 14},
      {"{ a(b: \"open\n\") }", "Syntax Error: Unterminated string.", 1, 13},
      {"{ a(b: \"\"\"never closed) }", "Syntax Error: Unterminated string.", 1, 26},
      {"{ a(b: \"\\x\") }", "Syntax Error: Invalid character escape sequence: \"\\x\".", 1, 9},
      {"{ a(b: \"\\uD800\") }", "is not followed by a low surrogate", 1, 9},
      {"{ a(b: \"\\uDE00\") }", "is a low surrogate without a high one", 1, 9},
      {"{ a(b: \"\\u{110000}\") }", "Invalid character escape sequence", 1, 9},
      {"{ a(b: 01) }", "Syntax Error: Invalid number, unexpected digit after 0: \"1\".", 1, 9},
      {"{ a(b: 1.) }", "Syntax Error: Invalid number, expected digit but got: \")\".", 1, 10},
      {"{ a(b: 1x) }", "Syntax Error: Invalid number, expected digit but got: \"x\".", 1, 9},
      {"{ a ? }", "Syntax Error: Unexpected character: \"?\".", 1, 5},
      {"{ a \xC3\xA9 }", "Syntax Error: Unexpected character: U+00E9.", 1, 5},
      {"{ a(b: \"\xC3\xA9\xC3\xA9\") ] }", "Syntax Error: Expected Name, found \"]\".", 1, 14},
      {"{ a(b: \"\x07\") }", "Syntax Error: Invalid character within String: U+0007.", 1, 9},
      {"fragment on on Person { a }", "Syntax Error: Unexpected Name \"on\".", 1, 10},
      {"{ ... on }", "Syntax Error: Expected Name, found \"}\".", 1, 10},
      {"query Q($a: Int = $b) { a }", "a variable cannot stand in a constant value", 1, 19},
      {"query Q() { a }", "Syntax Error: Expected \"$\", found \")\".", 1, 9},
      {"type Query { a: Int }", "a request holds only operations and fragments", 1, 1},
      {"{ a(b: [1, 2) }", "Syntax Error: Unexpected \")\".", 1, 13},
      {"{ a(b: {c 1}) }", "Syntax Error: Expected \":\", found Int \"1\".", 1, 11},
      {"{}", "Syntax Error: Expected Name, found \"}\".", 1, 2},
      {"{ a }\n\n  \"described\" query { b }", "Syntax Error: Unexpected String.", 3, 3},
  };
  for (const Case& c : cases) {
    Result<ast::Document> parsed = parseDocument(c.source);
    ASSERT_FALSE(parsed.ok()) << c.source;
    const GraphQLError& error = parsed.errors().at(0);
    EXPECT_NE(error.message.find(c.message), std::string::npos)
        << c.source << "\n  got: " << error.message;
    ASSERT_EQ(error.locations.size(), 1u) << c.source;
    EXPECT_EQ(error.locations[0], (SourceLocation{c.line, c.column}))
        << c.source << "\n  got " << error.locations[0].line << ":" << error.locations[0].column;
    EXPECT_EQ(error.code(), code::kParseFailed);
  }
}

// The deep selection has 200 unclosed braces, yet the expected error is about depth and not about
// reaching the end of input. So the depth limit, which lies below 200, must trip before the parser
// reaches the end. The same limit applies to list values and to list types.
TEST(Parser, RefusesNestingDeeperThanTheParserAllows) {
  std::string deepSelection;
  for (int i = 0; i < 200; ++i) deepSelection += "{ a ";
  std::string deepList = "{ a(b: " + std::string(200, '[') + std::string(200, ']') + ") }";
  std::string deepType =
      "query Q($v: " + std::string(200, '[') + "Int" + std::string(200, ']') + ") { a }";
  for (const std::string& source : {deepSelection, deepList, deepType}) {
    Result<ast::Document> parsed = parseDocument(source);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.errors()[0].message.find("nests deeper than"), std::string::npos)
        << parsed.errors()[0].message;
  }
}

}  // namespace
}  // namespace norvanta::graphql
