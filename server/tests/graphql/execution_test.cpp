// Documents against the test school and the exact responses they must produce.
#include "test_schema.h"

#include <gtest/gtest.h>

namespace norvanta::graphql {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// One table row: a label printed when the row fails, the request text, its variables as JSON text,
// an optional operation name and the response the engine must produce.
struct Case {
  std::string name;
  std::string document;
  // Parsed with json::parse, so it must be valid JSON text; "{}" is used when there are no
  // variables.
  std::string variables;
  // Left empty ({}), the engine chooses the operation itself; an engaged empty string is still a
  // name and is looked up like any other (see ChoosesTheOperationByName).
  std::optional<std::string> operationName;
  // Both sides are compared as dumped text, so spacing and line breaks inside this literal do not
  // matter, but member order and number formatting do.
  std::string response;  // exact, members in order
};

// Each case gets its own engine from makeTestEngine and its own TestContext, so nothing one case
// creates or appends is handed on to the next.
void expectResponses(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Engine engine = testing::makeTestEngine();
    testing::TestContext context;
    ordered response =
        testing::runJson(engine, c.document, json::parse(c.variables), c.operationName, &context);
    // Both sides go through ordered_json, which keeps members in the order they arrive, so a
    // response with the right members in another order still fails. On failure the case name and
    // document are printed.
    EXPECT_EQ(response.dump(), ordered::parse(c.response).dump()) << c.name << "\n" << c.document;
  }
}

// Each expected response is the whole response, so an extra member, a missing null or a reordered
// key fails the case. In the first case "b" comes before "a" because aliases become the keys, and
// keys follow the order the selections were written in, not the field names.
TEST(Execution, AnswersExactlyTheSelectedFields) {
  // In the fragment case, "school" is selected twice, once inside the inline fragment with { id }
  // and once directly with { name }. The two merge into one object whose members keep
  // first-written order: id, then name. "kind" from fragment A lands after "name" because A is
  // spread before the inline fragment. In the rootValue case, the root resolver is handed an empty
  // object as its parent and returns it dumped, "{}".
  expectResponses({
      {"aliases as keys, in selection order",
       R"({ b: hello a: hello(name: "Mai") person(id: "p1") { name id } })",
       "{}",
       {},
       R"({"data": {"b": "Hello, world", "a": "Hello, Mai", "person": {"name": "Ana", "id": "p1"}}})"},
      {"__typename on roots, objects, unions and interfaces",
       R"({ __typename person(id: "p2") { __typename kind } search(text: "a") { __typename }
           node(id: "s1") { __typename id } })",
       "{}",
       {},
       R"({"data": {"__typename": "Query", "person": {"__typename": "Person", "kind": "STUDENT"},
           "search": [{"__typename": "Person"}, {"__typename": "Person"}, {"__typename": "School"}],
           "node": {"__typename": "School", "id": "s1"}}})"},
      {"fragments merge into the fields they meet, first appearance sets the order",
       R"({ person(id: "p1") { id ...A ... on Person { name school { id } } school { name } } }
          fragment A on Person { name kind })",
       "{}",
       {},
       R"({"data": {"person": {"id": "p1", "name": "Ana", "kind": "TEACHER",
           "school": {"id": "s1", "name": "Hoa Sen"}}}})"},
      {"inline fragments pick the members of a union",
       R"({ search(text: "o") { ... on Person { name } ... on School { name founded } } })",
       "{}",
       {},
       R"({"data": {"search": [{"name": "Bao"},
           {"name": "Hoa Sen", "founded": "1990-09-05T00:00:00Z"}]}})"},
      {"fragments on an interface and on its implementations",
       R"({ node(id: "p1") { ... on Node { id } ...P } } fragment P on Person { nickname id })",
       "{}",
       {},
       R"({"data": {"node": {"id": "p1", "nickname": "A"}}})"},
      {"fields without resolvers read the parent value; missing members are null",
       R"({ a: person(id: "p2") { nickname school { founded } } b: person(id: "p3") { nickname school { name } } })",
       "{}",
       {},
       R"({"data": {"a": {"nickname": null, "school": {"founded": "1990-09-05T00:00:00Z"}},
           "b": {"nickname": null, "school": null}}})"},
      {"argument defaults and given arguments",
       R"({ person(id: "p1") { all: friends { id } one: friends(first: 1) { id } } })",
       "{}",
       {},
       R"({"data": {"person": {"all": [{"id": "p2"}, {"id": "p3"}], "one": [{"id": "p2"}]}}})"},
      {"root fields see an empty parent",
       "{ rootValue }",
       "{}",
       {},
       R"({"data": {"rootValue": "{}"}})"},
      {"a list of objects, each with its own fields",
       R"(query ($f: Filter) { people(filter: $f) { name kind } })",
       R"({"f": {"kind": "STUDENT"}})",
       {},
       R"({"data": {"people": [{"name": "Bao", "kind": "STUDENT"}, {"name": "Chi", "kind": "STUDENT"}]}})"},
  });
}

// A selection stays only when @skip's if is false and @include's if is true, and either directive
// alone can drop it. Tracing the first case with $yes true and $no falling back to its default
// false gives: a is skipped, b is included, c is excluded, d is kept, e passes both directives,
// and f fails @include. Under person, the inline fragment is excluded by $no and ...K is skipped
// by $yes, so only id is left.
TEST(Execution, SkipAndIncludeLeaveSelectionsOut) {
  // The second case writes the same key twice. One node is skipped, yet "hello" still appears
  // once, because a merged field survives as long as any one of its nodes is kept.
  expectResponses({
      {"on fields, spreads and inline fragments, with literals and variables",
       R"(query ($yes: Boolean!, $no: Boolean = false) {
           a: hello @skip(if: $yes) b: hello @include(if: $yes) c: hello @include(if: $no)
           d: hello @skip(if: $no) e: hello @skip(if: false) @include(if: true)
           f: hello @skip(if: false) @include(if: false)
           person(id: "p1") { ... @include(if: $no) { name } ...K @skip(if: $yes) id }
         }
         fragment K on Person { kind })",
       R"({"yes": true})",
       {},
       R"({"data": {"b": "Hello, world", "d": "Hello, world", "e": "Hello, world",
           "person": {"id": "p1"}}})"},
      {"a field kept by one of its nodes stays",
       R"({ hello @skip(if: true) hello })",
       "{}",
       {},
       R"({"data": {"hello": "Hello, world"}})"},
  });
}

// `if` is Boolean!: a variable with a default may stand there, but null given for it at run time
// leaves nothing to decide by. The selection that holds the directive cannot run.
TEST(Execution, SkipOrIncludeGivenNullAtRunTimeIsAnError) {
  // When the directive sits on a top-level selection, the error carries no locations or path and
  // the whole data becomes null. Compare the third case, where the directive is one level down:
  // the error takes the location of the enclosing field (column 37 is where "person" starts), its
  // path is ["person"], and only person becomes null while hello survives.
  const std::string nullIf =
      R"({"errors": [{"message": "Argument \"if\" of non-null type \"Boolean!\" must not be null.",
           "extensions": {"code": "BAD_USER_INPUT"}}], "data": null})";
  // The last case leaves $v out entirely, so its default true applies and a is skipped. Only an
  // explicit null fails.
  expectResponses({
      {"@skip on a top field", R"(query ($v: Boolean = true) { hello @skip(if: $v) })", R"({"v": null})",
       {}, nullIf},
      {"@include on a top inline fragment",
       R"(query ($v: Boolean = true) { ... @include(if: $v) { hello } })", R"({"v": null})", {}, nullIf},
      {"@skip below a field fails that field",
       R"(query ($v: Boolean = false) { hello person(id: "p1") { name @skip(if: $v) } })",
       R"({"v": null})",
       {},
       R"({"errors": [{"message": "Argument \"if\" of non-null type \"Boolean!\" must not be null.",
           "locations": [{"line": 1, "column": 37}], "path": ["person"],
           "extensions": {"code": "BAD_USER_INPUT"}}],
           "data": {"hello": "Hello, world", "person": null}})"},
      {"the default holds when the variable is left out",
       R"(query ($v: Boolean = true) { a: hello @skip(if: $v) b: hello })", "{}", {},
       R"({"data": {"b": "Hello, world"}})"},
  });
}

// Errors carry the location of the field, the path from the root and any extensions the resolver
// gave. When a non-null field fails, its null moves to the nearest nullable parent. In the second
// case, brokenName is non-null on Person, so person becomes null while the sibling field hello
// survives.
TEST(Execution, FailedFieldsBecomeNullAndNullsMoveUpThroughNonNullTypes) {
  // In the third case, the location is column 42 (the inner brokenName) and the path holds list
  // index 0. The null passes through a non-null item and a non-null friends list up to person. For
  // strictBoom, an error without extensions has no "extensions" member at all. For
  // requiredNumbers, the path ends at index 1, the null item, and the whole list becomes null. The
  // thrower's own message is replaced by "Internal server error.". A field written twice gets one
  // error listing both columns, 22 and 27.
  expectResponses({
      {"a nullable field with an error keeps its extensions",
       R"({ person(id: "p1") { boom name } })",
       "{}",
       {},
       R"({"errors": [{"message": "Not allowed here.", "locations": [{"line": 1, "column": 22}],
           "path": ["person", "boom"], "extensions": {"code": "FORBIDDEN", "reason": "NOT_IN_CLASS"}}],
           "data": {"person": {"boom": null, "name": "Ana"}}})"},
      {"null for a non-null field nulls the nearest nullable parent",
       R"({ person(id: "p1") { name brokenName } hello })",
       "{}",
       {},
       R"({"errors": [{"message": "Cannot return null for non-nullable field \"Person.brokenName\".",
           "locations": [{"line": 1, "column": 27}], "path": ["person", "brokenName"],
           "extensions": {"code": "INTERNAL"}}],
           "data": {"person": null, "hello": "Hello, world"}})"},
      {"through non-null list items and a non-null list",
       R"({ person(id: "p1") { name friends { name brokenName } } })",
       "{}",
       {},
       R"({"errors": [{"message": "Cannot return null for non-nullable field \"Person.brokenName\".",
           "locations": [{"line": 1, "column": 42}], "path": ["person", "friends", 0, "brokenName"],
           "extensions": {"code": "INTERNAL"}}],
           "data": {"person": null}})"},
      {"an error on a non-null field without extensions",
       R"({ person(id: "p2") { strictBoom } })",
       "{}",
       {},
       R"({"errors": [{"message": "Strictly not.", "locations": [{"line": 1, "column": 22}],
           "path": ["person", "strictBoom"]}], "data": {"person": null}})"},
      {"null items: kept in [Int], refused in [Int!]",
       R"({ numbers requiredNumbers })",
       "{}",
       {},
       R"({"errors": [{"message": "Cannot return null for non-nullable field \"Query.requiredNumbers\".",
           "locations": [{"line": 1, "column": 11}], "path": ["requiredNumbers", 1],
           "extensions": {"code": "INTERNAL"}}],
           "data": {"numbers": [1, null, 3], "requiredNumbers": null}})"},
      {"values the type cannot represent are field errors",
       R"({ badEnum badInt hello })",
       "{}",
       {},
       R"({"errors": [
           {"message": "Enum \"Kind\" cannot represent value: \"PRINCIPAL\"",
            "locations": [{"line": 1, "column": 3}], "path": ["badEnum"], "extensions": {"code": "INTERNAL"}},
           {"message": "Int cannot represent non 32-bit signed integer value: 4294967296",
            "locations": [{"line": 1, "column": 11}], "path": ["badInt"], "extensions": {"code": "INTERNAL"}}],
           "data": {"badEnum": null, "badInt": null, "hello": "Hello, world"}})"},
      {"a resolver that throws fails its field without telling why",
       R"({ thrower hello })",
       "{}",
       {},
       R"({"errors": [{"message": "Internal server error.", "locations": [{"line": 1, "column": 3}],
           "path": ["thrower"], "extensions": {"code": "INTERNAL"}}],
           "data": {"thrower": null, "hello": "Hello, world"}})"},
      {"a merged field reports every place it was written",
       R"({ person(id: "p1") { boom boom } })",
       "{}",
       {},
       R"({"errors": [{"message": "Not allowed here.",
           "locations": [{"line": 1, "column": 22}, {"line": 1, "column": 27}],
           "path": ["person", "boom"], "extensions": {"code": "FORBIDDEN", "reason": "NOT_IN_CLASS"}}],
           "data": {"person": {"boom": null}}})"},
  });
}

// Mutation fields run one at a time, in the order they are written, so each append result includes
// the texts appended before it. In the third case, fail is a non-null field that errors, so all of
// data becomes null. The response alone cannot show whether "again" ran.
TEST(Execution, MutationsRunOneAfterAnotherInDocumentOrder) {
  expectResponses({
      {"each sees the ones before it",
       R"(mutation { first: append(text: "a") second: append(text: "b") third: append(text: "c") })",
       "{}",
       {},
       R"({"data": {"first": ["a"], "second": ["a", "b"], "third": ["a", "b", "c"]}})"},
      {"input defaults reach the resolver",
       R"(mutation { addPerson(input: {name: "Dung"}) { id name kind nickname friends { id } } })",
       "{}",
       {},
       R"({"data": {"addPerson": {"id": "new-0", "name": "Dung", "kind": "STUDENT", "nickname": null,
           "friends": []}}})"},
      {"a failed non-null mutation field nulls data and stops the ones after it",
       R"(mutation { append(text: "a") fail again: append(text: "b") })",
       "{}",
       {},
       R"({"errors": [{"message": "Refused.", "locations": [{"line": 1, "column": 30}],
           "path": ["fail"], "extensions": {"code": "BAD_REQUEST"}}], "data": null})"},
  });

  // The same failing mutation is run again here with a context the test can inspect afterwards.
  // The log holding only "a" shows that the append after the failed field never ran.
  Engine engine = testing::makeTestEngine();
  testing::TestContext context;
  testing::runJson(engine, R"(mutation { append(text: "a") fail again: append(text: "b") })",
                   json::object(), std::nullopt, &context);
  EXPECT_EQ(context.log, (std::vector<std::string>{"a"}));
}

// An operation that cannot be chosen yields a response with only "errors" and no "data" member,
// unlike the execution errors above, which always carry "data".
TEST(Execution, ChoosesTheOperationByName) {
  // There are two named operations, so a name is required. The alias b, with the argument "B",
  // shows which of the two ran.
  const std::string twoOperations = "query A { hello } query B { b: hello(name: \"B\") }";
  // The last two cases show that an empty but given name matches neither the only named operation
  // nor an anonymous one.
  expectResponses({
      {"named", twoOperations, "{}", "B", R"({"data": {"b": "Hello, B"}})"},
      {"the only one needs no name",
       "query A { hello }",
       "{}",
       {},
       R"({"data": {"hello": "Hello, world"}})"},
      {"several need a name",
       twoOperations,
       "{}",
       {},
       R"({"errors": [{"message": "Must provide operation name if query contains multiple operations.",
           "extensions": {"code": "OPERATION_RESOLUTION_FAILURE"}}]})"},
      {"an unknown name", twoOperations, "{}", "C",
       R"({"errors": [{"message": "Unknown operation named \"C\".",
           "extensions": {"code": "OPERATION_RESOLUTION_FAILURE"}}]})"},
      {"an empty name names no operation, even the only one", "query A { hello }", "{}", "",
       R"({"errors": [{"message": "Unknown operation named \"\".",
           "extensions": {"code": "OPERATION_RESOLUTION_FAILURE"}}]})"},
      {"nor an anonymous one", "{ hello }", "{}", "",
       R"({"errors": [{"message": "Unknown operation named \"\".",
           "extensions": {"code": "OPERATION_RESOLUTION_FAILURE"}}]})"},
  });
}

// The test replaces the Query.node resolver with one that returns objects the abstract type Node
// cannot accept. For the id "untyped" the object has no __typename; for any other id it names
// "Query", which is not among Node's possible types.
TEST(Execution, AbstractValuesMustNameAPossibleObjectType) {
  Resolvers resolvers = testing::testResolvers();
  resolvers.add("Query.node", [](const ResolveInfo& info) -> FieldResult {
    if (info.arguments["id"] == "untyped") return json{{"id", "x"}};
    return json{{"__typename", "Query"}, {"id", "x"}};
  });
  Result<Engine> engine = Engine::create(testing::kTestSchema, std::move(resolvers));
  // Engine::create returns a Result. ASSERT stops the test before value() is read if the schema or
  // resolvers are refused.
  ASSERT_TRUE(engine.ok());

  ordered untyped = testing::runJson(engine.value(), R"({ node(id: "untyped") { id } })");
  // In both cases the field becomes null rather than failing the whole request.
  EXPECT_EQ(untyped["data"].dump(), R"({"node":null})");
  // Only the start of this message is fixed, so it is matched with find.
  EXPECT_NE(untyped["errors"][0]["message"].get<std::string>().find(
                "Abstract type \"Node\" must resolve to an object type"),
            std::string::npos);

  ordered wrong = testing::runJson(engine.value(), R"({ node(id: "other") { id } })");
  EXPECT_EQ(wrong["errors"][0]["message"],
            "Run-time object type \"Query\" is not a possible type for \"Node\".");
}

// A resolver gets its path (with aliases and list indexes), its parent type, its field name, its
// declared return type and the context pointer passed to run.
TEST(Execution, ResolversSeeTheirPlaceAndTheRequestContext) {
  // The resolver overwrites this on every call, so after the run it describes the last School.name
  // that was resolved.
  struct Seen {
    std::string path;
    std::string parentType;
    std::string fieldName;
    std::string returnType;
    std::string context;
  } seen;
  struct Session {
    std::string account;
  } session{"teacher-7"};

  Resolvers resolvers = testing::testResolvers();
  // seen is captured by reference, so the resolver writes into this test's local. contextAs is
  // given the Session type that is passed to run below.
  resolvers.add("School.name", [&](const ResolveInfo& info) -> FieldResult {
    seen = {info.path.toJson().dump(), std::string(info.parentType), std::string(info.fieldName),
            info.field.type.toString(), info.contextAs<const Session>()->account};
    // The value is read from the parent's "name" member and returned, and the response places it
    // under the alias "title".
    return info.parent["name"];
  });
  Result<Engine> engine = Engine::create(testing::kTestSchema, std::move(resolvers));
  ASSERT_TRUE(engine.ok());
  // The arguments to run are, in order: document, operation name (none here), variables, and the
  // context pointer that contextAs reads back.
  Response response = engine.value().run(R"({ people { school { title: name } } })", std::nullopt,
                                         json::object(), &session);
  EXPECT_TRUE(response.errors.empty());
  // The path uses the alias "title" and list index 1, while fieldName below is the schema name
  // "name". The return type is the declared one, with its non-null mark.
  EXPECT_EQ(seen.path, R"(["people",1,"school","title"])");
  EXPECT_EQ(seen.parentType, "School");
  EXPECT_EQ(seen.fieldName, "name");
  EXPECT_EQ(seen.returnType, "String!");
  EXPECT_EQ(seen.context, "teacher-7");
}

}  // namespace
}  // namespace norvanta::graphql
