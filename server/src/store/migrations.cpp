#include "store/migrations.h"

#include <array>

namespace norvanta::server {

namespace {

// Append new steps; never edit a step that has shipped.
constexpr std::array<const char*, 8> kSteps = {
    // 1: schools, accounts, devices, sessions, tickets; the demo school's classes and timetable.
    R"sql(
CREATE TABLE schools (
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  logo_url TEXT,
  time_zone TEXT NOT NULL,
  max_devices INTEGER NOT NULL CHECK (max_devices > 0)
);
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id),
  username TEXT NOT NULL,
  full_name TEXT NOT NULL,
  given_name TEXT NOT NULL,
  gender TEXT,
  kind TEXT NOT NULL,
  roles TEXT NOT NULL DEFAULT '[]',
  password_hash TEXT NOT NULL,
  must_change_password INTEGER NOT NULL DEFAULT 0,
  locked INTEGER NOT NULL DEFAULT 0,
  UNIQUE (school_id, username)
);
CREATE TABLE devices (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  key_hash TEXT NOT NULL,
  label TEXT NOT NULL,
  platform TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  UNIQUE (account_id, key_hash)
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL REFERENCES devices(id),
  surface TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER,
  revoked_reason TEXT
);
CREATE INDEX sessions_by_account ON sessions(account_id);
CREATE TABLE tickets (
  token_hash TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  device_key_hash TEXT NOT NULL,
  device_label TEXT NOT NULL,
  device_platform TEXT NOT NULL,
  surface TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE classes (
  id TEXT PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id),
  name TEXT NOT NULL,
  grade INTEGER NOT NULL
);
CREATE TABLE students (
  id TEXT PRIMARY KEY,
  class_id TEXT NOT NULL REFERENCES classes(id),
  full_name TEXT NOT NULL,
  gender TEXT
);
CREATE TABLE subjects (
  id TEXT PRIMARY KEY,
  class_id TEXT NOT NULL REFERENCES classes(id),
  name TEXT NOT NULL,
  language TEXT NOT NULL DEFAULT 'VI',
  main_teacher_id TEXT NOT NULL REFERENCES accounts(id),
  assistant_id TEXT REFERENCES accounts(id)
);
CREATE TABLE lessons (
  id TEXT PRIMARY KEY,
  subject_id TEXT NOT NULL REFERENCES subjects(id),
  title TEXT NOT NULL,
  starts_at INTEGER NOT NULL,
  ends_at INTEGER NOT NULL
);
CREATE INDEX lessons_by_start ON lessons(starts_at);
)sql",
    // 2: personal join links; a session opened by one is limited to that class session.
    R"sql(
ALTER TABLE sessions ADD COLUMN class_session_id TEXT;
CREATE TABLE join_links (
  token_hash TEXT PRIMARY KEY,
  lesson_id TEXT NOT NULL REFERENCES lessons(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  role TEXT NOT NULL,
  valid_from INTEGER NOT NULL,
  valid_until INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX join_links_by_lesson ON join_links(lesson_id);
)sql",
    // 3: when a teacher ended a session early, and the records of held sessions.
    R"sql(
ALTER TABLE lessons ADD COLUMN ended_at INTEGER;
CREATE TABLE session_records (
  session_id TEXT PRIMARY KEY REFERENCES lessons(id) ON DELETE CASCADE,
  status TEXT NOT NULL,
  total_students INTEGER NOT NULL,
  present INTEGER NOT NULL,
  stars_total INTEGER NOT NULL,
  roster_total INTEGER NOT NULL
);
)sql",
    // 4: sessions a partner channel created (outside the weekly slots), and sessions that were
    // scheduled but never held.
    R"sql(
ALTER TABLE lessons ADD COLUMN channel_name TEXT;
ALTER TABLE lessons ADD COLUMN held INTEGER;
)sql",
    // 5: the realtime channel's message numbers per class session. Numbers are handed out from
    // reserved blocks; `reserved` is the end of the last block, so a restart goes on above it.
    R"sql(
CREATE TABLE rt_session_versions (
  session_id TEXT PRIMARY KEY,
  reserved INTEGER NOT NULL
);
)sql",
    // 6: shared boards of class sessions: pages, the op log (gap-free seq per board, op ids
    // unique per board with the acknowledgement to answer again), the objects the op checks
    // need, the clears a restore may undo, compressed page snapshots, uploaded board images,
    // and server settings made at first start (the upload signing key).
    R"sql(
-- No foreign key to lessons: the demo lays today's lessons out afresh at every start (same
-- ids), and a board with its op log must outlive that.
CREATE TABLE boards (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  current_page_id TEXT,
  writers TEXT NOT NULL DEFAULT '[]',
  writers_auto INTEGER NOT NULL DEFAULT 0,
  stage_uid TEXT NOT NULL DEFAULT '',
  permission_version INTEGER NOT NULL DEFAULT 0,
  visible INTEGER NOT NULL DEFAULT 1,
  follow_teacher INTEGER NOT NULL DEFAULT 0,
  show_authors INTEGER NOT NULL DEFAULT 0,
  spotlight_sound INTEGER NOT NULL DEFAULT 1,
  read_aloud INTEGER NOT NULL DEFAULT 1,
  math_family INTEGER,
  closed_at INTEGER,
  head_seq INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX boards_one_shared_per_session ON boards(session_id) WHERE kind = 'BOARD';
CREATE TABLE board_pages (
  board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  idx INTEGER NOT NULL,
  background INTEGER NOT NULL DEFAULT 1,
  title TEXT,
  assigned INTEGER NOT NULL DEFAULT 0,
  link_board_id TEXT,
  link_page_id TEXT,
  link_source_idx INTEGER,
  added_by TEXT NOT NULL DEFAULT '',
  cleared_seq INTEGER NOT NULL DEFAULT 0,
  deleted_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (board_id, id)
);
CREATE TABLE board_ops (
  board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  op_id TEXT NOT NULL,
  uid TEXT NOT NULL,
  page_id TEXT NOT NULL,
  op BLOB NOT NULL,
  server_ts INTEGER NOT NULL,
  late INTEGER NOT NULL DEFAULT 0,
  ack BLOB NOT NULL,
  PRIMARY KEY (board_id, seq),
  UNIQUE (board_id, op_id)
);
CREATE INDEX board_ops_by_page ON board_ops(board_id, page_id, seq);
CREATE TABLE board_objects (
  board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  page_id TEXT NOT NULL,
  uid TEXT NOT NULL,
  z_key TEXT NOT NULL,
  created_seq INTEGER NOT NULL,
  deleted_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (board_id, id)
);
CREATE INDEX board_objects_by_page ON board_objects(board_id, page_id, deleted_seq, z_key);
CREATE TABLE board_clears (
  board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  page_id TEXT NOT NULL,
  at INTEGER NOT NULL,
  removed BLOB NOT NULL,
  restore_seq INTEGER NOT NULL DEFAULT 0,
  restored_ids TEXT NOT NULL DEFAULT '[]',
  PRIMARY KEY (board_id, seq)
);
CREATE TABLE board_assets (
  id TEXT PRIMARY KEY,
  board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL,
  mime TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  uploaded_at INTEGER,
  completed_at INTEGER
);
CREATE TABLE server_settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE page_snapshots (
  board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
  page_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  body BLOB NOT NULL,
  PRIMARY KEY (board_id, page_id, seq)
);
)sql",
    // 7: students as accounts, and who is in a class session: the lobby, the students' seats in
    // the room, removals (with their re-admission), the room lock, raised hands and speak turns.
    R"sql(
ALTER TABLE students ADD COLUMN account_id TEXT REFERENCES accounts(id);
CREATE UNIQUE INDEX students_by_account ON students(account_id) WHERE account_id IS NOT NULL;
ALTER TABLE lessons ADD COLUMN room_locked INTEGER NOT NULL DEFAULT 0;
-- No foreign keys to lessons, as for boards: a session's people outlive the demo's re-layout.
CREATE TABLE lobby_entries (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL,
  device_label TEXT NOT NULL,
  reason TEXT NOT NULL,
  status TEXT NOT NULL,
  requested_at INTEGER NOT NULL,
  admitted_at INTEGER,
  left_at INTEGER
);
CREATE INDEX lobby_entries_by_student ON lobby_entries(session_id, account_id, requested_at);
CREATE TABLE session_seats (
  session_id TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL,
  joined_at INTEGER NOT NULL,
  left_at INTEGER,
  PRIMARY KEY (session_id, account_id)
);
CREATE TABLE session_removals (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  removed_by TEXT NOT NULL,
  removed_at INTEGER NOT NULL,
  readmitted_at INTEGER,
  readmit_used_at INTEGER
);
CREATE INDEX session_removals_by_student ON session_removals(session_id, account_id, removed_at);
CREATE TABLE raised_hands (
  session_id TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  raised_at INTEGER NOT NULL,
  pin_board_id TEXT,
  pin_page_id TEXT,
  pin_x INTEGER,
  pin_y INTEGER,
  PRIMARY KEY (session_id, account_id)
);
CREATE TABLE speak_turns (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL,
  invited_by TEXT NOT NULL,
  status TEXT NOT NULL,
  fail_reason TEXT,
  invited_at INTEGER NOT NULL,
  ended_at INTEGER
);
CREATE INDEX speak_turns_by_session ON speak_turns(session_id, status);
)sql",
    // 8: board sources. Materials of a subject (files, and video-site or web links); material
    // tabs and the session's screen board as boards of their own under a class or preparation
    // board; what the class board shows (the stage and the showcase, as their wire messages);
    // each media tab's class-wide playback; the owner of a student's workspace; the session's
    // screen-share rounds and the page of the screen board each one has.
    R"sql(
CREATE TABLE materials (
  id TEXT PRIMARY KEY,
  subject_id TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  file_name TEXT NOT NULL,
  kind TEXT NOT NULL,
  bytes INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL,
  pages_done INTEGER NOT NULL DEFAULT 0,
  page_count INTEGER NOT NULL DEFAULT 0,
  source_url TEXT,
  duration_ms INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER,
  deleted_at INTEGER
);
CREATE UNIQUE INDEX materials_one_per_link ON materials(subject_id, source_url) WHERE source_url IS NOT NULL;
ALTER TABLE boards ADD COLUMN parent_board_id TEXT;
ALTER TABLE boards ADD COLUMN tab_idx INTEGER;
ALTER TABLE boards ADD COLUMN title TEXT;
ALTER TABLE boards ADD COLUMN material_id TEXT;
ALTER TABLE boards ADD COLUMN tab_key TEXT;
ALTER TABLE boards ADD COLUMN removed_at INTEGER;
ALTER TABLE boards ADD COLUMN owner_id TEXT;
ALTER TABLE boards ADD COLUMN stage BLOB;
ALTER TABLE boards ADD COLUMN showcase BLOB;
ALTER TABLE boards ADD COLUMN playback BLOB;
CREATE INDEX boards_by_parent ON boards(parent_board_id, tab_idx);
CREATE UNIQUE INDEX boards_one_tab_per_key ON boards(parent_board_id, tab_key) WHERE tab_key IS NOT NULL;
CREATE UNIQUE INDEX boards_one_screen_per_session ON boards(session_id) WHERE kind = 'SCREEN';
ALTER TABLE board_pages ADD COLUMN share_id TEXT;
CREATE TABLE screen_shares (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  sharer_id TEXT NOT NULL REFERENCES accounts(id),
  started_at INTEGER NOT NULL,
  stopped_at INTEGER
);
CREATE INDEX screen_shares_by_session ON screen_shares(session_id, stopped_at);
)sql",
};

}  // namespace

int migrate(Database& db) {
  db.execScript("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)");
  auto current = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  current.step();
  int version = static_cast<int>(current.integer(0));
  for (int next = version + 1; next <= static_cast<int>(kSteps.size()); ++next) {
    Database::Transaction tx(db);
    db.execScript(kSteps[next - 1]);
    db.prepare("INSERT INTO schema_migrations (version) VALUES (?)").bind(1, int64_t{next}).run();
    tx.commit();
    version = next;
  }
  return version;
}

}  // namespace norvanta::server
