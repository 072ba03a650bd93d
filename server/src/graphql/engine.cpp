#include "graphql/engine.h"

#include "graphql/execution.h"
#include "graphql/parser.h"
#include "graphql/schema_parser.h"
#include "graphql/validation.h"

namespace norvanta::graphql {

namespace {

// Walks the operations of a valid document, fragments spread where they stand, and stops at
// the first field that is not quick or once more than `maxFields` fields were seen, so the walk
// costs at most that many steps whatever the document.
class QuickCheck {
 public:
  QuickCheck(const Schema& schema, const Resolvers& resolvers, const ast::Document& document,
             std::size_t maxFields)
      : schema_(schema), resolvers_(resolvers), document_(document), maxFields_(maxFields) {}

  bool allQuick() {
    const TypeDefinition* query = schema_.queryType();
    if (query == nullptr) return false;
    for (const ast::OperationDefinition& operation : document_.operations) {
      if (operation.type != ast::OperationType::Query) return false;
      if (!quick(*query, operation.selectionSet)) return false;
    }
    return true;
  }

 private:
  // Fragments, whatever their type condition, select fields of the object `type` they apply to;
  // a field the type does not have (one for another type of an abstract one) is not followed.
  bool quick(const TypeDefinition& type, const ast::SelectionSet& set) {
    for (const ast::Selection& selection : set.selections) {
      if (const auto* field = std::get_if<ast::Field>(&selection.node)) {
        if (++fields_ > maxFields_) return false;
        if (field->name == "__typename") continue;
        const FieldDefinition* definition = type.field(field->name);  // none for __schema, __type
        if (definition == nullptr || !resolvers_.answersQuickly(type.name, field->name)) return false;
        if (field->selectionSet.empty()) continue;
        // Fields of an interface or union resolve per object type: not followed.
        const TypeDefinition* inner = schema_.type(definition->type.name);
        if (inner == nullptr || inner->kind != TypeKind::Object || !quick(*inner, field->selectionSet)) {
          return false;
        }
      } else if (const auto* inlineFragment = std::get_if<ast::InlineFragment>(&selection.node)) {
        if (!quick(type, inlineFragment->selectionSet)) return false;
      } else {
        const ast::FragmentDefinition* fragment =
            document_.fragment(std::get<ast::FragmentSpread>(selection.node).name);
        if (fragment == nullptr || !quick(type, fragment->selectionSet)) return false;
      }
    }
    return true;
  }

  const Schema& schema_;
  const Resolvers& resolvers_;
  const ast::Document& document_;
  const std::size_t maxFields_;
  std::size_t fields_ = 0;
};

}  // namespace

Engine::Engine(Schema schema, Resolvers resolvers, EngineLimits limits)
    : schema_(std::move(schema)),
      resolvers_(std::move(resolvers)),
      limits_(limits),
      cache_(std::make_unique<DocumentCache>(limits.cacheBytes)) {}

Result<Engine> Engine::create(std::string_view schemaText, Resolvers resolvers,
                              EngineLimits limits) {
  Result<Schema> schema = parseSchema(schemaText);
  if (!schema) return schema.errors();
  return create(std::move(schema).value(), std::move(resolvers), limits);
}

Result<Engine> Engine::create(Schema schema, Resolvers resolvers, EngineLimits limits) {
  ErrorList errors;
  for (const std::string& key : resolvers.unknownKeys(schema)) {
    errors.push_back(GraphQLError::withCode(
        "The resolver \"" + key + "\" names no field of an object type.", code::kSchemaInvalid));
  }
  if (!errors.empty()) return errors;
  return Engine(std::move(schema), std::move(resolvers), limits);
}

std::shared_ptr<const PreparedDocument> Engine::prepare(std::string_view query) const {
  if (std::shared_ptr<const PreparedDocument> cached = cache_->find(query)) return cached;
  auto prepared = std::make_shared<PreparedDocument>();
  Result<ast::Document> parsed = parseDocument(query);
  if (!parsed) {
    prepared->errors = parsed.errors();
  } else {
    prepared->errors = validate(schema_, parsed.value(),
                                ValidationOptions{.maxDepth = limits_.maxDepth,
                                                  .maxFields = limits_.maxFields,
                                                  .maxAliases = limits_.maxAliases,
                                                  .maxErrors = limits_.maxErrors});
    prepared->document = std::move(parsed).value();
    prepared->quick = prepared->errors.empty() && runsQuickly(*prepared->document);
  }
  // A refused document is answered afresh each time: keeping it would let anyone fill the
  // cache with documents nobody will send twice.
  if (prepared->errors.empty()) cache_->insert(query, prepared);
  return prepared;
}

bool Engine::runsQuickly(const ast::Document& document) const {
  return QuickCheck(schema_, resolvers_, document, limits_.maxQuickFields).allQuick();
}

bool Engine::isQuick(std::string_view query) const {
  const std::shared_ptr<const PreparedDocument> cached = cache_->find(query);
  return cached != nullptr && cached->quick;
}

// At most `limit` errors, the last of them saying how many more there were.
void Engine::capErrors(ErrorList& errors) const {
  if (errors.size() <= limits_.maxErrors || limits_.maxErrors == 0) return;
  const std::size_t dropped = errors.size() - (limits_.maxErrors - 1);
  errors.resize(limits_.maxErrors - 1);
  errors.push_back(GraphQLError::withCode(
      "Too many errors: " + std::to_string(dropped) + " more were left out.", code::kInternal));
}

Response Engine::run(std::string_view query, const std::optional<std::string>& operationName,
                     const nlohmann::json& variables, const std::any& context) const {
  try {
    std::shared_ptr<const PreparedDocument> prepared = prepare(query);
    Response response = prepared->errors.empty()
                            ? execute(schema_, *prepared->document, operationName, variables,
                                      resolvers_, context)
                            : Response{std::nullopt, prepared->errors};
    capErrors(response.errors);
    return response;
  } catch (...) {  // out of memory and the like: still an answer
    return Response{std::nullopt,
                    {GraphQLError::withCode("Internal server error.", code::kInternal)}};
  }
}

}  // namespace norvanta::graphql
