import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { DatabaseSync } from 'node:sqlite';

/**
 * One SQLite file holds everything the stack keeps: rooms, screens, accounts,
 * meetings, board documents and the meetings' AI state, transcripts and
 * notes. Times are milliseconds since the epoch.
 */
const SCHEMA = `
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT
);
CREATE TABLE IF NOT EXISTS companies (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  screens_limit INTEGER NOT NULL,
  minutes_per_screen INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS rooms (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '',
  timezone TEXT NOT NULL,
  locale TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS enrol_codes (
  code TEXT PRIMARY KEY,
  room_id TEXT NOT NULL REFERENCES rooms(id),
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER,
  used_by TEXT
);
CREATE TABLE IF NOT EXISTS screens (
  id TEXT PRIMARY KEY,
  room_id TEXT NOT NULL REFERENCES rooms(id),
  secret_digest TEXT NOT NULL UNIQUE,
  install_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  app_version TEXT NOT NULL,
  enrolled_at INTEGER NOT NULL,
  revoked_at INTEGER,
  last_seen_at INTEGER,
  in_call INTEGER NOT NULL DEFAULT 0,
  moves INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS screens_install ON screens(install_id);
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  locale TEXT NOT NULL,
  workspace TEXT NOT NULL,
  plan TEXT NOT NULL,
  ai INTEGER NOT NULL,
  minutes_cap INTEGER NOT NULL,
  call_minutes INTEGER NOT NULL,
  password_hash TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_digest TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  platform TEXT NOT NULL,
  app_version TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE TABLE IF NOT EXISTS sign_in_failures (
  email TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS meetings (
  id TEXT PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  room_id TEXT REFERENCES rooms(id),
  account_id TEXT REFERENCES accounts(id),
  starts_at INTEGER,
  duration_min INTEGER NOT NULL,
  state TEXT NOT NULL,
  host_kind TEXT,
  host_id TEXT,
  locked INTEGER NOT NULL DEFAULT 0,
  started_at INTEGER,
  ends_at INTEGER,
  ended_at INTEGER,
  created_at INTEGER NOT NULL,
  demo INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS participations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  meeting_id TEXT NOT NULL REFERENCES meetings(id),
  kind TEXT NOT NULL,
  subject_id TEXT NOT NULL,
  joined_at INTEGER NOT NULL,
  left_at INTEGER
);
CREATE INDEX IF NOT EXISTS participations_subject ON participations(kind, subject_id);
CREATE TABLE IF NOT EXISTS ai_meetings (
  meeting_id TEXT PRIMARY KEY REFERENCES meetings(id),
  notes_on INTEGER NOT NULL DEFAULT 0,
  captions_on INTEGER NOT NULL DEFAULT 0,
  voice_on INTEGER NOT NULL DEFAULT 0,
  notes_off_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS ai_consents (
  meeting_id TEXT NOT NULL REFERENCES meetings(id),
  kind TEXT NOT NULL,
  subject_id TEXT NOT NULL,
  feature TEXT NOT NULL,
  answer TEXT NOT NULL,
  PRIMARY KEY (meeting_id, kind, subject_id, feature)
);
CREATE TABLE IF NOT EXISTS ai_segments (
  meeting_id TEXT NOT NULL REFERENCES meetings(id),
  participant TEXT NOT NULL,
  seq INTEGER NOT NULL,
  speaker TEXT NOT NULL,
  spoken_at INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  text TEXT NOT NULL,
  language TEXT,
  received_at INTEGER NOT NULL,
  PRIMARY KEY (meeting_id, participant, seq)
);
CREATE TABLE IF NOT EXISTS ai_notes (
  meeting_id TEXT PRIMARY KEY REFERENCES meetings(id),
  drafted_at INTEGER NOT NULL,
  text TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_voices (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id),
  recorded INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_voice_months (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  month INTEGER NOT NULL,
  left_ms INTEGER NOT NULL,
  PRIMARY KEY (account_id, month)
);
CREATE TABLE IF NOT EXISTS board_documents (
  name TEXT PRIMARY KEY,
  state BLOB NOT NULL,
  updated_at INTEGER NOT NULL
);
`;

export function openDatabase(file: string): DatabaseSync {
  if (file !== ':memory:') mkdirSync(dirname(file), { recursive: true });
  const db = new DatabaseSync(file);
  db.exec('PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;');
  db.exec(SCHEMA);
  return db;
}

/** Runs `fn` in one transaction; an exception rolls everything back. */
export function inTransaction<T>(db: DatabaseSync, fn: () => T): T {
  db.exec('BEGIN IMMEDIATE');
  try {
    const out = fn();
    db.exec('COMMIT');
    return out;
  } catch (err) {
    db.exec('ROLLBACK');
    throw err;
  }
}
