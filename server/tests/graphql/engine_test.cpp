// The front door: one call from query text to response, with prepared documents kept.
#include "graphql/document_cache.h"
#include "test_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace norvanta::graphql {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// The context's log is how this test sees whether any resolver ran: it stays empty only if the
// refused mutation never reached `append`.
TEST(Engine, RefusesUnreadableAndInvalidDocumentsWithoutRunningThem) {
  Engine engine = testing::makeTestEngine();
  // "{ hello" is seven characters long, so the parser reports the missing name at column 8, one
  // past the last character.
  ordered unreadable = testing::runJson(engine, "{ hello");
  EXPECT_EQ(unreadable.dump(),
            ordered::parse(R"({"errors": [{"message": "Syntax Error: Expected Name, found <EOF>.",
                "locations": [{"line": 1, "column": 8}],
                "extensions": {"code": "GRAPHQL_PARSE_FAILED"}}]})")
                .dump());

  testing::TestContext context;
  // In this text, "nothing" begins at column 30, which is where the validation error points.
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

TEST(DocumentCache, DropsTheLeastRecentlyUsedDocumentsToStayWithinItsBytes) {
  auto prepared = [] { return std::make_shared<const PreparedDocument>(); };
  // `one` is the charge for a one-character key holding an empty prepared document, so a budget of
  // 2 * one holds exactly two such entries.
  const std::size_t one = DocumentCache::chargeOf("a", PreparedDocument{});
  DocumentCache cache(2 * one);
  cache.insert("a", prepared());
  cache.insert("b", prepared());
  // A successful find refreshes the entry, so b becomes the least recently used and is the one
  // evicted when c arrives.
  EXPECT_NE(cache.find("a"), nullptr);  // a is now more recent than b
  cache.insert("c", prepared());
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.bytes(), 2 * one);
  EXPECT_EQ(cache.find("b"), nullptr);
  EXPECT_NE(cache.find("a"), nullptr);
  EXPECT_NE(cache.find("c"), nullptr);

  auto first = prepared();
  // Inserting a key that is already cached keeps the stored document, so find returns the earlier
  // pointer rather than `first`.
  cache.insert("c", first);  // already there: the first one prepared stays
  EXPECT_NE(cache.find("c"), first);

  // A longer text costs more: it pushes out both small ones, and one beyond the budget is not kept.
  cache.insert(std::string(one / 2, 'x'), prepared());
  // The new entry alone charges more than `one`, so keeping either small entry beside it would
  // exceed 2 * one; eviction goes on until only the new entry remains.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_LE(cache.bytes(), 2 * one);
  // This key alone charges more than the whole budget, so it is not kept, and the size stays at 1.
  cache.insert(std::string(2 * one, 'y'), prepared());
  EXPECT_EQ(cache.find(std::string(2 * one, 'y')), nullptr);
  EXPECT_EQ(cache.size(), 1u);

  // With a zero budget every insert is dropped.
  DocumentCache none(0);
  none.insert("a", prepared());
  EXPECT_EQ(none.find("a"), nullptr);
}

TEST(Engine, PreparesEachDocumentOnceAndKeepsOnlyWhatFitsItsBudget) {
  Engine probe = testing::makeTestEngine();
  testing::runJson(probe, "{ a: hello }");
  // The probe's total after one document is that document's charge. The three texts below have
  // equal length, so the budget of 2 * perDocument fits exactly two of them.
  const std::size_t perDocument = probe.cachedBytes();  // a, b and c cost the same
  Engine engine = testing::makeTestEngine(EngineLimits{.cacheBytes = 2 * perDocument});
  const std::string a = "{ a: hello }";
  const std::string b = "{ b: hello }";
  const std::string c = "{ c: hello }";

  // Repeating the same text reuses its prepared document, so three runs leave a single entry.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(testing::runJson(engine, a)["data"]["a"], "Hello, world");
  EXPECT_EQ(engine.cachedDocuments(), 1u);
  testing::runJson(engine, b);
  // Adding c evicts a, the least recently used, which is why the run of a below has to prepare it
  // again.
  testing::runJson(engine, c);
  EXPECT_EQ(engine.cachedDocuments(), 2u);
  EXPECT_EQ(testing::runJson(engine, a)["data"]["a"], "Hello, world");  // prepared again

  // Variables and operation names vary per request, not per prepared document.
  const std::string named = "query A($n: String) { hello(name: $n) } query B { hello }";
  // All three runs share one cached text; the variables and the chosen operation are applied per
  // run, so each gets its own greeting.
  EXPECT_EQ(testing::runJson(engine, named, {{"n", "X"}}, "A")["data"]["hello"], "Hello, X");
  EXPECT_EQ(testing::runJson(engine, named, {{"n", "Y"}}, "A")["data"]["hello"], "Hello, Y");
  EXPECT_EQ(testing::runJson(engine, named, json::object(), "B")["data"]["hello"], "Hello, world");

  // A zero budget disables keeping, yet the document still runs.
  Engine uncached = testing::makeTestEngine(EngineLimits{.cacheBytes = 0});
  testing::runJson(uncached, a);
  EXPECT_EQ(uncached.cachedDocuments(), 0u);
}

// Anyone can send documents that fail; keeping them would let the cache grow with documents
// nobody sends twice (and push out the ones the clients do).
TEST(Engine, KeepsNoDocumentThatFails) {
  Engine engine = testing::makeTestEngine();
  // The failures are, in order: a parse error, an unknown field, an argument of the wrong type,
  // and two operations with the same name.
  const std::vector<std::string> failing = {"{ hello", "{ nothing }", "{ hello(name: 5) }",
                                            "query A { hello } query A { hello }"};
  for (const std::string& document : failing) {
    ordered first = testing::runJson(engine, document);
    ASSERT_TRUE(first.contains("errors")) << document;
    // Each failing document is prepared again on every request, and the second answer must match
    // the first.
    EXPECT_EQ(testing::runJson(engine, document), first) << document;  // answered the same again
  }
  EXPECT_EQ(engine.cachedDocuments(), 0u);
  EXPECT_EQ(engine.cachedBytes(), 0u);
  // A valid document is kept, which shows the zero counts above come from refusing failures and
  // not from an empty budget.
  testing::runJson(engine, "{ hello }");
  EXPECT_EQ(engine.cachedDocuments(), 1u);
}

// The result joins part(0) to part(times - 1), each followed by a space; repeated(2, f) gives
// "f(0) f(1) ".
std::string repeated(std::size_t times, const std::function<std::string(std::size_t)>& part) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part(i) + " ";
  return out;
}

// What one document may make the server do: its fields (fragments counted each time they are
// spread) and aliases, checked before anything runs.
TEST(Engine, RefusesOperationsBeyondTheCostLimits) {
  Engine engine = testing::makeTestEngine(EngineLimits{.maxFields = 10, .maxAliases = 3});
  const std::string tooMany = "The operation selects more than 10 fields (fragments counted each time they are spread).";
  const std::string tooManyAliases = "The operation has more than 3 aliased fields.";
  struct Case {
    std::string name;
    std::string document;
    std::string error;  // empty: runs
  };
  std::string doubling = "fragment F0 on Query { hello }";
  // Each F_i spreads F_(i-1) twice, so counting every spread makes ...F30 worth 2^30 selections of
  // hello, far past 10, while the text stays small.
  for (int i = 1; i <= 30; ++i) {
    doubling += " fragment F" + std::to_string(i) + " on Query { ...F" + std::to_string(i - 1) + " ...F" +
                std::to_string(i - 1) + " }";
  }
  // Counting the first case gives hello, numbers, rootValue, person with four fields, and node
  // with id: ten in all. requiredNumbers makes eleven. The fragment case counts person, people and
  // four fields per spread, which is ten, and adding hello makes eleven.
  const std::vector<Case> cases = {
      {"ten fields", "{ hello numbers rootValue person(id: 1) { id name kind nickname } node(id: 1) { id } }", ""},
      {"eleven fields",
       "{ hello numbers rootValue requiredNumbers person(id: 1) { id name kind nickname } node(id: 1) { id } }",
       tooMany},
      {"a fragment counts each time it is spread",
       "{ person(id: 1) { ...P } people { ...P } } fragment P on Person { id name kind nickname }", ""},
      {"and so can go over", "{ hello person(id: 1) { ...P } people { ...P } } fragment P on Person { id name kind nickname }",
       tooMany},
      {"fragments doubling thirty times", "{ ...F30 } " + doubling, tooMany},
      {"three aliases", "{ a: hello b: hello c: hello }", ""},
      {"four aliases", "{ a: hello b: hello c: hello d: hello }", tooManyAliases},
  };
  for (const Case& c : cases) {
    ordered response = testing::runJson(engine, c.document);
    // An empty error marks a case that must run. A refused case must carry exactly one error and
    // no data key, because the check happens before anything runs.
    if (c.error.empty()) {
      EXPECT_FALSE(response.contains("errors")) << c.name << ": " << response.dump();
    } else {
      ASSERT_EQ(response["errors"].size(), 1u) << c.name << ": " << response.dump();
      EXPECT_EQ(response["errors"][0]["message"], c.error) << c.name;
      EXPECT_FALSE(response.contains("data")) << c.name;
    }
  }

  // The default limits: a megabyte of aliased fields is one short refusal.
  Engine defaults = testing::makeTestEngine();
  // The answer must stay under 400 characters and name the default limit of 2000 fields, so the
  // refusal cannot echo any per-field detail.
  const std::string giant = "{ " + repeated(53000, [](std::size_t i) { return "f" + std::to_string(i) + ": hello"; }) + "}";
  const std::string answer = testing::runJson(defaults, giant).dump();
  EXPECT_LT(answer.size(), 400u) << answer.substr(0, 400);
  EXPECT_NE(answer.find("more than 2000 fields"), std::string::npos) << answer.substr(0, 400);
}

// A response carries at most maxErrors errors: validation stops there, and a run that fails
// more fields says how many it left out.
TEST(Engine, ErrorsStopAtTheLimit) {
  Engine engine = testing::makeTestEngine();
  // 200 fields under one response name with different arguments: 19,900 conflicting pairs.
  const std::string conflicts =
      "{ " + repeated(200, [](std::size_t i) { return "hello(name: \"" + std::to_string(i) + "\")"; }) + "}";
  ordered refused = testing::runJson(engine, conflicts);
  // One hundred entries come back: ninety-nine conflicts, then the abort notice as the last one.
  ASSERT_EQ(refused["errors"].size(), 100u);
  EXPECT_EQ(refused["errors"][99]["message"], "Too many validation errors, error limit reached. Validation aborted.");
  EXPECT_EQ(refused["errors"][0]["extensions"]["code"], "GRAPHQL_VALIDATION_FAILED");

  Engine strict = testing::makeTestEngine(EngineLimits{.maxErrors = 3});
  // All five thrower fields fail. With maxErrors 3, the response keeps the errors for a and b, and
  // its third entry reports the three left out (c, d and e).
  ordered failed = testing::runJson(strict, "{ a: thrower b: thrower c: thrower d: thrower e: thrower }");
  ASSERT_EQ(failed["errors"].size(), 3u);
  EXPECT_EQ(failed["errors"][1]["path"], ordered::array({"b"}));
  EXPECT_EQ(failed["errors"][2]["message"], "Too many errors: 3 more were left out.");
  EXPECT_EQ(failed["data"].size(), 5u);  // every field still answered
}

// With the limits lifted, a selection of many thousand fields is checked and planned in time
// that grows with its size: fields are grouped by response name through an index.
TEST(Engine, LargeSelectionsAreHandledInOnePass) {
  Engine engine = testing::makeTestEngine(
      EngineLimits{.maxFields = 1'000'000, .maxAliases = 1'000'000});
  const std::string document = "{ " + repeated(30000, [](std::size_t i) {
    // The distinct aliases keep the fields from conflicting, and i % 7 varies the argument; for
    // f29999, 29999 % 7 = 4, giving "Hello, 4".
    return "f" + std::to_string(i) + ": hello(name: \"" + std::to_string(i % 7) + "\")";
  }) + "}";
  ordered response = testing::runJson(engine, document);
  ASSERT_FALSE(response.contains("errors"));
  EXPECT_EQ(response["data"].size(), 30000u);
  EXPECT_EQ(response["data"]["f29999"], "Hello, 4");
}

TEST(Engine, TheDepthLimitIsTheEngines) {
  Engine shallow = testing::makeTestEngine(EngineLimits{.maxDepth = 2});
  // Here person counts as level one and id as level two; adding school { id } reaches three, which
  // goes past maxDepth 2.
  EXPECT_FALSE(testing::runJson(shallow, "{ person(id: 1) { id } }").contains("errors"));
  ordered deep = testing::runJson(shallow, "{ person(id: 1) { school { id } } }");
  EXPECT_EQ(deep["errors"][0]["message"],
            "The selection is nested deeper than the maximum depth of 2.");
}

TEST(Engine, RefusesResolversThatNameNoField) {
  Resolvers resolvers = testing::testResolvers();
  // Each of these keys names nothing the engine can bind: Person has no fullName field here, Node
  // is not an object type, and "nodot" has no type part.
  resolvers.add("Person.fullName", [](const ResolveInfo&) -> FieldResult { return "x"; });
  resolvers.add("Node.id", [](const ResolveInfo&) -> FieldResult { return "x"; });
  resolvers.add("nodot", [](const ResolveInfo&) -> FieldResult { return "x"; });
  Result<Engine> engine = Engine::create(testing::kTestSchema, std::move(resolvers));
  ASSERT_FALSE(engine.ok());
  std::vector<std::string> messages;
  for (const GraphQLError& error : engine.errors()) messages.push_back(error.message);
  // Sorting makes the comparison independent of the order in which create reports the errors.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "The resolver \"Node.id\" names no field of an object type.",
                          "The resolver \"Person.fullName\" names no field of an object type.",
                          "The resolver \"nodot\" names no field of an object type.",
                      }));

  // Errors in the schema text come back through the same failed Result.
  Result<Engine> badSchema = Engine::create("type Query { a: Nope }", Resolvers{});
  ASSERT_FALSE(badSchema.ok());
  EXPECT_EQ(badSchema.errors()[0].message, "Unknown type \"Nope\".");
}

// A document is quick once it is prepared, valid, a query, small, and reaches only fields read
// from their parent or by resolvers marked quick: the caller may then run it where a wait would
// hold others up. Anything else, and anything not seen before, is not.
TEST(Engine, TellsQuickDocumentsApartOnceTheyArePrepared) {
  Resolvers resolvers = testing::testResolvers();
  for (const auto& [type, field] : {std::pair{"Query", "hello"}, {"Query", "person"}, {"Query", "node"}}) {
    // The existing resolvers for hello, person and node are taken and added again under the same
    // names, now marked Pace::Quick.
    Resolver resolve = *resolvers.find(type, field);
    resolvers.add(std::string(type) + "." + field, std::move(resolve), Pace::Quick);
  }
  // maxQuickFields 8 sets the boundary the cases below test: eight hello fields count as quick,
  // and nine do not.
  Result<Engine> created = Engine::create(testing::kTestSchema, std::move(resolvers), EngineLimits{.maxQuickFields = 8});
  ASSERT_TRUE(created.ok());
  const Engine engine = std::move(created).value();

  struct Case {
    std::string query;
    bool quick;
  };
  const Case cases[] = {
      {"{ hello }", true},
      {"{ __typename hello }", true},
      {"query A { hello } query B { person(id: \"p1\") { id name kind } }", true},
      {"{ person(id: \"p1\") { ...F ... on Person { nickname } } } fragment F on Person { id }", true},
      {"{ hello x: hello y: hello z: hello w: hello v: hello u: hello t: hello }", true},
      // Nine fields are more than this engine's quick limit.
      {"{ hello x: hello y: hello z: hello w: hello v: hello u: hello t: hello s: hello }", false},
      {"{ hello people { id } }", false},                        // a resolver not marked quick
      {"{ person(id: \"p1\") { school { name } } }", false},     // ... beneath a quick one
      {"{ ...G } fragment G on Query { person(id: \"p1\") { friends { id } } }", false},
      {"{ node(id: \"p1\") { id } }", false},                   // an interface: resolved per type
      {"{ __schema { queryType { name } } }", false},
      {"mutation { fail }", false},
      {"{ hello nothing }", false},                              // invalid: never kept
  };
  for (const Case& c : cases) {
    // Before a document has run, isQuick answers false even for the documents that later prove
    // quick.
    EXPECT_FALSE(engine.isQuick(c.query)) << "not prepared yet: " << c.query;
    // Only the texts that start with "query A" hold several operations, so they alone are given
    // the name "A"; every other case runs its single operation.
    testing::runJson(engine, c.query, json::object(), c.query.starts_with("query A") ? std::optional<std::string>("A") : std::nullopt);
    EXPECT_EQ(engine.isQuick(c.query), c.quick) << c.query;
  }
}

TEST(Engine, ServesRequestsFromSeveralThreads) {
  // Four threads share one engine and its small cache.
  Engine engine = testing::makeTestEngine(EngineLimits{.cacheBytes = 4096});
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
        // Offsetting by t makes each thread start at a different query, so the threads ask for
        // different documents at the same time.
        ordered response = testing::runJson(engine, queries[(i + t) % 6]);
        // Each thread counts into its own slot, so no counter is written by two threads.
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
    // The Session reaches the resolver as the context pointer passed to run; when no context is
    // given, me resolves to null.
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
    // The status is OK only when the password is "right", so the "wrong" password below yields
    // INVALID_CREDENTIALS.
    return json{{"status", input["password"] == "right" ? "OK" : "INVALID_CREDENTIALS"},
                {"fieldErrors", json::array()}};
  });
  Result<Engine> engine = Engine::create(testing::classroomSchemaText(), std::move(resolvers));
  ASSERT_TRUE(engine.ok()) << engine.errors().front().message;

  // The resolver returns more fields than the query selects; fullName and givenName are left out,
  // and the keys follow the selection's order.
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

  // "BEOS" is not a DevicePlatform value, so coercing the variable fails and the operation never
  // runs, as ranOperation() shows.
  input["device"]["platform"] = "BEOS";
  Response refused = engine.value().run(login, std::nullopt, {{"input", input}});
  EXPECT_FALSE(refused.ranOperation());
  ASSERT_EQ(refused.errors.size(), 1u);
  EXPECT_EQ(refused.errors[0].message,
            "Variable \"$input\" got invalid value at \"input.device.platform\": Value \"BEOS\" "
            "does not exist in \"DevicePlatform\" enum.");
}

TEST(Response, DumpWritesTheSameTextAsItsJson) {
  // The location {2, 5} and the path give dump fields beyond the message and code to write.
  GraphQLError failed = GraphQLError::withCode("Cannot return null.", code::kInternal, {{2, 5}});
  failed.path = json::array({"me", 0});
  const ordered partial = ordered::parse(R"({"me": null, "zeta": 1, "alpha": [true, 2.5, "x"]})");
  // The cases cover data alone, errors with no data, both together, null data with an error, and a
  // string holding an invalid UTF-8 byte.
  const std::vector<Response> responses = {
      {partial, {}},
      {std::nullopt, {failed, GraphQLError::withCode("Second.", code::kBadUserInput)}},
      {partial, {failed}},
      {ordered(nullptr), {failed}},
      {ordered{{"name", std::string("bad \xff byte")}}, {}},  // replaced, not thrown
  };
  for (const Response& response : responses) {
    // dump() must match toJson() written compactly with the replace handler, so the invalid byte
    // is replaced in both rather than raising an exception.
    EXPECT_EQ(response.dump(), response.toJson().dump(-1, ' ', false, ordered::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace norvanta::graphql
