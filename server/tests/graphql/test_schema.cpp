/*
 * Builds the fixed school data, the schema text and the resolver table that the engine tests run
 * against, plus helpers that create an engine and run one request. Resolvers read people and
 * schools from JSON arrays parsed once into function-local statics, and look rows up by id. Object
 * fields resolve from the parent row they receive, so Person.friends and Person.school follow its
 * friendIds and schoolId keys. Mutations share state only through a TestContext that runJson
 * passes as the request context.
 */
#include "test_schema.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace norvanta::graphql::testing {
namespace {

using json = nlohmann::json;

// Parsed on first call and kept for the process. The rows cover a present nickname, an explicit
// null nickname (p2), and a missing nickname key with a null schoolId and no friends (p3).
const json& people() {
  static const json kPeople = json::parse(R"([
    {"__typename": "Person", "id": "p1", "name": "Ana", "kind": "TEACHER", "nickname": "A",
     "friendIds": ["p2", "p3"], "schoolId": "s1"},
    {"__typename": "Person", "id": "p2", "name": "Bao", "kind": "STUDENT", "nickname": null,
     "friendIds": ["p1"], "schoolId": "s1"},
    {"__typename": "Person", "id": "p3", "name": "Chi", "kind": "STUDENT",
     "friendIds": [], "schoolId": null}
  ])");
  return kPeople;
}

const json& schools() {
  static const json kSchools = json::parse(R"([
    {"__typename": "School", "id": "s1", "name": "Hoa Sen", "founded": "1990-09-05T00:00:00Z"}
  ])");
  return kSchools;
}

// Scans in order and returns a copy of the first item whose id equals id, or JSON null when none
// does. An unknown id therefore resolves the field to null.
json byId(const json& list, const json& id) {
  for (const json& item : list) {
    if (item["id"] == id) return item;
  }
  return nullptr;
}

// Plain case-sensitive substring test: "Ana" contains "a" but "Chi" does not.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// The resolver keys in testResolvers name fields declared here, in the form Type.field.
const std::string_view kTestSchema = R"(
"""
The engine's test school.
"""
schema {
  query: Query
  mutation: Mutation
}

scalar DateTime

interface Node {
  id: ID!
}

enum Kind {
  TEACHER
  STUDENT
}

type Person implements Node {
  id: ID!
  name: String!
  kind: Kind!
  nickname: String
  friends(first: Int = 10): [Person!]!
  school: School
  "Its resolver answers null although the type says it never is."
  brokenName: String!
  boom: String
  strictBoom: String!
}

type School implements Node {
  id: ID!
  name: String!
  founded: DateTime
}

union SearchResult = Person | School

input Filter {
  kind: Kind
  nameContains: String
  limit: Int = 5
  tags: [String!]
}

input NewPerson {
  name: String!
  kind: Kind! = STUDENT
  nickname: String
}

type Query {
  hello(name: String = "world"): String!
  person(id: ID!): Person
  people(filter: Filter): [Person!]!
  node(id: ID!): Node
  search(text: String!): [SearchResult]
  "The coerced arguments as JSON text."
  echo(filter: Filter, n: Int, f: Float, ids: [ID!], kind: Kind, when: DateTime, flag: Boolean,
       people: [NewPerson!]): String!
  numbers: [Int]
  requiredNumbers: [Int!]
  badEnum: Kind
  badInt: Int
  thrower: String
  rootValue: String
}

type Mutation {
  addPerson(input: NewPerson!): Person!
  append(text: String!): [String!]!
  fail: Boolean!
}
)";

Resolvers testResolvers() {
  Resolvers resolvers;
  resolvers
      .add("Query.hello",
           [](const ResolveInfo& info) -> FieldResult {
             return "Hello, " + info.arguments["name"].get<std::string>();
           })
      .add("Query.person",
           [](const ResolveInfo& info) -> FieldResult {
             return byId(people(), info.arguments["id"]);
           })
      .add("Query.people",
           [](const ResolveInfo& info) -> FieldResult {
             // A missing or null filter is not an object, which skips every check below and
             // returns all three people.
             json filter = info.arguments.value("filter", json(nullptr));
             json out = json::array();
             for (const json& person : people()) {
               if (filter.is_object()) {
                 if (filter.contains("kind") && filter["kind"] != person["kind"]) continue;
                 if (filter.contains("nameContains") &&
                     !contains(person["name"], filter["nameContains"])) {
                   continue;
                 }
                 // Tested after the kind and name checks and before the push, so only matching
                 // rows count. With {kind: STUDENT, limit: 1}, Ana is skipped, Bao is added and
                 // Chi stops the loop, giving [Bao].
                 if (out.size() >= filter["limit"].get<std::size_t>()) break;
               }
               out.push_back(person);
             }
             return out;
           })
      .add("Query.node",
           [](const ResolveInfo& info) -> FieldResult {
             json found = byId(people(), info.arguments["id"]);
             // People are searched before schools: "s1" falls through to the school, and an id in
             // neither list gives null.
             return found.is_null() ? byId(schools(), info.arguments["id"]) : found;
           })
      .add("Query.search",
           [](const ResolveInfo& info) -> FieldResult {
             json out = json::array();
             const std::string text = info.arguments["text"];
             // Results keep list order with people first, so text "a" yields Ana, Bao, then Hoa
             // Sen.
             for (const json* list : {&people(), &schools()}) {
               for (const json& item : *list) {
                 if (contains(item["name"], text)) out.push_back(item);
               }
             }
             return out;
           })
      .add("Query.echo",
           [](const ResolveInfo& info) -> FieldResult { return info.arguments.dump(); })
      .add("Query.numbers",
           [](const ResolveInfo&) -> FieldResult { return json::parse("[1, null, 3]"); })
      .add("Query.requiredNumbers",
           [](const ResolveInfo&) -> FieldResult { return json::parse("[1, null, 3]"); })
      .add("Query.badEnum", [](const ResolveInfo&) -> FieldResult { return "PRINCIPAL"; })
      .add("Query.badInt", [](const ResolveInfo&) -> FieldResult { return 4294967296LL; })
      .add("Query.thrower",
           [](const ResolveInfo&) -> FieldResult { throw std::runtime_error("database is down"); })
      .add("Query.rootValue",
           [](const ResolveInfo& info) -> FieldResult { return info.parent.dump(); })
      .add("Person.friends",
           [](const ResolveInfo& info) -> FieldResult {
             json out = json::array();
             for (const json& id : info.parent["friendIds"]) {
               // The count is checked before each push, so Ana with first: 1 gives only Bao.
               if (out.size() >= info.arguments["first"].get<std::size_t>()) break;
               out.push_back(byId(people(), id));
             }
             return out;
           })
      .add("Person.school",
           [](const ResolveInfo& info) -> FieldResult {
             // p3's schoolId is null and matches no school id, so its school resolves to null.
             return byId(schools(), info.parent["schoolId"]);
           })
      .add("Person.brokenName", [](const ResolveInfo&) -> FieldResult { return nullptr; })
      .add("Person.boom",
           [](const ResolveInfo&) -> FieldResult {
             return FieldError{"Not allowed here.",
                               {{"code", "FORBIDDEN"}, {"reason", "NOT_IN_CLASS"}}};
           })
      .add("Person.strictBoom",
           [](const ResolveInfo&) -> FieldResult { return FieldError{"Strictly not."}; })
      .add("Mutation.addPerson",
           [](const ResolveInfo& info) -> FieldResult {
             json person = info.arguments["input"];
             TestContext* context = info.contextAs<TestContext>();
             // The id comes from the log size: it is "new-0" without a context, and "new-2" after
             // two appends in the same context.
             person["id"] = "new-" + std::to_string(context ? context->log.size() : 0);
             person["friendIds"] = json::array();
             return person;
           })
      .add("Mutation.append",
           [](const ResolveInfo& info) -> FieldResult {
             TestContext* context = info.contextAs<TestContext>();
             if (context == nullptr) return FieldError{"No context."};
             context->log.push_back(info.arguments["text"]);
             // Returns the whole log, so successive appends in one mutation show the order they
             // ran in: ["a"], then ["a", "b"].
             return context->log;
           })
      .add("Mutation.fail", [](const ResolveInfo&) -> FieldResult {
        return FieldError{"Refused.", {{"code", "BAD_REQUEST"}}};
      });
  return resolvers;
}

Engine makeTestEngine(EngineLimits limits) {
  // Problems reported by Engine::create surface as a runtime_error carrying the first message, so
  // the calling test stops at once.
  Result<Engine> engine = Engine::create(kTestSchema, testResolvers(), limits);
  if (!engine) throw std::runtime_error(engine.errors().front().message);
  return std::move(engine).value();
}

nlohmann::ordered_json runJson(const Engine& engine, std::string_view query,
                               const nlohmann::json& variables,
                               std::optional<std::string> operationName, TestContext* context) {
  std::any held;
  // held stays an empty std::any without a context. Otherwise it stores the TestContext pointer,
  // the type the mutation resolvers ask contextAs for.
  if (context != nullptr) held = context;
  return engine.run(query, operationName, variables, held).toJson();
}

std::string classroomSchemaText() {
  // An unopenable file throws instead of yielding empty schema text.
  std::ifstream file(NORVANTA_CLASSROOM_SCHEMA);
  if (!file) throw std::runtime_error("cannot read the classroom schema");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace norvanta::graphql::testing
