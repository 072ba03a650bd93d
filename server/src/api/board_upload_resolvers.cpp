// Board images: where to upload one, and its view URL once it is checked.
#include "api/resolver_table.h"
#include "api/session_guard.h"
#include "board_store/board_uploads.h"

namespace norvanta::server {

using nlohmann::json;

namespace {
Refusal refusalOf(const UploadRefusal& refusal) {
  return Refusal::of(refusal.code == "NOT_FOUND" ? "NOT_FOUND" : "BAD_REQUEST", refusal.message, refusal.code);
}
}  // namespace

void addBoardUploadResolvers(ResolverTable& table) {
  table["Query.boardUploadUrl"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    if (ctx.uploads == nullptr) return Refusal::of("INTERNAL", "Máy chủ không nhận ảnh.");
    const auto outcome = ctx.uploads->create(std::get<SessionInfo>(session), args.value("boardId", ""),
                                             args.value("mime", ""), args.value("bytes", int64_t{0}));
    if (const auto* refusal = std::get_if<UploadRefusal>(&outcome)) return refusalOf(*refusal);
    const auto& ticket = std::get<UploadTicket>(outcome);
    return json{{"__typename", "BoardUploadUrl"},
                {"assetId", ticket.assetId},
                {"putUrl", ticket.putUrl},
                {"putHeaders", ticket.putHeaders}};
  };

  table["Query.completeBoardUpload"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    if (ctx.uploads == nullptr) return Refusal::of("INTERNAL", "Máy chủ không nhận ảnh.");
    const auto outcome = ctx.uploads->complete(std::get<SessionInfo>(session), args.value("assetId", ""));
    if (const auto* refusal = std::get_if<UploadRefusal>(&outcome)) return refusalOf(*refusal);
    return json(std::get<std::string>(outcome));
  };
}

}  // namespace norvanta::server
