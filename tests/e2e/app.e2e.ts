// The app flow in Chromium against the real local stack: the built interface in an ordinary page
// (the device layer keeps the credential in local storage there), enrolment with a minted code,
// sign-in with a demo account, a screen disconnected by its company, and the service going away
// and coming back. Every screen is checked with axe and saved as a screenshot for people to look at.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import AxeBuilder from '@axe-core/playwright';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  DEFAULT_PORTS,
  enrolScreen,
  startTestStack,
  type TestStack,
} from '../../services/src/testing/index.ts';
import {
  artifact,
  launchBrowser,
  SECRET_KEY,
  serveInterface,
  storeCredential,
  type Site,
} from './support/browser.ts';

const T = {
  welcomeTitle: 'Video calls with a shared whiteboard',
  signInCta: 'Sign in with Corvane',
  setupScreen: 'Set up a meeting-room screen',
  signInTitle: 'Sign in',
  email: 'Email',
  password: 'Password',
  signInButton: 'Sign in',
  enrolTitle: 'Connect this screen',
  enrolCode: 'Screen code',
  enrolButton: 'Connect screen',
  startNow: 'Start a meeting now',
  joinCode: 'Join with a code',
  todaysMeetings: 'Today in this room',
  upcomingCalls: 'Your upcoming calls',
  signOut: 'Sign out',
  signedInAs: 'Signed in as',
  belongsTo: 'This screen belongs to',
  revoked: 'This screen was disconnected in Corvane.',
  offline: 'No connection to Corvane. Retrying…',
  connecting: 'Connecting to Corvane…',
  errorRetry: 'Try again',
};

let dataDir: string;
let stack: TestStack | undefined;
let site: Site;
let browser: Browser;
const contexts: BrowserContext[] = [];

const startOnDefaults = () => startTestStack({ ports: DEFAULT_PORTS, dataDir });

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'corvane-app-e2e-'));
  stack = await startOnDefaults();
  site = await serveInterface();
  browser = await launchBrowser();
});

afterEach(async () => {
  for (const c of contexts.splice(0)) await c.close().catch(() => {});
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await stack?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

function running(): TestStack {
  if (!stack) throw new Error('the stack is not running');
  return stack;
}

/** A fresh page in English on a wall-sized window, optionally holding a credential already. */
async function openPage(
  credential?: string,
  fakeClock = false,
  reducedMotion: 'reduce' | 'no-preference' = 'no-preference',
): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 1600, height: 900 },
    locale: 'en-US',
    timezoneId: 'UTC',
    reducedMotion,
  });
  contexts.push(context);
  if (credential) await storeCredential(context, credential);
  const page = await context.newPage();
  if (fakeClock) await page.clock.install();
  await page.goto(site.url);
  return page;
}

async function checkScreen(page: Page, name: string): Promise<void> {
  // Let the fade of a sheet and the first paint settle before looking.
  await page.waitForTimeout(300);
  await page.screenshot({ path: artifact(`app-${name}.png`) });
  const result = await new AxeBuilder({ page }).analyze();
  const found = result.violations.map(
    (v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`,
  );
  expect(found, `axe on the ${name} screen`).toEqual([]);
}

/** The big clock stays in the left column, clear of the agenda, at any window width. */
async function expectClockInItsColumn(page: Page): Promise<void> {
  for (const [width, height] of [
    [1600, 900],
    [1024, 640],
    [1920, 1080],
  ] as const) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(100);
    await page.screenshot({ path: artifact(`app-home-room-${width}x${height}.png`) });
    const box = await page.evaluate(() => {
      const clock = document.querySelector('.clock');
      const agenda = document.querySelector('.agenda');
      if (!clock || !agenda) return null;
      const hero = document.querySelector('.hero')?.lastElementChild;
      const footer = document.querySelector('.footer');
      return {
        fits: clock.scrollWidth <= clock.clientWidth,
        gap: agenda.getBoundingClientRect().left - clock.getBoundingClientRect().right,
        aboveFooter:
          (footer?.getBoundingClientRect().top ?? 0) - (hero?.getBoundingClientRect().bottom ?? 0),
      };
    });
    expect(box?.fits, `clock at ${width} px`).toBe(true);
    expect(box?.gap, `clock at ${width} px`).toBeGreaterThan(0);
    expect(box?.aboveFooter, `hero at ${width} x ${height}`).toBeGreaterThan(0);
  }
  await page.setViewportSize({ width: 1600, height: 900 });
}

const storedSecret = (page: Page) => page.evaluate((key) => localStorage.getItem(key), SECRET_KEY);

describe('the app flow against the local stack', () => {
  it('enrols a screen with a minted code and shows its room', async () => {
    const s = running();
    const page = await openPage();
    await page.getByRole('heading', { name: T.welcomeTitle }).waitFor();
    await checkScreen(page, 'welcome');

    await page.getByRole('button', { name: T.setupScreen }).click();
    await page.getByRole('heading', { name: T.enrolTitle }).waitFor();
    const box = page.getByRole('textbox', { name: T.enrolCode });
    await expect.poll(() => box.evaluate((el) => el === document.activeElement)).toBe(true);
    await checkScreen(page, 'enrol');

    const minted = s.admin.mintCode();
    // Typed the way people type it: lower case, no dash.
    await box.pressSequentially(minted.code.replace('-', '').toLowerCase());
    expect(await box.inputValue()).toBe(minted.code.toUpperCase());
    await page.screenshot({ path: artifact('app-enrol-typed.png') });
    await page.getByRole('button', { name: T.enrolButton }).click();

    await page.getByRole('heading', { level: 1, name: minted.room }).waitFor();
    const owner = page.locator('.owner');
    expect(await owner.textContent()).toBe(`${T.belongsTo} Brightwater Labs`);
    expect(await page.getByRole('region', { name: T.todaysMeetings }).isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: T.signOut }).count()).toBe(0);
    expect(await storedSecret(page)).toMatch(/^[A-Za-z0-9_-]{40,64}$/);
    // An unknown meeting puts an error line under the actions, the tallest the hero gets.
    await page.getByRole('button', { name: T.joinCode }).click();
    await page.getByRole('textbox', { name: 'Meeting code or link' }).fill('zzzz-zzzz-zzzz');
    await page.getByRole('textbox', { name: 'Meeting code or link' }).press('Enter');
    await page.getByRole('alert').waitFor();
    await expectClockInItsColumn(page);
    await checkScreen(page, 'home-room');

    await page.getByRole('button', { name: T.joinCode }).click();
    await page.getByRole('dialog', { name: T.joinCode }).waitFor();
    await checkScreen(page, 'join-sheet');
  });

  it.each([
    ['no-preference', '0.15s'],
    ['reduce', '0s'],
  ] as const)(
    'with motion %s, buttons change over %s; focus shows the accent ring',
    async (motion, duration) => {
      const page = await openPage(undefined, false, motion);
      const cta = page.getByRole('button', { name: T.signInCta });
      await cta.waitFor();
      const style = await cta.evaluate((el) => {
        const s = getComputedStyle(el);
        return {
          duration: s.transitionDuration.split(',')[0]?.trim(),
          easing: s.transitionTimingFunction,
        };
      });
      expect(style.duration).toBe(duration);
      if (motion === 'no-preference') {
        expect(style.easing).toMatch(/^cubic-bezier\(0\.2, 0\.7, 0\.2, 1\)/);
      }
      for (let i = 0; i < 5 && !(await cta.evaluate((el) => el === document.activeElement)); i++) {
        await page.keyboard.press('Tab');
      }
      const ring = await cta.evaluate((el) => {
        const s = getComputedStyle(el);
        return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];
      });
      expect(ring).toEqual(['solid', '2px', 'rgb(170, 199, 216)', '3px']);
    },
  );

  it("signs in with a demo account and shows the person's home screen", async () => {
    const s = running();
    const account = s.demoAccounts.find((a) => a.ai) ?? s.demoAccounts[0];
    if (!account) throw new Error('no demo account');
    const page = await openPage();
    await page.getByRole('button', { name: T.signInCta }).click();
    await page.getByRole('heading', { name: T.signInTitle }).waitFor();
    await checkScreen(page, 'sign-in');

    await page.getByLabel(T.email).fill(`  ${account.email} `);
    await page.getByLabel(T.password).fill(account.password);
    await page.getByLabel(T.password).press('Enter');

    await page.getByRole('heading', { level: 1, name: account.name }).waitFor();
    await page.getByRole('heading', { name: T.upcomingCalls }).waitFor();
    const footer = await page.locator('footer .owner').textContent();
    expect(footer).toContain(`${T.signedInAs} ${account.email}`);
    expect(footer).toMatch(/ plan$/);
    expect(await storedSecret(page)).toMatch(/^acct:/);
    await checkScreen(page, 'home-person');

    await page.getByRole('button', { name: T.signOut }).click();
    await page.getByRole('heading', { name: T.welcomeTitle }).waitFor();
    expect(await storedSecret(page)).toBeNull();
  });

  it('a wrong password is shown on the form, with no detail line', async () => {
    const s = running();
    const account = s.demoAccounts[0];
    if (!account) throw new Error('no demo account');
    const page = await openPage();
    await page.getByRole('button', { name: T.signInCta }).click();
    await page.getByLabel(T.email).fill(account.email);
    await page.getByLabel(T.password).fill('not-the-password');
    await page.getByRole('button', { name: T.signInButton }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    expect((await alert.textContent())?.length).toBeGreaterThan(0);
    expect(await page.locator('.detail').count()).toBe(0);
    await checkScreen(page, 'sign-in-error');
  });

  it('a screen disconnected by its company returns to the welcome screen with the note', async () => {
    const s = running();
    const { secret, deviceId } = await enrolScreen(s);
    const page = await openPage(secret, true);
    await page.getByRole('button', { name: T.startNow }).waitFor();
    s.admin.disconnectScreen(deviceId);
    await page.clock.runFor(30_000);
    await page.getByRole('heading', { name: T.welcomeTitle }).waitFor();
    expect(await page.getByRole('alert').textContent()).toBe(T.revoked);
    expect(await storedSecret(page)).toBeNull();
    await checkScreen(page, 'welcome-revoked');
  });

  it('shows the offline state while the service is away and recovers by itself', async () => {
    const s = running();
    const { secret } = await enrolScreen(s);
    const page = await openPage(secret, true);
    await page.getByRole('button', { name: T.startNow }).waitFor();

    await s.stop();
    stack = undefined;
    await page.reload();
    const status = page.getByRole('status');
    await expect.poll(() => status.textContent(), { timeout: 20_000 }).toBe(T.offline);
    expect(await page.getByRole('button', { name: T.errorRetry }).isVisible()).toBe(true);
    await checkScreen(page, 'loading-offline');

    stack = await startOnDefaults();
    await page.clock.runFor(30_000);
    await page.getByRole('button', { name: T.startNow }).waitFor({ timeout: 20_000 });
    expect(await storedSecret(page)).toBe(secret);
  });
});
