// A board's sources over GraphQL: its material tabs and screen board (read, added, removed,
// renamed, reordered), the materials behind them, video-site and web links as materials, and
// media lengths measured by players. What a change writes into board logs is published on the
// board socket once committed.
#include <google/protobuf/util/time_util.h>

#include <algorithm>

#include "api/resolver_table.h"
#include "api/session_guard.h"
#include "auth/watch_rights.h"
#include "board_socket/collab_hub.h"
#include "board_store/material_tabs.h"
#include "util/random_ids.h"

namespace norvanta::server {

using nlohmann::json;
using google::protobuf::util::TimeUtil;

namespace {

// Checked against the byte size of the trimmed title.
constexpr std::size_t kTabTitleMax = 200;
// Idempotency keys must be 1 to 200 bytes long.
constexpr std::size_t kIdempotencyKeyMax = 200;
// 48 hours in milliseconds: 48 × 3,600,000 = 172,800,000. Longer reported media lengths are
// refused.
constexpr int64_t kMediaLengthMaxMs = 48LL * 3'600'000;

// Unset timestamps become JSON null; set ones become ISO UTC strings.
json isoOrNull(const std::optional<Millis>& at) { return at ? json(isoUtc(*at)) : json(nullptr); }

// A missing or non-string argument reads as the empty string, so callers compare strings instead
// of checking JSON types.
std::string stringArg(const json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// warnings, errorCode, channelName and mediaUrl are always empty here. deletable is true only for
// the owner, and only while the material is not deleted.
json materialJson(const MaterialRecord& m, const std::string& viewer) {
  return {{"__typename", "Material"},
          {"id", m.id},
          {"subjectId", m.subjectId},
          {"fileName", m.fileName},
          {"kind", m.kind},
          {"bytes", m.bytes},
          {"status", m.status},
          {"pagesDone", m.pagesDone},
          {"pageCount", m.pageCount},
          {"warnings", json::array()},
          {"errorCode", nullptr},
          {"lastUsedAt", isoOrNull(m.lastUsedAt)},
          {"source", "TEACHER"},
          {"channelName", nullptr},
          {"deletable", m.ownerId == viewer && !m.deletedAt},
          {"deletedAt", isoOrNull(m.deletedAt)},
          {"sourceUrl", m.sourceUrl ? json(*m.sourceUrl) : json(nullptr)},
          {"durationMs", m.durationMs},
          {"mediaUrl", nullptr}};
}

// The title falls back to the material's file name and then to the empty string. sourcePageCount
// is 0 when the tab has no material.
json tabJson(const Database& db, const BoardRecord& tab, const std::string& viewer) {
  const auto material = tab.materialId ? materialOf(db, *tab.materialId) : std::nullopt;
  json out = {{"__typename", "MaterialTab"},
              {"boardId", tab.id},
              {"kind", tab.kind == "SCREEN" ? "SCREEN" : "MATERIAL"},
              {"tabIdx", tab.tabIdx},
              {"title", tab.title ? *tab.title : material ? material->fileName : std::string()},
              {"sourcePageCount", material ? material->pageCount : 0},
              {"hidden", !tab.visible},
              {"removed", tab.removedAt.has_value()},
              {"headSeq", tab.headSeq},
              {"currentPageId", tab.currentPageId.empty() ? json(nullptr) : json(tab.currentPageId)},
              {"material", material ? materialJson(*material, viewer) : json(nullptr)},
              {"playback", nullptr},
              {"shareId", nullptr},
              {"sharerId", nullptr},
              {"sharerName", nullptr},
              {"sharerIsStaff", nullptr}};
  // Playback is sent only for tabs whose material is a media kind. PLAYING is mapped as is, and
  // every other protobuf state becomes PAUSED.
  if (tab.playback && material && isMediaKind(material->kind)) {
    const auto& p = *tab.playback;
    out["playback"] = {{"__typename", "TabPlayback"},
                       {"state", p.state() == v1::PLAYBACK_STATE_PLAYING ? "PLAYING" : "PAUSED"},
                       {"positionMs", p.position_ms()},
                       {"at", p.has_at() ? json(isoUtc(TimeUtil::TimestampToMilliseconds(p.at()))) : json(nullptr)},
                       {"seq", p.seq()}};
  }
  // A screen tab carries its session's newest share that has not stopped; with no open share, the
  // four share fields stay null.
  if (tab.kind == "SCREEN") {
    // The round being shared now, if any.
    auto row = db.prepare(
        "SELECT s.id, s.sharer_id, a.full_name FROM screen_shares s JOIN accounts a ON a.id = s.sharer_id "
        "WHERE s.session_id = ?1 AND s.stopped_at IS NULL ORDER BY s.started_at DESC LIMIT 1");
    row.bind(1, tab.sessionId);
    if (row.step()) {
      const auto staff = sessionStaffOf(db, tab.sessionId);
      out["shareId"] = row.text(0);
      out["sharerId"] = row.text(1);
      out["sharerName"] = row.text(2);
      // Also false when the session has no staff record.
      out["sharerIsStaff"] = staff && staff->has(row.text(1));
    }
  }
  return out;
}

const Refusal kNotStaff =
    Refusal::of("FORBIDDEN", "Chỉ giáo viên và trợ giảng của lớp thay đổi được học liệu của buổi.", "NOT_STAFF");
// Same code as a missing item, so a board or material out of reach reads as not found.
const Refusal kNoBoard = Refusal::of("NOT_FOUND", "Không tìm thấy bảng.", "NOT_FOUND");
const Refusal kNoMaterial = Refusal::of("NOT_FOUND", "Không tìm thấy học liệu.", "NOT_FOUND");

// The board `boardId` when the signed-in account is staff of its session (a tab when `tab`,
// else a class or preparation board); the refusal otherwise.
struct StaffBoard {
  // The session that passed requireSession; callers write its account id into the changes they
  // make.
  SessionInfo login;
  // The loaded board, already checked to be of the requested kind.
  BoardRecord board;
};
// Checks in order: sign-in, board existence, kind, then role. Example: a tab's id passed with
// tab=false returns kNoBoard before any role is checked. Any role watchRoleOf finds is enough;
// only no role gives kNotStaff.
std::variant<StaffBoard, Refusal> staffBoard(RequestContext& ctx, const std::string& boardId, bool tab) {
  auto session = requireSession(ctx);
  if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
  auto login = std::get<SessionInfo>(std::move(session));
  auto board = loadBoard(ctx.db, boardId, ctx.clock.now());
  if (!board || board->isTab() != tab || (!tab && board->kind != "BOARD" && board->kind != "PREP")) return kNoBoard;
  if (!watchRoleOf(ctx.db, login, board->sessionId)) return kNotStaff;
  return StaffBoard{std::move(login), std::move(*board)};
}

// The material when the signed-in account teaches its subject.
std::variant<std::pair<SessionInfo, MaterialRecord>, Refusal> taughtMaterial(RequestContext& ctx, const std::string& id) {
  auto session = requireSession(ctx);
  if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
  auto login = std::get<SessionInfo>(std::move(session));
  auto material = materialOf(ctx.db, id);
  // Not teaching the subject gives the same refusal as a missing id.
  if (!material || !teachesSubject(ctx.db, login, material->subjectId)) return kNoMaterial;
  return std::pair{std::move(login), std::move(*material)};
}

// Servers without a board socket drop the changes; the database writes already made stay.
void publish(RequestContext& ctx, BoardChanges changes) {
  if (ctx.collab != nullptr) ctx.collab->publish(std::move(changes));
}

// Reads the session's subject from its lessons row; nullopt when no row matches.
std::optional<std::string> subjectOfSession(const Database& db, const std::string& sessionId) {
  auto row = db.prepare("SELECT subject_id FROM lessons WHERE id = ?1");
  row.bind(1, sessionId);
  return row.step() ? std::optional(row.text(0)) : std::nullopt;
}

// Keeps the order tabsOf returns. Staff also see hidden and removed tabs, which the hidden and
// removed fields mark.
json tabsJson(RequestContext& ctx, const std::string& parentId, const std::string& viewer, bool staff) {
  json out = json::array();
  for (const auto& tab : tabsOf(ctx.db, parentId, ctx.clock.now())) {
    // Students are told only of the tabs they may open.
    if (!staff && (tab.removedAt || !tab.visible)) continue;
    out.push_back(tabJson(ctx.db, tab, viewer));
  }
  return out;
}

}  // namespace

void addMaterialTabResolvers(ResolverTable& table) {
  table["Board.tabs"] = [](const json& parent, const json&, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const auto& login = std::get<SessionInfo>(session);
    // The board id comes from the already-resolved parent Board object, not from arguments.
    const auto board = loadBoard(ctx.db, stringArg(parent, "id"), ctx.clock.now());
    const auto role = board ? boardRoleOf(ctx.db, login, *board) : std::nullopt;
    // An account with no role on the board, or a board that is gone, gets an empty list rather
    // than an error.
    if (!role) return json::array();
    return tabsJson(ctx, board->id, login.accountId, *role == BoardRole::Staff);
  };

  table["Query.material"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto found = taughtMaterial(ctx, stringArg(args, "id"));
    if (std::holds_alternative<Refusal>(found)) {
      const auto& refusal = std::get<Refusal>(found);
      // Only a missing sign-in is reported as an error; a missing or untaught material answers
      // null.
      if (refusal.extensions.value("code", "") == "UNAUTHENTICATED") return refusal;
      return json(nullptr);
    }
    auto& [login, material] = std::get<0>(found);
    return materialJson(material, login.accountId);
  };

  table["Mutation.addMaterialTab"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto found = staffBoard(ctx, stringArg(args, "boardId"), false);
    if (auto* refusal = std::get_if<Refusal>(&found)) return *refusal;
    const auto& [login, parent] = std::get<StaffBoard>(found);
    const std::string key = stringArg(args, "idempotencyKey");
    // An empty key, including a missing argument, is refused the same way as an overlong one.
    if (key.empty() || key.size() > kIdempotencyKeyMax)
      return Refusal::of("BAD_REQUEST", "Khoá lệnh không hợp lệ.", "BAD_IDEMPOTENCY_KEY");
    const auto material = materialOf(ctx.db, stringArg(args, "materialId"));
    // The material must belong to the subject of the board's session. A missing lessons row gives
    // nullopt, which never equals a subject id, so that case is refused too.
    if (!material || subjectOfSession(ctx.db, parent.sessionId) != material->subjectId) return kNoMaterial;
    auto added = addMaterialTab(ctx.db, parent, *material, key, login.accountId, ctx.clock.now());
    // addMaterialTab returns a reason string on failure. TAB_LIMIT gets its own message, and every
    // other reason is reported as a deleted material.
    if (auto* reason = std::get_if<std::string>(&added)) {
      if (*reason == "TAB_LIMIT") {
        return Refusal::of("BAD_REQUEST", "Buổi đã đủ 10 học liệu. Muốn thêm, bỏ bớt một học liệu (⋯ › Bỏ khỏi buổi).",
                           *reason);
      }
      return Refusal::of("BAD_REQUEST", "Học liệu này đã bị xoá.", *reason);
    }
    auto& tab = std::get<TabAdded>(added);
    // Changes are published before the reply is built, and the tab is reloaded so the reply shows
    // what was stored.
    publish(ctx, std::move(tab.changes));
    return tabJson(ctx.db, *loadBoard(ctx.db, tab.tabId, ctx.clock.now()), login.accountId);
  };

  table["Mutation.removeMaterialTab"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto found = staffBoard(ctx, stringArg(args, "tabBoardId"), true);
    if (auto* refusal = std::get_if<Refusal>(&found)) return *refusal;
    const auto& [login, tab] = std::get<StaffBoard>(found);
    // Publishes what removeMaterialTab wrote; the answer is always true once staffBoard has
    // passed.
    publish(ctx, removeMaterialTab(ctx.db, tab, login.accountId, ctx.clock.now()));
    return json(true);
  };

  table["Mutation.renameMaterialTab"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto found = staffBoard(ctx, stringArg(args, "tabBoardId"), true);
    if (auto* refusal = std::get_if<Refusal>(&found)) return *refusal;
    const auto& [login, tab] = std::get<StaffBoard>(found);
    std::string title = stringArg(args, "title");
    // Trims spaces, tabs and newlines at both ends. For an all-blank title, find_first_not_of
    // gives npos and erase(0, npos) empties it; then find_last_not_of gives npos, and npos + 1
    // wraps to 0.
    title.erase(0, title.find_first_not_of(" \t\n"));
    title.erase(title.find_last_not_of(" \t\n") + 1);
    if (title.size() > kTabTitleMax) return Refusal::of("BAD_REQUEST", "Tên học liệu dài quá 200 ký tự.", "TITLE_TOO_LONG");
    const Millis now = ctx.clock.now();
    BoardChanges changes;
    {
      // The title update and the log entry commit together, and publishing waits until the
      // transaction's scope has ended.
      Database::Transaction tx(ctx.db);
      // An empty title is stored as NULL, so tabJson falls back to the material's file name.
      ctx.db.prepare("UPDATE boards SET title = ?1 WHERE id = ?2")
          .bindAll({title.empty() ? SqlValue(nullptr) : SqlValue(title), tab.id})
          .run();
      // The tabs-changed entry is written to the parent board's log and names this tab.
      changes.ops.push_back(appendTabsChanged(ctx.db, *tab.parentBoardId, tab.id, login.accountId, now));
      tx.commit();
    }
    publish(ctx, std::move(changes));
    return tabJson(ctx.db, *loadBoard(ctx.db, tab.id, now), login.accountId);
  };

  table["Mutation.reorderMaterialTabs"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto found = staffBoard(ctx, stringArg(args, "boardId"), false);
    if (auto* refusal = std::get_if<Refusal>(&found)) return *refusal;
    const auto& [login, parent] = std::get<StaffBoard>(found);
    std::vector<std::string> wanted;
    // A missing or non-array argument, or non-string entries, leave the wish list short or empty;
    // an empty list keeps the current order.
    if (const auto it = args.find("tabBoardIds"); it != args.end() && it->is_array())
      for (const auto& id : *it)
        if (id.is_string()) wanted.push_back(id.get<std::string>());
    const Millis now = ctx.clock.now();
    // The listed tabs first, in the order given; the others after them, as they were.
    std::vector<std::string> order;
    const auto tabs = tabsOf(ctx.db, parent.id, now);
    // Example: tabs A, B, C with wanted [C, X, C, A] give the order C, A, B. X is unknown, the
    // second C is a duplicate, and B keeps its place after the listed tabs.
    for (const auto& id : wanted) {
      const bool known = std::any_of(tabs.begin(), tabs.end(), [&](const BoardRecord& t) { return t.id == id; });
      if (known && std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    }
    for (const auto& tab : tabs)
      if (std::find(order.begin(), order.end(), tab.id) == order.end()) order.push_back(tab.id);
    BoardChanges changes;
    // With no tabs, nothing is written and an empty change set is published.
    if (!order.empty()) {
      Database::Transaction tx(ctx.db);
      for (std::size_t i = 0; i < order.size(); ++i) {
        // Positions are rewritten 1-based for every tab tabsOf returns, including hidden and
        // removed ones.
        ctx.db.prepare("UPDATE boards SET tab_idx = ?1 WHERE id = ?2").bindAll({static_cast<int64_t>(i + 1), order[i]}).run();
      }
      // The log entry names the first tab of the new order.
      changes.ops.push_back(appendTabsChanged(ctx.db, parent.id, order.front(), login.accountId, now));
      tx.commit();
    }
    publish(ctx, std::move(changes));
    // Answers with the staff view, hidden and removed tabs included.
    return tabsJson(ctx, parent.id, login.accountId, true);
  };

  table["Mutation.addMediaLink"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const auto& login = std::get<SessionInfo>(session);
    const std::string subjectId = stringArg(args, "subjectId");
    // Only a teacher of the subject may add links to it; the refusal is the same one that not
    // being staff gives.
    if (!teachesSubject(ctx.db, login, subjectId)) return kNotStaff;
    const std::string url = stringArg(args, "url");
    const auto kind = mediaLinkKind(url);
    // mediaLinkKind decides both whether the link is accepted and the material's kind.
    if (!kind) return Refusal::of("BAD_REQUEST", "Liên kết không hợp lệ.", "BAD_URL");
    const Millis now = ctx.clock.now();
    // The lookup and the insert share one transaction. A material with the same subject and URL is
    // returned as it is, so adding a link twice gives the same id.
    Database::Transaction tx(ctx.db);
    // The same link again is the same material.
    auto existing = ctx.db.prepare("SELECT id FROM materials WHERE subject_id = ?1 AND source_url = ?2");
    existing.bindAll({subjectId, url});
    std::string id = existing.step() ? existing.text(0) : std::string();
    if (id.empty()) {
      // The id comes from newUuidV7, seeded with the request's clock.
      id = newUuidV7(now);
      ctx.db.prepare(
            "INSERT INTO materials (id, subject_id, owner_id, file_name, kind, status, source_url, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 'READY', ?4, ?6)")
          .bindAll({id, subjectId, login.accountId, url, *kind, int64_t{now}})
          .run();
    }
    tx.commit();
    // The row is reloaded, so the reply is the same for a new material and an existing one.
    return materialJson(*materialOf(ctx.db, id), login.accountId);
  };

  table["Mutation.reportMaterialDuration"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto found = taughtMaterial(ctx, stringArg(args, "materialId"));
    if (auto* refusal = std::get_if<Refusal>(&found)) return *refusal;
    auto& [login, material] = std::get<0>(found);
    const auto duration = args.find("durationMs");
    // Accepted only for media kinds, above 0 and up to 172,800,000 ms. A non-number, zero, a
    // negative value or anything longer is refused.
    if (duration == args.end() || !duration->is_number() || duration->get<double>() <= 0 ||
        duration->get<double>() > static_cast<double>(kMediaLengthMaxMs) || !isMediaKind(material.kind)) {
      return Refusal::of("BAD_REQUEST", "Độ dài không hợp lệ.", "BAD_DURATION");
    }
    // Fractions are truncated: 5400000.9 is stored as 5400000.
    material.durationMs = static_cast<int64_t>(duration->get<double>());
    // Only duration_ms is written, and no board change is published. The reply uses the in-memory
    // record with its new length.
    ctx.db.prepare("UPDATE materials SET duration_ms = ?1 WHERE id = ?2").bindAll({material.durationMs, material.id}).run();
    return materialJson(material, login.accountId);
  };

  table["Mutation.ensureScreenBoard"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto found = staffBoard(ctx, stringArg(args, "boardId"), false);
    if (auto* refusal = std::get_if<Refusal>(&found)) return *refusal;
    const auto& [login, board] = std::get<StaffBoard>(found);
    // staffBoard admits both BOARD and PREP kinds; isClassBoard narrows the choice further, with a
    // NOT_FOUND refusal.
    if (!isClassBoard(board)) return kNoBoard;
    const auto share = readShare(ctx.db, stringArg(args, "shareId"));
    // The share must exist, belong to the board's session and still be open.
    if (!share || share->sessionId != board.sessionId || !share->open)
      return Refusal::of("BAD_REQUEST", "Màn chia sẻ này đã dừng.", "SHARE_ENDED");
    // ensureScreenBoard returns the board id and its changes; the changes are published, and the
    // reply is built from the stored board.
    auto screen = ensureScreenBoard(ctx.db, board, *share, login.accountId, ctx.clock.now());
    publish(ctx, std::move(screen.changes));
    return tabJson(ctx.db, *loadBoard(ctx.db, screen.boardId, ctx.clock.now()), login.accountId);
  };
}

}  // namespace norvanta::server
