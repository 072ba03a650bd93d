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
      cache_(std::make_unique<DocumentCache>(limits.cachedDocuments)) {}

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
    prepared->errors = validate(schema_, parsed.value(), ValidationOptions{limits_.maxDepth});
    prepared->document = std::move(parsed).value();
  }
  cache_->insert(query, prepared);
  return prepared;
}

Response Engine::run(std::string_view query, const std::optional<std::string>& operationName,
                     const nlohmann::json& variables, const std::any& context) const {
  try {
    std::shared_ptr<const PreparedDocument> prepared = prepare(query);
    if (!prepared->errors.empty()) return Response{std::nullopt, prepared->errors};
    return execute(schema_, *prepared->document, operationName, variables, resolvers_, context);
  } catch (...) {  // out of memory and the like: still an answer
    return Response{std::nullopt,
                    {GraphQLError::withCode("Internal server error.", code::kInternal)}};
  }
}

}  // namespace norvanta::graphql
