#pragma once
// The one call the HTTP layer makes: a request's query, operation name and variables in, the
// response out. Holds the schema, the resolvers, the limits and the cache of prepared documents.
//
//   Resolvers resolvers;
//   resolvers.add("Query.me", [](const ResolveInfo& info) -> FieldResult {
//     const Session* session = info.contextAs<const Session>();
//     if (session == nullptr) return nullptr;  // null: no viewer
//     return nlohmann::json{{"id", session->accountId}, {"fullName", session->fullName}};
//   });
//   Result<Engine> engine = Engine::create(schemaText, std::move(resolvers));
//   Response response = engine.value().run(query, operationName, variables, &session);
//   send(response.toJson().dump());
#include "graphql/document_cache.h"
#include "graphql/errors.h"
#include "graphql/resolvers.h"
#include "graphql/response.h"
#include "graphql/schema.h"

#include <nlohmann/json.hpp>

#include <any>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::graphql {

struct EngineLimits {
  int maxDepth = 12;                     // deepest field nesting a document may have
  std::size_t cacheBytes = 16u << 20;    // memory the prepared documents kept may take; 0 keeps none
  std::size_t maxFields = 2000;          // fields one operation selects (fragments expanded)
  std::size_t maxAliases = 100;          // aliased fields among them
  std::size_t maxErrors = 100;           // errors in one response
  std::size_t maxQuickFields = 64;       // fields a quick document may select (fragments expanded)
};

class Engine {
 public:
  // Fails with the schema's errors, or with one error per resolver key that names no field of
  // an object type.
  static Result<Engine> create(std::string_view schemaText, Resolvers resolvers,
                               EngineLimits limits = {});
  static Result<Engine> create(Schema schema, Resolvers resolvers, EngineLimits limits = {});

  // Parses and validates `query` (or finds it prepared), then runs the operation. The size of
  // the query is the caller's to limit; the work one document may ask for is the engine's
  // (depth, fields, aliases), and so is the number of errors a response carries. Documents
  // that fail are not kept. `context` reaches every resolver (ResolveInfo::context).
  // Safe to call from several threads at once when the resolvers are.
  Response run(std::string_view query, const std::optional<std::string>& operationName,
               const nlohmann::json& variables, const std::any& context = {}) const;

  // True when `query` is kept prepared and quick (see PreparedDocument). Never parses: a
  // document not seen before is not quick, so deciding costs a lookup whatever was sent.
  bool isQuick(std::string_view query) const;

  const Schema& schema() const { return schema_; }
  std::size_t cachedDocuments() const { return cache_->size(); }
  std::size_t cachedBytes() const { return cache_->bytes(); }

 private:
  Engine(Schema schema, Resolvers resolvers, EngineLimits limits);
  std::shared_ptr<const PreparedDocument> prepare(std::string_view query) const;
  bool runsQuickly(const ast::Document& document) const;
  void capErrors(ErrorList& errors) const;

  Schema schema_;
  Resolvers resolvers_;
  EngineLimits limits_;
  std::unique_ptr<DocumentCache> cache_;
};

}  // namespace norvanta::graphql
