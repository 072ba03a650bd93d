#pragma once
// POST /edu/graphql (and the student app's /edu/student/graphql): the transport rules (forgery guard, request ids, credentials per shell,
// CORS, body and JSON checks), then the GraphQL engine with the school's resolvers.
//
// Built for many small requests of a few documents sent again and again (who is signed in, the
// day's lessons) beside rare large or slow ones (sign-in with its password hash, board images).
// Every request is handed over as work. When the server would run quick work at once (no other
// request in progress), a small request is checked and read there, and is quick when refused or
// when its document is prepared and quick; otherwise a worker does it all, so under load the
// I/O thread does no GraphQL work at all.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "api/request_context.h"
#include "api/resolver_table.h"
#include "http/http_server.h"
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
  // Whether `query` is a document kept prepared that runs in microseconds (a few fields, each
  // read quickly); never parses.
  virtual bool isQuick(const std::string& query) const = 0;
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

  // The answer, or the work that makes it when it can take long.
  Reply handle(HttpRequest&& request, const Peer& peer);
  // Board image uploads, for the resolvers that hand out their URLs.
  void setBoardUploads(BoardUploads* uploads) { uploads_ = uploads; }
  // What resolvers use to announce a change on the realtime channel.
  void setAnnouncer(std::function<void(const std::string&, nlohmann::json)> announce) { announce_ = std::move(announce); }
  void setClassRoom(ClassRoom* room) { room_ = room; }
  // Media connections for the class joins.
  void setMediaAccess(const MediaAccess* media) { media_ = media; }
  // The board socket, for the resolvers that change boards beside it.
  void setCollab(CollabHub* collab) { collab_ = collab; }
  // Serves the student app: its bearer token and device header only, sessions of the student
  // surface only.
  void serveStudents() { students_ = true; }

  // Bodies up to this size may be read on the I/O thread; a larger one goes to a worker.
  static constexpr std::size_t kQuickBodyBytes = 8 * 1024;

 private:
  struct Exchange;
  struct Pending;
  HttpResponse respond(Pending& pending);
  // The transport's checks and the request's credentials: the refusal, or the request ready to run.
  std::variant<HttpResponse, std::unique_ptr<Exchange>> admit(HttpRequest&& request, const Peer& peer);
  HttpResponse run(Exchange& exchange);
  HttpResponse finish(HttpResponse response, const std::map<std::string, std::string>& corsHeaders,
                      const std::string& requestId) const;

  GraphqlRunner& runner_;
  CorsPolicy cors_;
  Database& db_;
  SignInService& signIn_;
  JoinLinkService& joinLinks_;
  const Clock& clock_;
  std::function<void(const std::string&, nlohmann::json)> announce_;
  BoardUploads* uploads_ = nullptr;
  ClassRoom* room_ = nullptr;
  const MediaAccess* media_ = nullptr;
  CollabHub* collab_ = nullptr;
  bool students_ = false;
};

}  // namespace norvanta::server
