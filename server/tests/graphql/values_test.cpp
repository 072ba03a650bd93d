// Variables and arguments as resolvers receive them: coerced to their types, defaults applied,
// omitted values absent, explicit nulls kept, and every misfit refused with BAD_USER_INPUT.
#include "test_schema.h"

#include <gtest/gtest.h>

namespace norvanta::graphql {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// Fixture that gives each test its own engine over the shared test schema; echo answers with a
// JSON string of the arguments it received, and hello greets by name.
class Values : public ::testing::Test {
 protected:
  // A gtest fixture is built anew for each test, so no engine state carries from one test to the
  // next.
  Engine engine_ = testing::makeTestEngine();
};

// Each case pairs a document and its variables with the arguments echo reports. Both sides are
// parsed into json, whose objects compare without regard to key order.
TEST_F(Values, ResolversReceiveCoercedArguments) {
  struct Case {
    std::string document;
    std::string variables;
    std::string arguments;  // what echo saw
  };
  // Worked cases: 7.0 arrives as Int 7 and 2 as Float 2.0. A lone "one" for [ID!] becomes ["one"],
  // and the number 1 becomes the ID "1". An omitted $n leaves n out of the map, while an explicit
  // null keeps "n": null. The default 4 applies only when $n is absent. Filter's limit falls back
  // to 5 unless it is given, and given as null it stays null. An omitted $k inside an object
  // literal drops kind entirely.
  const Case cases[] = {
      {"query ($n: Int) { echo(n: $n) }", "{}", "{}"},
      {"query ($n: Int) { echo(n: $n) }", R"({"n": null})", R"({"n": null})"},
      {"query ($n: Int) { echo(n: $n) }", R"({"n": 7})", R"({"n": 7})"},
      {"query ($n: Int) { echo(n: $n) }", R"({"n": 7.0})", R"({"n": 7})"},
      {"query ($n: Int) { echo(n: $n) }", R"({"n": -2147483648})", R"({"n": -2147483648})"},
      {"query ($n: Int = 4) { echo(n: $n) }", "{}", R"({"n": 4})"},
      {"query ($n: Int = 4) { echo(n: $n) }", R"({"n": null})", R"({"n": null})"},
      {"query ($f: Float) { echo(f: $f) }", R"({"f": 2})", R"({"f": 2.0})"},
      {"query ($ids: [ID!]) { echo(ids: $ids) }", R"({"ids": "one"})", R"({"ids": ["one"]})"},
      {"query ($ids: [ID!]) { echo(ids: $ids) }", R"({"ids": [1, "b"]})", R"({"ids": ["1", "b"]})"},
      {"query ($k: Kind) { echo(kind: $k) }", R"({"k": "TEACHER"})", R"({"kind": "TEACHER"})"},
      {"query ($w: DateTime) { echo(when: $w) }", R"({"w": "2026-12-13T08:30:00.000Z"})",
       R"({"when": "2026-12-13T08:30:00.000Z"})"},
      {"query ($filter: Filter) { echo(filter: $filter) }", R"({"filter": {"kind": "STUDENT"}})",
       R"({"filter": {"kind": "STUDENT", "limit": 5}})"},
      {"query ($filter: Filter) { echo(filter: $filter) }",
       R"({"filter": {"nameContains": null, "limit": 1}})",
       R"({"filter": {"nameContains": null, "limit": 1}})"},
      {"query ($p: [NewPerson!]!) { echo(people: $p) }", R"({"p": {"name": "Dung"}})",
       R"({"people": [{"name": "Dung", "kind": "STUDENT"}]})"},
      // Literals, with variables inside them.
      {"{ echo(f: 1, ids: 5, kind: TEACHER, flag: false) }", "{}",
       R"({"f": 1.0, "ids": ["5"], "kind": "TEACHER", "flag": false})"},
      {"{ echo(filter: {tags: \"one\"}) }", "{}", R"({"filter": {"tags": ["one"], "limit": 5}})"},
      {"{ echo(when: {at: \"x\", list: [1, TEACHER, null]}) }", "{}",
       R"({"when": {"at": "x", "list": [1, "TEACHER", null]}})"},
      {"query ($k: Kind) { echo(filter: {kind: $k, limit: 2}) }", "{}",
       R"({"filter": {"limit": 2}})"},
      {"query ($l: Int) { echo(filter: {limit: $l}) }", "{}", R"({"filter": {"limit": 5}})"},
      {"query ($l: Int) { echo(filter: {limit: $l}) }", R"({"l": null})",
       R"({"filter": {"limit": null}})"},
      {"query ($t: String!) { echo(filter: {tags: [$t, \"b\"]}) }", R"({"t": "a"})",
       R"({"filter": {"tags": ["a", "b"], "limit": 5}})"},
  };
  // The cases run in order in one test; ASSERT stops at the first case that errors, since its
  // response holds no echo result to compare.
  for (const Case& c : cases) {
    nlohmann::ordered_json response =
        testing::runJson(engine_, c.document, json::parse(c.variables));
    ASSERT_FALSE(response.contains("errors")) << c.document << "\n" << response.dump();
    // echo's result is a string holding the arguments as JSON, so it is parsed before comparing it
    // with the expected map.
    EXPECT_EQ(json::parse(response["data"]["echo"].get<std::string>()), json::parse(c.arguments))
        << c.document << " with " << c.variables;
  }
}

// Each message is a substring that must occur in the first error's message, so some cases pin only
// a fragment, such as the path at "ids[0]".
TEST_F(Values, RefusesVariablesThatDoNotFitTheirTypes) {
  struct Case {
    std::string document;
    std::string variables;
    std::string message;
  };
  // Worked refusals: 3000000000 is integral but above 2147483647, so it is not a 32-bit Int. "7"
  // as a string is not coerced to Int. A null element of [ID!] is reported at ids[1]. A variables
  // value of [1] is refused as a whole before any variable is read.
  const Case cases[] = {
      {"query ($n: Int) { echo(n: $n) }", R"({"n": "7"})",
       "Variable \"$n\" got invalid value: Int cannot represent non-integer value: \"7\""},
      {"query ($n: Int) { echo(n: $n) }", R"({"n": 3000000000})",
       "Variable \"$n\" got invalid value: Int cannot represent non 32-bit signed integer value: "
       "3000000000"},
      {"query ($n: Int) { echo(n: $n) }", R"({"n": 1.5})",
       "Int cannot represent non-integer value: 1.5"},
      {"query ($f: Float) { echo(f: $f) }", R"({"f": "1"})",
       "Float cannot represent non numeric value: \"1\""},
      {"query ($b: Boolean!) { hello @include(if: $b) }", R"({"b": "yes"})",
       "Variable \"$b\" got invalid value: Boolean cannot represent a non boolean value: \"yes\""},
      {"query ($ids: [ID!]) { echo(ids: $ids) }", R"({"ids": ["a", null]})",
       "Variable \"$ids\" got invalid value at \"ids[1]\": Expected non-nullable type \"ID!\" not "
       "to be null."},
      {"query ($ids: [ID!]) { echo(ids: $ids) }", R"({"ids": [true]})",
       "at \"ids[0]\": ID cannot represent value: true"},
      {"query ($k: Kind) { echo(kind: $k) }", R"({"k": "BOSS"})",
       "Variable \"$k\" got invalid value: Value \"BOSS\" does not exist in \"Kind\" enum."},
      {"query ($k: Kind) { echo(kind: $k) }", R"({"k": 1})",
       "Enum \"Kind\" cannot represent non-string value: 1."},
      {"query ($filter: Filter) { echo(filter: $filter) }", R"({"filter": {"age": 1}})",
       "Variable \"$filter\" got invalid value: Field \"age\" is not defined by type \"Filter\"."},
      {"query ($filter: Filter) { echo(filter: $filter) }", R"({"filter": [1]})",
       "Expected type \"Filter\" to be an object."},
      {"query ($filter: Filter) { echo(filter: $filter) }", R"({"filter": {"kind": "BOSS"}})",
       "Variable \"$filter\" got invalid value at \"filter.kind\": Value \"BOSS\" does not exist"},
      {"query ($p: [NewPerson!]!) { echo(people: $p) }", R"({"p": [{"kind": "TEACHER"}]})",
       "Variable \"$p\" got invalid value at \"p[0]\": Field \"NewPerson.name\" of required type "
       "\"String!\" was not provided."},
      {"query ($p: [NewPerson!]!) { echo(people: $p) }", "{}",
       "Variable \"$p\" of required type \"[NewPerson!]!\" was not provided."},
      {"query ($p: [NewPerson!]!) { echo(people: $p) }", R"({"p": null})",
       "Variable \"$p\" of non-null type \"[NewPerson!]!\" must not be null."},
      {"query ($n: Int) { echo(n: $n) }", "[1]", "Variables must be an object."},
  };
  for (const Case& c : cases) {
    nlohmann::ordered_json response =
        testing::runJson(engine_, c.document, json::parse(c.variables));
    // A variable that fails coercion stops the request before execution, so the response has no
    // data key at all, not data set to null.
    EXPECT_FALSE(response.contains("data")) << c.document << "\n" << response.dump();
    ASSERT_TRUE(response.contains("errors")) << c.document;
    const auto& error = response["errors"][0];
    EXPECT_NE(error["message"].get<std::string>().find(c.message), std::string::npos)
        << c.document << " with " << c.variables << "\n  got: " << error["message"];
    // Every refusal in the table must carry BAD_USER_INPUT in extensions.code.
    EXPECT_EQ(error["extensions"]["code"], "BAD_USER_INPUT");
  }
}

// Builds its own engine over a self-referencing input type with empty Resolvers, since only
// variable coercion is tested and no result is needed.
TEST(ValuesNesting, RefusesValuesNestedBeyondTheLimit) {
  Result<Engine> engine = Engine::create(
      "input Tree { children: [Tree!] } type Query { count(tree: Tree): Int }", Resolvers{});
  ASSERT_TRUE(engine.ok());
  // Each step wraps the previous tree in an object and an array: treeOf(0) is {}, and treeOf(2) is
  // {"children":[{"children":[{}]}]}.
  auto treeOf = [](int depth) {
    json tree = json::object();
    for (int i = 0; i < depth; ++i) tree = json{{"children", json::array({tree})}};
    return tree;
  };
  const std::string query = "query ($t: Tree) { count(tree: $t) }";
  // Twenty levels are accepted; a hundred must be refused with a message that names a limit of 64
  // levels.
  EXPECT_FALSE(testing::runJson(engine.value(), query, {{"t", treeOf(20)}}).contains("errors"));
  ordered deep = testing::runJson(engine.value(), query, {{"t", treeOf(100)}});
  EXPECT_NE(deep["errors"][0]["message"].get<std::string>().find("nests deeper than 64 levels"),
            std::string::npos)
      << deep.dump();
}

TEST_F(Values, VariableErrorsPointAtTheDefinitionAndAllAreReported) {
  nlohmann::ordered_json response =
      testing::runJson(engine_, "query (\n  $n: Int,\n  $k: Kind\n) { echo(n: $n, kind: $k) }",
                       json{{"n", "x"}, {"k", "BOSS"}});
  ASSERT_EQ(response["errors"].size(), 2u) << response.dump();
  EXPECT_EQ(response["errors"][0]["locations"],
            nlohmann::ordered_json::parse(R"([{"line": 2, "column": 3}])"));
  EXPECT_EQ(response["errors"][1]["locations"],
            nlohmann::ordered_json::parse(R"([{"line": 3, "column": 3}])"));
}

// hello's argument default gives "Hello, world" both when name is omitted and when $name is
// declared but not supplied; only a supplied value replaces it. The whole dump is compared, so no
// errors key may appear either.
TEST_F(Values, ArgumentDefaultsStandInForOmittedArgumentsAndVariables) {
  EXPECT_EQ(testing::runJson(engine_, "{ hello }").dump(), R"({"data":{"hello":"Hello, world"}})");
  EXPECT_EQ(testing::runJson(engine_, "query ($name: String) { hello(name: $name) }").dump(),
            R"({"data":{"hello":"Hello, world"}})");
  EXPECT_EQ(testing::runJson(engine_, "query ($name: String) { hello(name: $name) }",
                             json{{"name", "Mai"}})
                .dump(),
            R"({"data":{"hello":"Hello, Mai"}})");
}

}  // namespace
}  // namespace norvanta::graphql
