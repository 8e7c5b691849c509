import { ServiceError, notFound } from '../core/errors.ts';
import type { Store } from '../core/store.ts';
import { iso } from '../core/time.ts';
import { endMeeting, type Boards, type Conference } from './meetings.ts';

export interface ScreenInfo {
  id: string;
  room: string;
  company: string;
  appVersion: string;
  platform: string;
  inCall: boolean;
  enrolledAt: string;
  lastSeenAt: string | null;
  disconnected: boolean;
}

export interface MeetingInfo {
  code: string;
  title: string;
  state: string;
  startsAt: string | null;
  endsAt: string | null;
  locked: boolean;
}

export interface MintedCode {
  code: string;
  room: string;
  roomId: string;
  expiresAt: string;
}

/** The administrator's operations; the admin command and the test library call these. */
export class AdminOps {
  constructor(
    private readonly store: Store,
    private readonly conference: Conference | undefined,
    private readonly boards: Boards | undefined,
    private readonly now: () => number = Date.now,
    /** Takes a disconnected screen out of the calls it is in. */
    private readonly onRevoked?: (screenId: string) => Promise<void>,
  ) {}

  rooms(): { id: string; name: string; company: string; timezone: string; locale: string }[] {
    return this.store.rooms().map((r) => ({
      id: r.id,
      name: r.name,
      company: r.company_name,
      timezone: r.timezone,
      locale: r.locale,
    }));
  }

  /** A one-time screen code for a room (by id or name); the first room when none is named. */
  mintCode(room?: string): MintedCode {
    const target = room ? this.store.findRoom(room) : this.store.rooms()[0];
    if (!target)
      throw new ServiceError(
        404,
        'room_not_found',
        room ? `There is no room "${room}".` : 'There are no rooms.',
      );
    const minted = this.store.mintEnrolCode(target.id, this.now());
    return {
      code: minted.code,
      room: target.name,
      roomId: target.id,
      expiresAt: iso(minted.expiresAt),
    };
  }

  /**
   * Disconnects a screen: its secret stops working at once (before the promise is even
   * awaited), then the screen is taken out of any call it is in.
   */
  async disconnectScreen(id: string): Promise<{ disconnected: boolean }> {
    if (!this.store.screen(id))
      throw new ServiceError(404, 'screen_not_found', `There is no screen ${id}.`);
    const disconnected = this.store.revokeScreen(id, this.now());
    if (disconnected) await this.onRevoked?.(id);
    return { disconnected };
  }

  setLatestVersion(version: string | null): { latestVersion: string | null } {
    this.store.setLatestVersion(version);
    return { latestVersion: this.store.latestVersion() };
  }

  screens(): ScreenInfo[] {
    return this.store.listScreens().map((s) => ({
      id: s.id,
      room: s.room_name,
      company: s.company_name,
      appVersion: s.app_version,
      platform: s.platform,
      inCall: s.in_call === 1,
      enrolledAt: iso(s.enrolled_at),
      lastSeenAt: s.last_seen_at === null ? null : iso(s.last_seen_at),
      disconnected: s.revoked_at !== null,
    }));
  }

  meetings(): MeetingInfo[] {
    return this.store.liveMeetings().map((m) => ({
      code: m.code,
      title: m.title,
      state: m.state,
      startsAt: m.starts_at === null ? null : iso(m.starts_at),
      endsAt: m.ends_at === null ? null : iso(m.ends_at),
      locked: m.locked === 1,
    }));
  }

  async endMeeting(code: string): Promise<{ ended: boolean }> {
    const m = this.store.meetingByCode(code);
    if (!m) throw notFound();
    if (m.state === 'ended') return { ended: true };
    if (this.conference && this.boards) {
      await endMeeting(this.store, this.conference, this.boards, m, this.now());
    } else {
      this.store.markEnded(m, this.now());
    }
    return { ended: true };
  }
}
