// The front door: one call from query text to response, with prepared documents kept.
#include "graphql/document_cache.h"
#include "test_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace norvanta::graphql {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

TEST(Engine, RefusesUnreadableAndInvalidDocumentsWithoutRunningThem) {
  Engine engine = testing::makeTestEngine();
  ordered unreadable = testing::runJson(engine, "{ hello");
  EXPECT_EQ(unreadable.dump(),
            ordered::parse(R"({"errors": [{"message": "Syntax Error: Expected Name, found <EOF>.",
                "locations": [{"line": 1, "column": 8}],
                "extensions": {"code": "GRAPHQL_PARSE_FAILED"}}]})")
                .dump());

  testing::TestContext context;
  ordered invalid = testing::runJson(engine, "mutation { append(text: \"a\") nothing }",
                                     json::object(), std::nullopt, &context);
  EXPECT_EQ(invalid.dump(),
            ordered::parse(
                R"({"errors": [{"message": "Cannot query field \"nothing\" on type \"Mutation\".",
                "locations": [{"line": 1, "column": 30}],
                "extensions": {"code": "GRAPHQL_VALIDATION_FAILED"}}]})")
                .dump());
  EXPECT_TRUE(context.log.empty());
}

TEST(DocumentCache, DropsTheLeastRecentlyUsedDocument) {
  DocumentCache cache(2);
  auto prepared = [] { return std::make_shared<const PreparedDocument>(); };
  cache.insert("a", prepared());
  cache.insert("b", prepared());
  EXPECT_NE(cache.find("a"), nullptr);  // a is now more recent than b
  cache.insert("c", prepared());
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find("b"), nullptr);
  EXPECT_NE(cache.find("a"), nullptr);
  EXPECT_NE(cache.find("c"), nullptr);

  auto first = prepared();
  cache.insert("c", first);  // already there: the first one prepared stays
  EXPECT_NE(cache.find("c"), first);

  DocumentCache none(0);
  none.insert("a", prepared());
  EXPECT_EQ(none.find("a"), nullptr);
}

TEST(Engine, PreparesEachDocumentOnceAndKeepsABoundedNumber) {
  Engine engine = testing::makeTestEngine(EngineLimits{12, 2});
  const std::string a = "{ a: hello }";
  const std::string b = "{ b: hello }";
  const std::string c = "{ c: hello }";

  for (int i = 0; i < 3; ++i) EXPECT_EQ(testing::runJson(engine, a)["data"]["a"], "Hello, world");
  EXPECT_EQ(engine.cachedDocuments(), 1u);
  testing::runJson(engine, b);
  testing::runJson(engine, c);
  EXPECT_EQ(engine.cachedDocuments(), 2u);
  EXPECT_EQ(testing::runJson(engine, a)["data"]["a"], "Hello, world");  // prepared again

  // Refused documents are kept too, and answered the same way again.
  const std::string broken = "{ nothing }";
  ordered first = testing::runJson(engine, broken);
  EXPECT_EQ(testing::runJson(engine, broken), first);
  EXPECT_EQ(engine.cachedDocuments(), 2u);

  // Variables and operation names vary per request, not per prepared document.
  const std::string named = "query A($n: String) { hello(name: $n) } query B { hello }";
  EXPECT_EQ(testing::runJson(engine, named, {{"n", "X"}}, "A")["data"]["hello"], "Hello, X");
  EXPECT_EQ(testing::runJson(engine, named, {{"n", "Y"}}, "A")["data"]["hello"], "Hello, Y");
  EXPECT_EQ(testing::runJson(engine, named, json::object(), "B")["data"]["hello"], "Hello, world");

  Engine uncached = testing::makeTestEngine(EngineLimits{12, 0});
  testing::runJson(uncached, a);
  EXPECT_EQ(uncached.cachedDocuments(), 0u);
}

TEST(Engine, TheDepthLimitIsTheEngines) {
  Engine shallow = testing::makeTestEngine(EngineLimits{2, 16});
  EXPECT_FALSE(testing::runJson(shallow, "{ person(id: 1) { id } }").contains("errors"));
  ordered deep = testing::runJson(shallow, "{ person(id: 1) { school { id } } }");
  EXPECT_EQ(deep["errors"][0]["message"],
            "The selection is nested deeper than the maximum depth of 2.");
}

TEST(Engine, RefusesResolversThatNameNoField) {
  Resolvers resolvers = testing::testResolvers();
  resolvers.add("Person.fullName", [](const ResolveInfo&) -> FieldResult { return "x"; });
  resolvers.add("Node.id", [](const ResolveInfo&) -> FieldResult { return "x"; });
  resolvers.add("nodot", [](const ResolveInfo&) -> FieldResult { return "x"; });
  Result<Engine> engine = Engine::create(testing::kTestSchema, std::move(resolvers));
  ASSERT_FALSE(engine.ok());
  std::vector<std::string> messages;
  for (const GraphQLError& error : engine.errors()) messages.push_back(error.message);
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "The resolver \"Node.id\" names no field of an object type.",
                          "The resolver \"Person.fullName\" names no field of an object type.",
                          "The resolver \"nodot\" names no field of an object type.",
                      }));

  Result<Engine> badSchema = Engine::create("type Query { a: Nope }", Resolvers{});
  ASSERT_FALSE(badSchema.ok());
  EXPECT_EQ(badSchema.errors()[0].message, "Unknown type \"Nope\".");
}

TEST(Engine, ServesRequestsFromSeveralThreads) {
  Engine engine = testing::makeTestEngine(EngineLimits{12, 4});
  const std::string queries[] = {
      "{ hello }",
      "{ person(id: \"p1\") { name } }",
      "{ search(text: \"a\") { __typename } }",
      "{ people { id } }",
      "{ numbers }",
      "{ x: hello }",
  };
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        ordered response = testing::runJson(engine, queries[(i + t) % 6]);
        if (response.contains("errors") || !response.contains("data")) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

// Not a benchmark: parsing the contract and answering a three-level query must be quick enough
// that nobody would notice. No time is measured or asserted.
TEST(Engine, TheClassroomContractAnswersAThreeLevelQuery) {
  struct Session {
    std::string accountId;
  } session{"acc-1"};
  Resolvers resolvers;
  resolvers.add("Query.me", [](const ResolveInfo& info) -> FieldResult {
    const Session* session = info.contextAs<const Session>();
    if (session == nullptr) return nullptr;
    return json{{"id", session->accountId},
                {"fullName", "Nguyễn Thị Lan"},
                {"givenName", "Lan"},
                {"kind", "TEACHER"},
                {"roles", {"TEACHER"}},
                {"school", {{"code", "hs"}, {"name", "Hoa Sen"}, {"logoUrl", nullptr}}}};
  });
  resolvers.add("Mutation.login", [](const ResolveInfo& info) -> FieldResult {
    const json& input = info.arguments["input"];
    return json{{"status", input["password"] == "right" ? "OK" : "INVALID_CREDENTIALS"},
                {"fieldErrors", json::array()}};
  });
  Result<Engine> engine = Engine::create(testing::classroomSchemaText(), std::move(resolvers));
  ASSERT_TRUE(engine.ok()) << engine.errors().front().message;

  Response me = engine.value().run(
      "query ClassroomMe { me { id kind roles school { code name logoUrl } } signedOutReason }",
      "ClassroomMe", json::object(), &session);
  EXPECT_EQ(
      me.toJson().dump(),
      ordered::parse(R"({"data": {"me": {"id": "acc-1", "kind": "TEACHER", "roles": ["TEACHER"],
                "school": {"code": "hs", "name": "Hoa Sen", "logoUrl": null}}, "signedOutReason": null}})")
          .dump());

  const std::string login =
      "mutation ClassroomLogin($input: LoginInput!) { login(input: $input) { status fieldErrors { "
      "field } } }";
  json input = {{"username", "lan"},
                {"password", "wrong"},
                {"surface", "CLASSROOM"},
                {"client", "APP"},
                {"device", {{"label", "Máy của Lan"}, {"platform", "LINUX"}}}};
  EXPECT_EQ(engine.value().run(login, std::nullopt, {{"input", input}}).toJson().dump(),
            R"({"data":{"login":{"status":"INVALID_CREDENTIALS","fieldErrors":[]}}})");

  input["device"]["platform"] = "BEOS";
  Response refused = engine.value().run(login, std::nullopt, {{"input", input}});
  EXPECT_FALSE(refused.ranOperation());
  ASSERT_EQ(refused.errors.size(), 1u);
  EXPECT_EQ(refused.errors[0].message,
            "Variable \"$input\" got invalid value at \"input.device.platform\": Value \"BEOS\" "
            "does not exist in \"DevicePlatform\" enum.");
}

}  // namespace
}  // namespace norvanta::graphql
