#include "graphql/engine.h"

#include "graphql/execution.h"
#include "graphql/parser.h"
#include "graphql/schema_parser.h"
#include "graphql/validation.h"

namespace norvanta::graphql {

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
  }
  // A refused document is answered afresh each time: keeping it would let anyone fill the
  // cache with documents nobody will send twice.
  if (prepared->errors.empty()) cache_->insert(query, prepared);
  return prepared;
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
