/*
 * Builds the GraphQL runner from schema text and a table of resolvers. Each table entry is wrapped
 * in an engine resolver, which takes the RequestContext from the engine's context, calls the
 * table's function and turns a Refusal into a field error with its extensions. Keys listed in
 * table.quick are registered as Quick, and all others as MayWait. EngineRunner hands every request
 * to the engine with a pointer to its context, so every resolver of one request shares the same
 * RequestContext.
 */
#include <optional>
#include <stdexcept>

#include "api/graphql_endpoint.h"
#include "graphql/engine.h"

namespace norvanta::server {

namespace {

class EngineRunner : public GraphqlRunner {
 public:
  explicit EngineRunner(graphql::Engine engine) : engine_(std::move(engine)) {}

  GraphqlAnswer run(const std::string& query, const std::optional<std::string>& operationName,
                    const nlohmann::json& variables, RequestContext& ctx) override {
    const auto response = engine_.run(query, operationName, variables, &ctx);
    // The flag is true when the engine reports that no operation ran; the JSON body is dumped
    // either way.
    return {response.dump(), !response.ranOperation()};
  }

  bool isQuick(const std::string& query) const override { return engine_.isQuick(query); }
  std::size_t preparedDocuments() const override { return engine_.cachedDocuments(); }

 private:
  graphql::Engine engine_;
};

}  // namespace

std::unique_ptr<GraphqlRunner> makeGraphqlRunner(const std::string& schemaSdl, ResolverTable table) {
  graphql::Resolvers resolvers;
  for (auto& [key, resolve] : table.resolvers) {
    const auto pace = table.quick.contains(key) ? graphql::Pace::Quick : graphql::Pace::MayWait;
    resolvers.add(key, [resolve](const graphql::ResolveInfo& info) -> graphql::FieldResult {
      auto* ctx = info.contextAs<RequestContext>();
      // Reached only when the engine runs without a RequestContext; EngineRunner::run always
      // passes one.
      if (ctx == nullptr) return graphql::FieldError{"no request context", {{"code", "INTERNAL"}}};
      auto outcome = resolve(info.parent, info.arguments, *ctx);
      if (auto* refusal = std::get_if<Refusal>(&outcome)) return graphql::FieldError{refusal->message, refusal->extensions};
      return std::get<nlohmann::json>(std::move(outcome));
    }, pace);
  }
  auto engine = graphql::Engine::create(schemaSdl, std::move(resolvers));
  // A failed create throws with every engine error message joined, so a schema that does not fit
  // its resolvers fails here rather than on each request.
  if (!engine) {
    std::string message = "the GraphQL schema or resolvers do not fit:";
    for (const auto& error : engine.errors()) message += " " + error.message + ";";
    throw std::runtime_error(message);
  }
  return std::make_unique<EngineRunner>(std::move(engine).value());
}

}  // namespace norvanta::server
