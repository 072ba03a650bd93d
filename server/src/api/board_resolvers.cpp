// Boards over GraphQL: a session's shared board (created on first use by its staff), a board
// by id, and a class session with its board.
#include "api/class_sessions.h"
#include "api/resolver_table.h"
#include "api/session_guard.h"
#include "board_store/board_store.h"
#include "board_store/material_tabs.h"
#include "norvanta/collab/v1/op.pb.h"
#include "auth/watch_rights.h"
#include "school/entry_rules.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

json nullable(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json backgroundName(int value) {
  if (value == 0 || !collab::v1::PageBackground_IsValid(value)) return "PLAIN";
  return collab::v1::PageBackground_Name(static_cast<collab::v1::PageBackground>(value)).substr(16);  // PAGE_BACKGROUND_
}

json familyName(const std::optional<int>& value) {
  if (!value || *value == 0 || !collab::v1::SubjectFamily_IsValid(*value)) return nullptr;
  return collab::v1::SubjectFamily_Name(static_cast<collab::v1::SubjectFamily>(*value)).substr(15);  // SUBJECT_FAMILY_
}

json pageJson(const PageRecord& p) {
  json page = {{"__typename", "BoardPage"},
               {"id", p.id},
               {"idx", p.idx},
               {"clearedSeq", p.clearedSeq},
               {"deletedSeq", p.deletedSeq},
               {"thumbnailUrl", nullptr},
               {"assigned", p.assigned},
               {"backgroundUrl", nullptr},
               {"title", nullable(p.title)},
               {"background", backgroundName(p.background)},
               {"broadcastId", nullptr},
               {"dueAt", nullptr},
               {"workDoneAt", nullptr},
               {"workDoneLate", nullptr},
               {"withdrawn", nullptr},
               {"sourceIdx", nullptr},
               {"shareId", nullptr},
               {"link", nullptr}};
  if (p.linkBoardId && p.linkPageId) {
    page["link"] = {{"__typename", "BoardPageLink"},
                    {"boardId", *p.linkBoardId},
                    {"pageId", *p.linkPageId},
                    {"sourceIdx", p.linkSourceIdx.value_or(0)},
                    {"thumbnailUrl", nullptr}};
  }
  return page;
}

json sourcePageCountOf(const Database& db, const BoardRecord& b) {
  const auto material = b.materialId ? materialOf(db, *b.materialId) : std::nullopt;
  return material ? json(material->pageCount) : json(nullptr);
}

// What the class sees, once staff switched it.
json stageJson(const BoardRecord& b) {
  if (!b.stage || b.closedAt) return nullptr;
  const auto& stage = *b.stage;
  const bool share = !stage.share_id().empty();
  return {{"__typename", "BoardStage"},
          {"kind", share ? "SCREEN" : stage.board_id() == b.id ? "BOARD" : "MATERIAL"},
          {"boardId", stage.board_id()},
          {"shareId", share ? json(stage.share_id()) : json(nullptr)},
          {"sharerId", share ? json(stage.share_uid()) : json(nullptr)},
          {"changedBy", stage.by_uid().empty() ? json(nullptr) : json(stage.by_uid())}};
}

json boardJson(const Database& db, const BoardRecord& b, BoardRole role, const std::string& accountId) {
  json pages = json::array();
  for (const auto& page : pagesOf(db, b.id)) pages.push_back(pageJson(page));
  return {{"__typename", "Board"},
          {"id", b.id},
          {"sessionId", b.sessionId},
          {"pages", std::move(pages)},
          {"currentPageId", b.currentPageId.empty() ? json(nullptr) : json(b.currentPageId)},
          {"writers", b.perm.writers},
          {"writersAuto", b.perm.writersAuto},
          {"stageAccountId", b.perm.stageUid.empty() ? json(nullptr) : json(b.perm.stageUid)},
          {"permissionVersion", b.perm.version},
          {"followTeacher", b.followTeacher},
          {"showAuthors", b.showAuthors},
          {"spotlightSound", b.spotlightSound},
          {"readAloud", b.readAloud},
          {"mathFamily", familyName(b.mathFamily)},
          {"headSeq", b.headSeq},
          {"closedAt", b.closedAt ? json(isoUtc(*b.closedAt)) : json(nullptr)},
          {"canWrite", !b.closedAt && mayWrite(role, b.perm, accountId)},
          {"visible", b.visible},
          {"kind", b.kind},
          {"ownerId", b.ownerId ? json(*b.ownerId) : json(nullptr)},
          {"title", nullable(b.title)},
          {"parentBoardId", nullable(b.parentBoardId)},
          {"tabIdx", b.isTab() ? json(b.tabIdx) : json(nullptr)},
          {"sourcePageCount", sourcePageCountOf(db, b)},
          {"stage", stageJson(b)},
          {"groupId", nullptr},
          {"groupEnded", nullptr}};
}

}  // namespace

std::optional<json> classSessionJson(const Database& db, const std::string& sessionId, Millis now) {
  auto row = db.prepare(
      "SELECT l.subject_id, l.starts_at, l.ends_at, l.ended_at, s.language FROM lessons l "
      "JOIN subjects s ON s.id = l.subject_id WHERE l.id = ?1");
  row.bind(1, sessionId);
  if (!row.step()) return std::nullopt;
  const LessonTimes times{row.integer(1), row.integer(2), row.optionalInteger(3)};
  return json{{"__typename", "ClassSession"},
              {"id", sessionId},
              {"status", entryStateOf(times, now) == "ENDED" ? "ENDED" : "OPEN"},
              {"subjectId", row.text(0)},
              {"startsAt", isoUtc(times.startsAt)},
              {"endsAt", isoUtc(times.endsAt)},
              {"language", row.text(4)}};
}

namespace {

std::string stringArg(const json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A board as the signed-in account sees it, or null when it may not read it.
ResolverOutcome readableBoard(RequestContext& ctx, const std::function<std::optional<BoardRecord>()>& find) {
  auto session = requireSession(ctx);
  if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
  const auto& login = std::get<SessionInfo>(session);
  const auto board = find();
  const auto role = board ? boardRoleOf(ctx.db, login, *board) : std::nullopt;
  if (!role) return json(nullptr);
  return boardJson(ctx.db, *board, *role, login.accountId);
}

}  // namespace

void addBoardResolvers(ResolverTable& table) {
  table["Query.board"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return readableBoard(ctx, [&] { return loadBoard(ctx.db, stringArg(args, "id"), ctx.clock.now()); });
  };

  table["Query.classSession"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const std::string sessionId = stringArg(args, "id");
    if (!watchRoleOf(ctx.db, std::get<SessionInfo>(session), sessionId)) return json(nullptr);
    return classSessionJson(ctx.db, sessionId, ctx.clock.now()).value_or(json(nullptr));
  };

  // Wherever a ClassSession appears (a room entry, the query above), its board comes along.
  table["ClassSession.board"] = [](const json& parent, const json&, RequestContext& ctx) -> ResolverOutcome {
    return readableBoard(ctx, [&] { return sharedBoardOfSession(ctx.db, stringArg(parent, "id"), ctx.clock.now()); });
  };

  table["Mutation.ensureBoard"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const auto& login = std::get<SessionInfo>(session);
    const std::string sessionId = stringArg(args, "sessionId");
    if (!watchRoleOf(ctx.db, login, sessionId)) {
      return Refusal::of("FORBIDDEN", "Chỉ giáo viên và trợ giảng của lớp mở được bảng.", "NOT_STAFF");
    }
    Database::Transaction tx(ctx.db);
    bool created = false;
    const BoardRecord board = ensureSharedBoard(ctx.db, sessionId, ctx.clock.now(), created);
    if (created && ctx.announce) ctx.announce(sessionId, {{"type", "session.changed"}, {"parts", {"board"}}});
    tx.commit();
    return boardJson(ctx.db, board, BoardRole::Staff, login.accountId);
  };
}

}  // namespace norvanta::server
