#pragma once
// POST /edu/graphql (and the student app's /edu/student/graphql): the transport rules (forgery guard, request ids, credentials per shell,
// CORS, body and JSON checks), then the GraphQL engine with the school's resolvers.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "api/request_context.h"
#include "api/resolver_table.h"
#include "http/http_types.h"
#include "http/transport_rules.h"

namespace norvanta::server {

// Runs one GraphQL request. `requestError` is set when the request itself was refused
// (a document that does not parse or validate, variables that do not coerce).
struct GraphqlAnswer {
  std::string body;  // the response JSON, members in selection order
  bool requestError = false;
};

class GraphqlRunner {
 public:
  virtual ~GraphqlRunner() = default;
  virtual GraphqlAnswer run(const std::string& query, const std::optional<std::string>& operationName,
                            const nlohmann::json& variables, RequestContext& ctx) = 0;
  // Documents kept parsed and validated for the next request that sends them.
  virtual std::size_t preparedDocuments() const = 0;
};

// The engine over the schema file, with every resolver of `table`.
std::unique_ptr<GraphqlRunner> makeGraphqlRunner(const std::string& schemaSdl, ResolverTable table);

class GraphqlEndpoint {
 public:
  GraphqlEndpoint(GraphqlRunner& runner, CorsPolicy cors, Database& db, SignInService& signIn,
                  JoinLinkService& joinLinks, const Clock& clock)
      : runner_(runner), cors_(std::move(cors)), db_(db), signIn_(signIn), joinLinks_(joinLinks), clock_(clock) {}

  HttpResponse handle(const HttpRequest& request, const Peer& peer);
  // Board image uploads, for the resolvers that hand out their URLs.
  void setBoardUploads(BoardUploads* uploads) { uploads_ = uploads; }
  // What resolvers use to announce a change on the realtime channel.
  void setAnnouncer(std::function<void(const std::string&, nlohmann::json)> announce) { announce_ = std::move(announce); }
  void setClassRoom(ClassRoom* room) { room_ = room; }
  // Serves the student app: its bearer token and device header only, sessions of the student
  // surface only.
  void serveStudents() { students_ = true; }

 private:
  GraphqlRunner& runner_;
  CorsPolicy cors_;
  Database& db_;
  SignInService& signIn_;
  JoinLinkService& joinLinks_;
  const Clock& clock_;
  std::function<void(const std::string&, nlohmann::json)> announce_;
  BoardUploads* uploads_ = nullptr;
  ClassRoom* room_ = nullptr;
  bool students_ = false;
};

}  // namespace norvanta::server
