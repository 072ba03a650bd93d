/*
 * Checks validate() against the shared test schema, which the fixture parses once for all tests.
 * check() parses first and validates second, so a source that fails to parse comes back with the
 * parser's errors through the same path. The tests cover accepted documents, and rejected ones
 * matched against a substring of some reported message. They also cover error locations, reporting
 * of several errors at once, depth and fragment-chain limits, and the merge check's cost on
 * repeated fragments and fields. Finally, the classroom schema's client operations are validated
 * against that schema.
 */
#include "graphql/validation.h"
#include "graphql/parser.h"
#include "graphql/schema_parser.h"
#include "test_schema.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvanta::graphql {
namespace {

class Validation : public ::testing::Test {
 protected:
  // Built on first use and shared by every test. If the test schema fails to parse, this throws
  // with the parser's first message, so no test validates against a missing schema.
  static const Schema& schema() {
    static const Schema kSchema = [] {
      Result<Schema> built = parseSchema(testing::kTestSchema);
      if (!built) throw std::runtime_error(built.errors().front().message);
      return std::move(built).value();
    }();
    return kSchema;
  }

  // options defaults to ValidationOptions{}. The depth tests pass their own limit as its first
  // member.
  static ErrorList check(const std::string& source, ValidationOptions options = {}) {
    Result<ast::Document> parsed = parseDocument(source);
    if (!parsed) return parsed.errors();
    return validate(schema(), parsed.value(), options);
  }

  // Puts each message on its own indented line, for appending to a failed expectation so the whole
  // list shows.
  static std::string messages(const ErrorList& errors) {
    std::string all;
    for (const GraphQLError& error : errors) all += "\n  " + error.message;
    return all;
  }
};

TEST_F(Validation, AcceptsValidDocuments) {
  // Several entries rely on input coercion rather than exact types. They pass an integer literal
  // for an ID, an integer for a Float, a single string for [ID!], a single object for
  // [NewPerson!], and an object literal for the DateTime scalar.
  const std::string documents[] = {
      "{ hello }",
      "{ __typename hello(name: \"x\") }",
      "query Q($id: ID!) { person(id: $id) { __typename id name friends(first: 2) { name } } }",
      "query ($id: ID = \"p1\") { person(id: $id) { name } }",
      "{ search(text: \"a\") { __typename ... on Person { name } ... on School { name founded } } "
      "}",
      "{ node(id: \"p1\") { id ... on Person { kind } ...SchoolBits } }"
      " fragment SchoolBits on School { name }",
      "query ($f: Filter, $k: Kind) { people(filter: $f) { name } echo(kind: $k, filter: {kind: "
      "$k}) }",
      "query ($t: [String!]) { echo(filter: {tags: $t, limit: 3}) }",
      "query ($skip: Boolean!) { hello @skip(if: $skip) person(id: 1) @include(if: true) { id } }",
      "{ echo(ids: \"single\", people: {name: \"A\"}, f: 1, when: {any: [\"shape\"]}) }",
      "query ($n: Int = 3) { person(id: \"p1\") { friends(first: $n) { id } } }",
      // A nullable variable with a default may fill a required position.
      "query ($id: ID = \"p1\") { person(id: $id) { id } }",
      // Fields with one response name merge when they are the same field.
      "{ person(id: 1) { name } person(id: 1) { id name } }",
      "{ node(id: 1) { ... on Person { x: name } ... on School { x: name } } }",
      "mutation A { append(text: \"a\") } query B { hello }",
      "query Q { ...F } fragment F on Query { hello ...G } fragment G on Query { hello }",
  };
  // Each document is checked on its own, and a failure prints the document followed by every
  // message.
  for (const std::string& document : documents) {
    ErrorList errors = check(document);
    EXPECT_TRUE(errors.empty()) << document << messages(errors);
  }
}

TEST_F(Validation, RefusesInvalidDocumentsWithClearMessages) {
  struct Case {
    std::string document;
    std::string message;
  };
  // Each message is matched as a substring, so some cases give only the distinctive part, such as
  // a path like at "tags[1]", instead of the full text.
  const Case cases[] = {
      // fields
      {"{ goodbye }", "Cannot query field \"goodbye\" on type \"Query\"."},
      {"{ person(id: 1) { age } }", "Cannot query field \"age\" on type \"Person\"."},
      {"{ search(text: \"a\") { name } }", "Cannot query field \"name\" on type \"SearchResult\"."},
      {"{ node(id: 1) { name } }", "Cannot query field \"name\" on type \"Node\"."},
      {"{ __schema { types { name } } }", "Cannot query field \"__schema\" on type \"Query\"."},
      {"{ person(id: 1) }",
       "Field \"person\" of type \"Person\" must have a selection of subfields. Did you mean "
       "\"person { ... }\"?"},
      {"{ hello { length } }",
       "Field \"hello\" must not have a selection since type \"String!\" has no subfields."},
      {"{ __typename { a } }", "Field \"__typename\" must not have a selection"},
      // arguments
      {"{ hello(nome: \"x\") }", "Unknown argument \"nome\" on field \"Query.hello\"."},
      {"{ person { id } }",
       "Field \"Query.person\" argument \"id\" of type \"ID!\" is required, but it was not "
       "provided."},
      {"{ person(id: null) { id } }",
       "Invalid value for argument \"id\": Expected non-nullable type \"ID!\" not to be null."},
      {"{ hello(name: \"a\", name: \"b\") }", "There can be only one argument named \"name\"."},
      {"{ hello(name: 5) }",
       "Invalid value for argument \"name\": String cannot represent a non string value: 5"},
      {"{ echo(n: 2147483648) }",
       "Int cannot represent non 32-bit signed integer value: 2147483648"},
      {"{ echo(n: 1.5) }", "Int cannot represent non-integer value: 1.5"},
      {"{ echo(f: true) }", "Float cannot represent non numeric value: true"},
      {"{ echo(flag: \"yes\") }", "Boolean cannot represent a non boolean value: \"yes\""},
      {"{ echo(ids: [1.5]) }", "at \"[0]\": ID cannot represent"},
      {"{ echo(kind: PRINCIPAL) }", "Value \"PRINCIPAL\" does not exist in \"Kind\" enum."},
      {"{ echo(kind: \"TEACHER\") }",
       "Enum \"Kind\" cannot represent non-enum value: \"TEACHER\"."},
      {"{ echo(filter: {kind: TEACHER, age: 3}) }",
       "Field \"age\" is not defined by type \"Filter\"."},
      {"{ echo(filter: \"all\") }", "Expected type \"Filter\" to be an object."},
      {"{ echo(people: [{kind: TEACHER}]) }",
       "Invalid value for argument \"people\" at \"[0]\": Field \"NewPerson.name\" of required "
       "type \"String!\" was not provided."},
      {"{ echo(filter: {tags: [\"a\", null]}) }",
       "at \"tags[1]\": Expected non-nullable type \"String!\" not to be null."},
      {"{ echo(filter: {limit: 1, limit: 2}) }",
       "There can be only one input field named \"limit\"."},
      // directives
      {"{ hello @cached }", "Unknown directive \"@cached\"."},
      {"query @skip(if: true) { hello }", "Directive \"@skip\" may not be used on QUERY."},
      {"{ hello @skip(if: true) @skip(if: false) }",
       "The directive \"@skip\" can only be used once at this location."},
      {"{ hello @include }",
       "Directive \"@include\" argument \"if\" of type \"Boolean!\" is required, but it was not "
       "provided."},
      {"{ hello @skip(if: \"no\") }", "Boolean cannot represent a non boolean value: \"no\""},
      {"{ hello @skip(when: true, if: true) }",
       "Unknown argument \"when\" on directive \"@skip\"."},
      // fragments
      {"{ ...Missing }", "Unknown fragment \"Missing\"."},
      {"{ hello } fragment Unused on Query { hello }", "Fragment \"Unused\" is never used."},
      {"{ ...F } fragment F on Query { hello } fragment F on Query { hello }",
       "There can be only one fragment named \"F\"."},
      {"{ ...F } fragment F on Nothing { hello }", "Unknown type \"Nothing\"."},
      {"{ ...F } fragment F on String { length }",
       "Fragment \"F\" cannot condition on non composite type \"String\"."},
      {"{ hello ... on Kind { a } }", "Fragment cannot condition on non composite type \"Kind\"."},
      {"{ person(id: 1) { ...S } } fragment S on School { name }",
       "Fragment \"S\" cannot be spread here as objects of type \"Person\" can never be of type "
       "\"School\"."},
      {"{ person(id: 1) { ... on School { name } } }",
       "Fragment cannot be spread here as objects of type \"Person\" can never be of type "
       "\"School\"."},
      {"{ ...A } fragment A on Query { ...A }", "Cannot spread fragment \"A\" within itself."},
      {"{ ...A } fragment A on Query { hello ...B } fragment B on Query { ...C } "
       "fragment C on Query { ...A }",
       "Cannot spread fragment \"A\" within itself via \"B\", \"C\"."},
      // operations
      {"query Q { hello } query Q { hello }", "There can be only one operation named \"Q\"."},
      {"{ hello } query Q { hello }",
       "This anonymous operation must be the only defined operation."},
      {"subscription { hello }", "Schema is not configured to execute subscription operation."},
      // variables
      {"query Q { person(id: $id) { id } }", "Variable \"$id\" is not defined by operation \"Q\"."},
      {"{ ...F } fragment F on Query { person(id: $id) { id } }",
       "Variable \"$id\" is not defined."},
      {"query Q($id: ID!, $unused: Int) { person(id: $id) { id } }",
       "Variable \"$unused\" is never used in operation \"Q\"."},
      {"query ($a: Int, $a: Int) { echo(n: $a) }", "There can be only one variable named \"$a\"."},
      {"query ($p: Person) { hello }", "Variable \"$p\" cannot be non-input type \"Person\"."},
      {"query ($p: Nope) { hello(name: $p) }", "Unknown type \"Nope\"."},
      {"query ($id: ID) { person(id: $id) { id } }",
       "Variable \"$id\" of type \"ID\" used in position expecting type \"ID!\"."},
      {"query ($n: String) { echo(n: $n) }",
       "Variable \"$n\" of type \"String\" used in position expecting type \"Int\"."},
      {"query ($ids: [ID]) { echo(ids: $ids) }",
       "Variable \"$ids\" of type \"[ID]\" used in position expecting type \"[ID!]\"."},
      {"query ($id: ID!) { echo(ids: $id) }",
       "Variable \"$id\" of type \"ID!\" used in position expecting type \"[ID!]\"."},
      {"query ($k: String) { echo(filter: {kind: $k}) }",
       "Variable \"$k\" of type \"String\" used in position expecting type \"Kind\"."},
      {"query ($s: String) { echo(filter: {tags: [$s]}) }",
       "Variable \"$s\" of type \"String\" used in position expecting type \"String!\"."},
      {"query ($id: ID = null) { person(id: $id) { id } }",
       "Variable \"$id\" of type \"ID\" used in position expecting type \"ID!\"."},
      {"query ($n: Int = \"three\") { echo(n: $n) }",
       "Invalid value for the default of variable \"$n\": Int cannot represent non-integer value"},
      // merging
      {"{ x: hello x: badEnum }",
       "Fields \"x\" conflict because \"hello\" and \"badEnum\" are different fields."},
      {"{ person(id: 1) { id } person(id: 2) { id } }",
       "Fields \"person\" conflict because they have differing arguments."},
      {"{ node(id: 1) { ... on Person { x: name } ... on School { x: founded } } }",
       "Fields \"x\" conflict because they return conflicting types \"String!\" and \"DateTime\"."},
      {"{ person(id: 1) { friends { n: name } } ...F } "
       "fragment F on Query { person(id: 1) { friends { n: nickname } } }",
       "Fields \"n\" conflict because \"name\" and \"nickname\" are different fields."},
  };
  // A case passes when any reported error contains its message. Other errors in the same document
  // are allowed, but they must still meet the checks below.
  for (const Case& c : cases) {
    ErrorList errors = check(c.document);
    bool found = false;
    for (const GraphQLError& error : errors) {
      found = found || error.message.find(c.message) != std::string::npos;
    }
    EXPECT_TRUE(found) << c.document << "\n expected: " << c.message
                       << "\n got:" << messages(errors);
    // Every error, not only the matched one, must carry the validation-failed code and at least
    // one source location.
    for (const GraphQLError& error : errors) {
      EXPECT_EQ(error.code(), code::kValidationFailed) << error.message;
      EXPECT_FALSE(error.locations.empty()) << error.message;
    }
  }
}

// Locations are 1-based line and column pairs that point at the token at fault.
TEST_F(Validation, PointsAtThePartsAtFault) {
  ErrorList unknown = check("{\n  hello\n  goodbye\n}");
  ASSERT_EQ(unknown.size(), 1u);
  // goodbye sits on the third line after two spaces of indent, hence {3, 3}.
  EXPECT_EQ(unknown[0].locations, (std::vector<SourceLocation>{{3, 3}}));

  ErrorList badVariable = check("query ($id: ID) {\n  person(id: $id) { id }\n}");
  ASSERT_EQ(badVariable.size(), 1u);
  EXPECT_EQ(badVariable[0].locations, (std::vector<SourceLocation>{{1, 8}, {2, 14}}));

  ErrorList cycle = check("{ ...A }\nfragment A on Query { ...B }\nfragment B on Query { ...A }");
  ASSERT_FALSE(cycle.empty());
  // Each spread in the cycle is located. "...B" and "...A" both start at column 23, after the 22
  // characters of "fragment X on Query { ".
  EXPECT_EQ(cycle[0].locations, (std::vector<SourceLocation>{{2, 23}, {3, 23}}));

  ErrorList badEnum = check("{ echo(filter: {kind: BOSS}) }");
  ASSERT_EQ(badEnum.size(), 1u);
  // The location is the enum value BOSS inside the input object at column 23, not the echo field
  // or its filter argument.
  EXPECT_EQ(badEnum[0].locations, (std::vector<SourceLocation>{{1, 23}}));
}

TEST_F(Validation, ReportsEveryProblemNotJustTheFirst) {
  // Four errors are expected: the unused $unused, the unknown field goodbye, person without its
  // required id, and the unknown argument x on hello.
  ErrorList errors = check("query Q($unused: Int) { goodbye person { id } hello(x: 1) }");
  EXPECT_EQ(errors.size(), 4u) << messages(errors);
}

TEST_F(Validation, LimitsTheSelectionDepth) {
  // person > friends > ... : the first field at a given level.
  auto nested = [](int levels) {
    std::string document = "{ person(id: 1) { ";
    for (int i = 1; i < levels - 1; ++i) document += "friends { ";
    document += "name";
    for (int i = 1; i < levels - 1; ++i) document += " }";
    return document + " } }";
  };
  // The default limit admits exactly 12 levels, so 13 is the first depth refused. It produces one
  // error, not one per extra level.
  EXPECT_TRUE(check(nested(12)).empty()) << messages(check(nested(12)));
  ErrorList tooDeep = check(nested(13));
  ASSERT_EQ(tooDeep.size(), 1u);
  EXPECT_EQ(tooDeep[0].message, "The selection is nested deeper than the maximum depth of 12.");

  // With a limit of 3, person > friends > name passes and one more friends level fails.
  EXPECT_FALSE(check(nested(4), ValidationOptions{3}).empty());
  EXPECT_TRUE(check(nested(3), ValidationOptions{3}).empty());

  // Fragments count with the depth they are spread at.
  const std::string viaFragments =
      "{ person(id: 1) { ...F } } fragment F on Person { friends { ...G } } "
      "fragment G on Person { friends { name } }";
  // Expanded, this is person > friends > friends > name, four levels. So it passes at 4 and fails
  // at 3, although no single fragment holds more than two levels.
  EXPECT_TRUE(check(viaFragments, ValidationOptions{4}).empty());
  EXPECT_FALSE(check(viaFragments, ValidationOptions{3}).empty());
}

TEST_F(Validation, RefusesLongChainsOfFragmentSpreads) {
  // F0 through F40 form a chain of 41 spreads from the query, past the limit of 32. A single error
  // is expected for the whole chain.
  std::string document = "{ ...F0 }";
  for (int i = 0; i < 40; ++i) {
    document +=
        " fragment F" + std::to_string(i) + " on Query { hello ...F" + std::to_string(i + 1) + " }";
  }
  document += " fragment F40 on Query { hello }";
  ErrorList errors = check(document);
  ASSERT_EQ(errors.size(), 1u) << messages(errors);
  EXPECT_EQ(errors[0].message, "Fragment spreads are nested more than 32 levels deep.");
}

// Fragments chained a hundred thousand deep (a few megabytes of text) are refused after a few
// dozen steps: no check follows the chain to its end, so none can run out of stack.
TEST_F(Validation, StopsFollowingAChainOfFragmentsAtTheLimit) {
  constexpr int kFragments = 100000;
  std::string document = "{ ...F0 }";
  for (int i = 0; i < kFragments; ++i) {
    document += " fragment F" + std::to_string(i) + " on Query { ...F" + std::to_string(i + 1) + " }";
  }
  document += " fragment F" + std::to_string(kFragments) + " on Query { hello }";
  ErrorList errors = check(document);
  ASSERT_EQ(errors.size(), 1u) << messages(errors);
  EXPECT_EQ(errors[0].message, "Fragment spreads are nested more than 32 levels deep.");
}

TEST_F(Validation, ComparesRepeatedFragmentsWithoutBlowingUp) {
  // Each level spreads the next twice: expanded naively this is 2^24 field pairs.
  std::string document = "{ person(id: 1) { ...L0 } }";
  // Each fragment Li holds two friends fields with the same response name, both spreading L(i+1).
  // The merge check must therefore compare the two copies at every level.
  for (int i = 0; i < 24; ++i) {
    document += " fragment L" + std::to_string(i) + " on Person { friends { ...L" +
                std::to_string(i + 1) + " } friends { ...L" + std::to_string(i + 1) + " } }";
  }
  document += " fragment L24 on Person { name }";
  // Expanded, the depth is person, 24 friends and name, 26 levels, beyond the default of 12.
  // Raising the limit to 100 leaves only the merge check and the spread chain in play.
  ErrorList errors = check(document, ValidationOptions{100});
  // Only the spread chain limit may object; the merge check must finish quickly.
  for (const GraphQLError& error : errors) {
    // Only messages mentioning a conflict fail the test, so an empty list or a spread-chain error
    // both pass.
    EXPECT_EQ(error.message.find("conflict"), std::string::npos) << error.message;
  }
}

TEST_F(Validation, RefusesDocumentsThatRepeatOneFieldEndlessly) {
  std::string document = "{";
  // A thousand identical person(id: 1) { id } fields merge without conflict. The only expected
  // error is the cap on how many fields may share one response name.
  for (int i = 0; i < 1000; ++i) document += " person(id: 1) { id }";
  ErrorList errors = check(document + " }");
  ASSERT_EQ(errors.size(), 1u) << messages(errors);
  EXPECT_NE(errors[0].message.find("Too many fields share their response names"), std::string::npos);
}

TEST_F(Validation, AcceptsTheClientsSignInDocumentsAgainstTheContract) {
  // The classroom schema is read from its file and parsed. The client documents are then validated
  // against it with default options.
  Result<Schema> classroom = parseSchema(testing::classroomSchemaText());
  ASSERT_TRUE(classroom.ok());
  // ClassroomLogin and ClassroomResolveDeviceLimit both spread LoginResultFields, which spreads
  // ViewerFields, as ClassroomMe also does. Every fragment is therefore used and merged across
  // several operations.
  Result<ast::Document> document = parseDocument(R"(
    fragment ViewerFields on Viewer { id fullName givenName kind roles school { code name logoUrl } }
    fragment LoginResultFields on ClassroomLoginResult {
      status message sessionToken passwordChangeTicket
      pendingAccount { fullName givenName kind }
      viewer { ...ViewerFields }
      deviceLimit { ticket maxDevices current { id label platform lastSeenAt current }
                    others { id label platform lastSeenAt current } }
      fieldErrors { field code message }
    }
    query ClassroomSchool($code: String!) { schoolByCode(code: $code) { code name logoUrl } }
    query ClassroomMe { me { ...ViewerFields } signedOutReason }
    mutation ClassroomLogin($input: LoginInput!) { login(input: $input) { ...LoginResultFields } }
    mutation ClassroomResolveDeviceLimit($ticket: String!, $signOut: ID!) {
      resolveDeviceLimit(ticket: $ticket, signOutDeviceId: $signOut) { ...LoginResultFields }
    }
    mutation ClassroomLogout { logout }
  )");
  // A parse failure stops the test here with the parser's first message, before validation runs.
  ASSERT_TRUE(document.ok()) << document.errors().front().message;
  ErrorList errors = validate(classroom.value(), document.value());
  EXPECT_TRUE(errors.empty()) << messages(errors);
}

}  // namespace
}  // namespace norvanta::graphql
