/*
 * Tests parseSchema, which builds a Schema from schema text or returns a list of errors. The first
 * test spot-checks the shared classroom schema from testing::classroomSchemaText: root types,
 * field and argument types, descriptions, input fields and enum values. The second uses a
 * hand-written schema to check interfaces, unions, directives, extensions and coerced defaults.
 * The third matches expected messages by substring against every reported error. The last pins the
 * error code and location for text that parses but is invalid, and for text that does not parse at
 * all.
 */
#include "graphql/schema_parser.h"
#include "test_schema.h"

#include <gtest/gtest.h>

namespace norvanta::graphql {
namespace {

// subscriptionType gives nullptr when the schema defines none. queryType and mutationType are
// dereferenced directly, which assumes this schema defines both.
TEST(SchemaText, TheClassroomContractBuildsWithoutErrors) {
  Result<Schema> built = parseSchema(testing::classroomSchemaText());
  ASSERT_TRUE(built.ok()) << built.errors().front().message;
  const Schema& schema = built.value();

  EXPECT_EQ(schema.queryType()->name, "Query");
  EXPECT_EQ(schema.mutationType()->name, "Mutation");
  EXPECT_EQ(schema.subscriptionType(), nullptr);

  // field returns nullptr for a name the type does not have, so the ASSERT comes before the
  // pointer is used.
  const FieldDefinition* schoolByCode = schema.queryType()->field("schoolByCode");
  ASSERT_NE(schoolByCode, nullptr);
  EXPECT_EQ(schoolByCode->description, "The school with this code, or null when there is none.");
  EXPECT_EQ(schoolByCode->type.toString(), "School");
  EXPECT_EQ(schoolByCode->argument("code")->type.toString(), "String!");

  EXPECT_EQ(schema.type("DeviceLimit")->field("others")->type.toString(), "[Device!]!");
  EXPECT_EQ(schema.type("DateTime")->kind, TypeKind::Scalar);
  EXPECT_EQ(schema.type("LoginInput")->kind, TypeKind::InputObject);
  EXPECT_EQ(schema.type("LoginInput")->inputField("schoolCode")->type.toString(), "String");
  EXPECT_EQ(schema.type("LoginInput")->inputField("device")->type.toString(), "DeviceInput!");
  EXPECT_TRUE(schema.type("SignedOutReason")->hasEnumValue("SESSION_CANCELLED"));
  EXPECT_FALSE(schema.type("SignedOutReason")->hasEnumValue("TEACHER"));
  EXPECT_EQ(schema.type("DeviceInput")->inputField("label")->description, "At most 60 characters.");
}

// Extensions add to what already exists: count joins Query, OWNER joins Role, and Hall is appended
// after Person and Room in Thing. A leading "|" before the first union member is accepted. The
// description follows the block string indent rule, keeping "  Indented line." relative to "A
// person.".
TEST(SchemaText, ReadsInterfacesUnionsDirectivesExtensionsAndDefaults) {
  Result<Schema> built = parseSchema(R"(
    directive @auth(role: Role = STAFF) repeatable on FIELD_DEFINITION | OBJECT
    enum Role { STAFF ADMIN }
    interface Node { id: ID! }
    interface Named implements Node { id: ID! name: String }
    """
    A person.
      Indented line.
    """
    type Person implements Node & Named @auth { id: ID! name: String @deprecated(reason: "no") }
    type Room implements Node { id: ID! }
    union Thing = | Person | Room
    input Page { size: Int = 20, after: String, order: [Role!] = [ADMIN] }
    type Query { things(page: Page = {}): [Thing] node(id: ID!): Node }
    extend type Query { count: Int @auth(role: ADMIN) @auth }
    extend enum Role { OWNER }
    type Hall { size: Int }
    extend union Thing = Hall
  )");
  ASSERT_TRUE(built.ok()) << built.errors().front().message;
  const Schema& schema = built.value();

  const TypeDefinition& person = *schema.type("Person");
  EXPECT_EQ(person.description, "A person.\n  Indented line.");
  EXPECT_EQ(person.interfaces, (std::vector<std::string>{"Node", "Named"}));
  EXPECT_EQ(person.directives.at(0).name, "auth");
  EXPECT_EQ(person.field("name")->directives.at(0).name, "deprecated");

  const TypeDefinition& thing = *schema.type("Thing");
  EXPECT_EQ(thing.members, (std::vector<std::string>{"Person", "Room", "Hall"}));
  // The first argument is the abstract type and the second the object type. Room is a member of
  // Thing, and Person implements Named; Room does not implement Named. Named and Thing overlap
  // because both include Person.
  EXPECT_TRUE(schema.isPossibleType(thing, *schema.type("Room")));
  EXPECT_TRUE(schema.isPossibleType(*schema.type("Named"), person));
  EXPECT_FALSE(schema.isPossibleType(*schema.type("Named"), *schema.type("Room")));
  EXPECT_TRUE(schema.typesOverlap(*schema.type("Named"), thing));

  EXPECT_NE(schema.queryType()->field("count"), nullptr);
  EXPECT_TRUE(schema.type("Role")->hasEnumValue("OWNER"));
  // @auth is declared repeatable, which is why it may appear twice on count.
  EXPECT_TRUE(schema.directive("auth")->repeatable);
  // A directive argument's default is stored as JSON, so the enum value STAFF is held as the
  // string "STAFF".
  EXPECT_EQ(*schema.directive("auth")->argument("role")->defaultValue, "STAFF");
  // skip is built in without being declared in this text.
  EXPECT_EQ(schema.directive("skip")->locations.size(), 3u);

  // Defaults are coerced once, nested input defaults filled in.
  EXPECT_EQ(schema.queryType()->field("things")->argument("page")->defaultValue->dump(),
            R"({"order":["ADMIN"],"size":20})");
}

// Each text must fail, and at least one of its errors must contain the expected fragment.
// parseSchema can report several errors for one text, so all of them are scanned and printed if
// none match. The cases cover unknown or wrong-kind types, interface and union rules, invalid or
// circular defaults, duplicates, redefinition of built-in types, directive placement, missing or
// invalid root types, bad extensions, reserved names, syntax errors, and request definitions found
// in schema text.
TEST(SchemaText, ReportsWhatMakesItNoSchema) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"type Query { a: Missing }", "Unknown type \"Missing\"."},
      {"input In { a: Int } type Query { a: In }",
       "The type of \"Query.a\" must be an output type but got: \"In\"."},
      {"type Out { a: Int } type Query { a(x: Out): Int }",
       "The type of \"Query.a(x:)\" must be an input type but got: \"Out\"."},
      {"interface Node { id: ID! } type Query implements Node { a: Int }",
       "Interface field \"Node.id\" expected but \"Query\" does not provide it."},
      {"interface Node { id: ID! } type Query implements Node { id: ID }",
       "Interface field \"Node.id\" expects type \"ID!\" but \"Query.id\" is type \"ID\"."},
      {"interface Node { id(x: Int): ID } type Query implements Node { id: ID }",
       "Interface field argument \"Node.id(x:)\" expected but \"Query.id\" does not provide it."},
      {"interface A { a: Int } interface B implements A { a: Int } type Query implements B { a: "
       "Int }",
       "Type \"Query\" must implement \"A\" because it is implemented by \"B\"."},
      {"type Query implements String { a: Int }",
       "Type \"Query\" must only implement interface types, it cannot implement \"String\"."},
      {"union U = String type Query { a: U }",
       "Union type \"U\" can only include object types, it cannot include \"String\"."},
      {"type Query { a(n: Int = \"x\"): Int }",
       "The default value of \"Query.a(n:)\" is invalid: Int cannot represent non-integer value: "
       "\"x\""},
      {"enum E { A } type Query { a(e: E = B): Int }", "Value \"B\" does not exist in \"E\" enum."},
      {"input In { a: Int! } type Query { a(i: In = {}): Int }",
       "Field \"In.a\" of required type \"Int!\" was not provided."},
      {"input In { self: In = {} } type Query { a(i: In): Int }",
       "Default values refer to each other without end."},
      {"type Query { a: Int } type Query { b: Int }",
       "There can be only one type named \"Query\"."},
      {"scalar String type Query { a: Int }",
       "Type \"String\" is built in and cannot be defined again."},
      {"type Query { a: Int a: Int }", "Field \"Query.a\" can only be defined once."},
      {"enum E { A A } type Query { a: E }", "Enum value \"E.A\" can only be defined once."},
      {"type Query @nope { a: Int }", "Unknown directive \"@nope\"."},
      {"type Query { a: Int @skip(if: true) }",
       "Directive \"@skip\" may not be used on FIELD_DEFINITION."},
      {"type Other { a: Int }", "The query root type must be provided."},
      {"schema { query: Q } type Query { a: Int }", "Unknown type \"Q\"."},
      {"schema { query: In } input In { a: Int }",
       "The query root type must be an object type, but \"In\" is not."},
      {"type Query { a: Int } extend type Missing { b: Int }",
       "Cannot extend type \"Missing\" because it is not defined."},
      {"type Query { a: Int } enum E { A } extend input E { b: Int }",
       "Cannot extend type \"E\": it is not an input object."},
      {"type Query { __a: Int }", "Name \"__a\" must not begin with \"__\", which is reserved."},
      {"type Query { }", "Syntax Error: Expected Name, found \"}\"."},
      {"type Query { a: Int } query { a }",
       "schema text holds type, directive and schema definitions"},
  };
  for (const Case& c : cases) {
    Result<Schema> built = parseSchema(c.text);
    ASSERT_FALSE(built.ok()) << c.text;
    bool found = false;
    std::string all;
    for (const GraphQLError& error : built.errors()) {
      found = found || error.message.find(c.message) != std::string::npos;
      all += "\n  " + error.message;
    }
    EXPECT_TRUE(found) << c.text << "\n expected: " << c.message << "\n got:" << all;
  }
}

TEST(SchemaText, SchemaErrorsCarryTheirCodeAndLocation) {
  // A schema that parses but is invalid gets the schema-invalid code. Its location, 2:3, is the
  // field name "a", not the unknown type "Missing" at column 6.
  Result<Schema> built = parseSchema("type Query {\n  a: Missing\n}");
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.errors()[0].code(), code::kSchemaInvalid);
  EXPECT_EQ(built.errors()[0].locations.at(0), (SourceLocation{2, 3}));

  // Text that does not parse gets the parse-failed code instead. The location 3:1 is the "}" found
  // where a type was expected.
  Result<Schema> unreadable = parseSchema("type Query {\n  a: \n}");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.errors()[0].code(), code::kParseFailed);
  EXPECT_EQ(unreadable.errors()[0].locations.at(0), (SourceLocation{3, 1}));
}

}  // namespace
}  // namespace norvanta::graphql
