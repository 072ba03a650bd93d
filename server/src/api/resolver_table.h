#pragma once
// The school server's resolvers, independent of the GraphQL engine's own types: each takes the
// parent object, the coerced arguments and the request, and answers a value or a refusal.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "api/request_context.h"

namespace norvanta::server {

struct Refusal {
  std::string message;
  nlohmann::json extensions;  // at least {"code": ...}

  static Refusal of(std::string code, std::string message, std::string reason = {}) {
    nlohmann::json ext = {{"code", std::move(code)}};
    if (!reason.empty()) ext["reason"] = std::move(reason);
    return {std::move(message), std::move(ext)};
  }
};

using ResolverOutcome = std::variant<nlohmann::json, Refusal>;
using Resolver = std::function<ResolverOutcome(const nlohmann::json& parent, const nlohmann::json& args, RequestContext&)>;
// Keyed "Type.field". `quick` names the resolvers that answer from a few indexed rows and never
// wait on anything slow (graphql::Pace::Quick): requests made of these alone run at once, on
// the thread that read them.
struct ResolverTable {
  std::map<std::string, Resolver> resolvers;
  std::set<std::string> quick;

  Resolver& operator[](const std::string& key) { return resolvers[key]; }
};

void addSignInResolvers(ResolverTable& table);
void addJoinLinkResolvers(ResolverTable& table);
void addMyDayResolvers(ResolverTable& table);
void addBoardResolvers(ResolverTable& table);
void addBoardUploadResolvers(ResolverTable& table);
// The teacher's control of who is in the class: the lobby, removals, the room lock.
void addClassControlResolvers(ResolverTable& table);
// Entering a class's media: joinClassSession, networkProbe.
void addMediaResolvers(ResolverTable& table);
// A board's material tabs and screen board, materials and media links.
void addMaterialTabResolvers(ResolverTable& table);

// The student app's endpoint: its sign-in, and the student's steps in a class session.
void addStudentSignInResolvers(ResolverTable& table);
void addStudentRoomResolvers(ResolverTable& table);

}  // namespace norvanta::server
