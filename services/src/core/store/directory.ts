import { randomUUID } from 'node:crypto';
import type { DatabaseSync } from 'node:sqlite';
import { inTransaction } from '../db.ts';
import { row, type CompanyRow, type RoomRow } from './rows.ts';

/** Settings, companies and their rooms: the ground every other part of the store stands on. */
export class Directory {
  constructor(readonly db: DatabaseSync) {}

  /** Runs `fn` in one transaction of this store; an exception rolls everything back. */
  transaction<T>(fn: () => T): T {
    return inTransaction(this.db, fn);
  }

  // ---- settings -------------------------------------------------------------

  getSetting(key: string): string | null {
    const r = row<{ value: string | null }>(
      this.db.prepare('SELECT value FROM settings WHERE key = ?').get(key),
    );
    return r?.value ?? null;
  }

  setSetting(key: string, value: string | null): void {
    this.db
      .prepare(
        'INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
      )
      .run(key, value);
  }

  latestVersion(): string | null {
    return this.getSetting('latest_version');
  }

  setLatestVersion(version: string | null): void {
    this.setSetting('latest_version', version && version.trim() ? version.trim() : null);
  }

  // ---- companies and rooms --------------------------------------------------

  createCompany(c: Omit<CompanyRow, 'id'>): CompanyRow {
    const id = randomUUID();
    this.db
      .prepare(
        'INSERT INTO companies (id, name, screens_limit, minutes_per_screen) VALUES (?, ?, ?, ?)',
      )
      .run(id, c.name, c.screens_limit, c.minutes_per_screen);
    return this.company(id)!;
  }

  createRoom(r: Omit<RoomRow, 'id'>): RoomRow {
    const id = randomUUID();
    this.db
      .prepare(
        'INSERT INTO rooms (id, company_id, name, address, timezone, locale) VALUES (?, ?, ?, ?, ?, ?)',
      )
      .run(id, r.company_id, r.name, r.address, r.timezone, r.locale);
    return this.room(id)!;
  }

  room(id: string): RoomRow | undefined {
    return row<RoomRow>(this.db.prepare('SELECT * FROM rooms WHERE id = ?').get(id));
  }

  rooms(): (RoomRow & { company_name: string })[] {
    return this.db
      .prepare(
        'SELECT rooms.*, companies.name AS company_name FROM rooms JOIN companies ON companies.id = rooms.company_id ORDER BY companies.name, rooms.name',
      )
      .all() as unknown as (RoomRow & { company_name: string })[];
  }

  /** A room by id, or by name (case-insensitive) for people typing commands. */
  findRoom(idOrName: string): RoomRow | undefined {
    return (
      this.room(idOrName) ??
      row<RoomRow>(
        this.db.prepare('SELECT * FROM rooms WHERE lower(name) = lower(?)').get(idOrName.trim()),
      )
    );
  }

  company(id: string): CompanyRow | undefined {
    return row<CompanyRow>(this.db.prepare('SELECT * FROM companies WHERE id = ?').get(id));
  }
}
