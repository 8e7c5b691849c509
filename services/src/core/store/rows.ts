/**
 * The rows the store hands out, as SQLite returns them: column names as
 * stored, flags as 0 or 1, times in milliseconds since the epoch.
 */

export type MeetingState = 'scheduled' | 'live' | 'ended';

export interface RoomRow {
  id: string;
  company_id: string;
  name: string;
  address: string;
  timezone: string;
  locale: string;
}

export interface CompanyRow {
  id: string;
  name: string;
  screens_limit: number;
  minutes_per_screen: number;
}

export interface ScreenRow {
  id: string;
  room_id: string;
  install_id: string;
  platform: string;
  app_version: string;
  enrolled_at: number;
  revoked_at: number | null;
  last_seen_at: number | null;
  in_call: number;
  moves: number;
}

export interface AccountRow {
  id: string;
  email: string;
  name: string;
  locale: string;
  workspace: string;
  plan: string;
  ai: number;
  minutes_cap: number;
  call_minutes: number;
}

export interface MeetingRow {
  id: string;
  code: string;
  title: string;
  room_id: string | null;
  account_id: string | null;
  starts_at: number | null;
  duration_min: number;
  state: MeetingState;
  host_kind: string | null;
  host_id: string | null;
  locked: number;
  started_at: number | null;
  ends_at: number | null;
  ended_at: number | null;
  created_at: number;
  demo: number;
}

export interface ScreenSubject {
  kind: 'screen';
  id: string;
  screen: ScreenRow;
  room: RoomRow;
  company: CompanyRow;
}

export interface AccountSubject {
  kind: 'account';
  id: string;
  account: AccountRow;
  tokenDigest: string;
}

/** Who is calling: an enrolled screen or a signed-in account. */
export type Subject = ScreenSubject | AccountSubject;

/** What names a participant in a meeting's rows. */
export type SubjectKey = Pick<Subject, 'kind' | 'id'>;

export interface ScreenListing extends ScreenRow {
  room_name: string;
  company_name: string;
}

/** SQLite gives `undefined` for no row, some drivers `null`: both read as none. */
export function row<T>(value: unknown): T | undefined {
  return (value ?? undefined) as T | undefined;
}
