// @vitest-environment jsdom
import { fireEvent, render, screen, within } from '@testing-library/react';
import axe from 'axe-core';
import { describe, expect, it, vi } from 'vitest';
import { NO_NOTES_STATE, type NotesState } from '@corvane/rooms';
import { CAP_LANGS, LANG_NAMES, TEXTS } from '../../lib/i18n.ts';
import type { Ai } from '../coordinator/useAi.ts';
import type { SubtitleLine } from '../subtitles/reader.ts';
import { Asks } from './Asks.tsx';
import { CcPanel } from './CcPanel.tsx';
import { SubtitleLines } from './Lines.tsx';

const t = TEXTS.en.ai;
const cc = (consent: 'yes' | 'no' | null = 'yes') => ({ on: true, langs: [], consent });

/** A coordinator record with every action recorded; `notes` and the rest as given. */
function record(notes: Partial<NotesState> = {}, more: Partial<Ai> = {}): Ai {
  const ok = () => Promise.resolve(true);
  return {
    notes: { ...NO_NOTES_STATE, enabled: true, ...notes },
    status: null,
    message: null,
    busy: false,
    lines: [],
    readLang: 'en',
    hearVoice: true,
    hearLang: 'en',
    dubbing: false,
    muteHost: null,
    voiceOn: notes.voice?.on === true,
    askHear: false,
    hostVoice: null,
    onlyTranslation: true,
    error: false,
    chooseHear: vi.fn(),
    reaskHear: vi.fn(),
    clearMessage: vi.fn(),
    setReadLang: vi.fn(),
    setHearVoice: vi.fn(),
    setOnlyTranslation: vi.fn(),
    setNotesOn: vi.fn(ok),
    setCaptionsOn: vi.fn(ok),
    setVoiceOn: vi.fn(ok),
    answer: vi.fn(ok),
    finish: vi.fn(() => Promise.resolve()),
    ...more,
  };
}

describe('subtitle lines', () => {
  const line = (name: string, text: string, speaking = false): SubtitleLine => ({
    id: name,
    name,
    text,
    speaking,
    at: 0,
  });

  it('run each in its own direction, drafts lighter, tagged and announced politely', () => {
    const view = render(
      <SubtitleLines lang="ar" lines={[line('Ana', 'Good morning'), line('Omar', 'صباح', true)]} />,
    );
    const block = view.container.querySelector('.cc-lines')!;
    expect(block).toHaveAttribute('lang', 'ar');
    expect(block).toHaveAttribute('aria-live', 'polite');
    const shown = [...block.querySelectorAll('.cc-line')].map((p) => [
      p.textContent,
      p.getAttribute('dir'),
      p.classList.contains('draft'),
    ]);
    expect(shown).toEqual([
      ['AnaGood morning', 'ltr', false],
      ['Omarصباح', 'rtl', true],
    ]);
  });

  it("shows another participant's markup as text", () => {
    const view = render(
      <SubtitleLines lang="en" lines={[line('<b>x</b>', '<img src=x onerror="alert(1)">')]} />,
    );
    expect(view.container.querySelector('img, b')).toBeNull();
    expect(screen.getByText('<img src=x onerror="alert(1)">')).toBeInTheDocument();
  });

  it('draw nothing without lines', () => {
    const view = render(<SubtitleLines lang="en" lines={[]} />);
    expect(view.container).toBeEmptyDOMElement();
  });
});

describe('questions panel', () => {
  it('shows nothing while no card is due', () => {
    const view = render(<Asks ai={record({ on: true, consent: 'yes' })} t={t} />);
    expect(view.container).toBeEmptyDOMElement();
  });

  it('asks for the listening language, the current one chosen, each name in its own language', () => {
    const ai = record({ voice: { on: true } }, { askHear: true, hearLang: 'tr' });
    render(<Asks ai={ai} t={t} />);
    const card = screen.getByRole('alertdialog', { name: t.hearTitle });
    expect(card).toHaveTextContent(t.hearAsk);
    const langs = within(card).getAllByRole('radio');
    expect(langs.map((b) => [b.textContent, b.getAttribute('lang')])).toEqual(
      CAP_LANGS.map((c) => [LANG_NAMES[c], c]),
    );
    const chosen = within(card).getByRole('radio', { checked: true });
    expect(chosen).toHaveTextContent('Türkçe');
    expect(chosen).toHaveClass('primary');
    fireEvent.click(within(card).getByRole('radio', { name: 'Español' }));
    expect(ai.chooseHear).toHaveBeenCalledWith('es');
  });

  it.each([
    ['AI Notes', { on: true }, t.notes, t.notesAsk, t.include, 'yes', 'notes'],
    ['AI Notes', { on: true }, t.notes, t.notesAsk, t.notThis, 'no', 'notes'],
    ['subtitles', { captions: cc(null) }, t.cc, t.capAsk, t.include, 'yes', 'captions'],
    ['subtitles', { captions: cc(null) }, t.cc, t.capAsk, t.notThis, 'no', 'captions'],
  ] as const)('the %s question: %s answers', (_n, notes, name, ask, button, consent, feature) => {
    const ai = record(notes);
    render(<Asks ai={ai} t={t} />);
    const card = screen.getByRole('alertdialog', { name });
    expect(card).toHaveTextContent(ask);
    fireEvent.click(within(card).getByRole('button', { name: button }));
    expect(ai.answer).toHaveBeenCalledWith(consent, feature);
  });

  it('puts the cards in their order', () => {
    const ai = record(
      { on: true, captions: cc(null), voice: { on: true } },
      { askHear: true, error: true },
    );
    const view = render(<Asks ai={ai} t={t} />);
    const cards = [...view.container.querySelectorAll('.ask')].map(
      (c) => c.getAttribute('aria-labelledby') ?? c.getAttribute('role'),
    );
    expect(cards).toEqual(['ask-hear', 'ask-notes', 'ask-cc', 'status']);
  });

  it('a message and the error state together: the message with OK, then the error alone', () => {
    const ai = record({}, { message: { kind: 'limit' }, error: true });
    const view = render(<Asks ai={ai} t={t} />);
    expect(screen.getByRole('status')).toHaveTextContent(t.limit);
    fireEvent.click(screen.getByRole('button', { name: t.ok }));
    expect(ai.clearMessage).toHaveBeenCalled();
    view.rerender(<Asks ai={{ ...ai, message: null }} t={t} />);
    expect(screen.getByRole('status')).toHaveTextContent(t.error);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('a refusal without words shows the general error text with OK', () => {
    render(<Asks ai={record({}, { message: { kind: 'text', text: '' } })} t={t} />);
    expect(screen.getByRole('status')).toHaveTextContent(t.error);
    expect(screen.getByRole('button', { name: t.ok })).toBeInTheDocument();
  });
});

describe('subtitle panel', () => {
  it.each([
    ['host', true, [t.ccStart]],
    ['guest', false, []],
  ])('while subtitles are off, a %s finds %j', (_n, isHost, buttons) => {
    const ai = record();
    const done = vi.fn();
    render(<CcPanel ai={ai} t={t} isHost={isHost} done={done} />);
    const pop = screen.getByRole('dialog', { name: t.cc });
    expect(pop).toHaveTextContent(t.ccNote);
    expect(
      within(pop)
        .queryAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(buttons);
    expect(within(pop).queryByText(t.ccHostOnly) === null).toBe(isHost);
    if (isHost) {
      fireEvent.click(within(pop).getByRole('button', { name: t.ccStart }));
      expect(ai.setCaptionsOn).toHaveBeenCalledWith(true);
      expect(done).toHaveBeenCalled();
    }
  });

  it("the host's start and stop are disabled while the coordinator is busy", () => {
    const view = render(<CcPanel ai={record({}, { busy: true })} t={t} isHost done={() => {}} />);
    expect(screen.getByRole('button', { name: t.ccStart })).toBeDisabled();
    view.rerender(
      <CcPanel ai={record({ captions: cc() }, { busy: true })} t={t} isHost done={() => {}} />,
    );
    expect(screen.getByRole('button', { name: t.ccStop })).toBeDisabled();
  });

  it('while on, offers every reading language and "hide", keeping the pop-up open', () => {
    const ai = record({ captions: cc() }, { readLang: 'ar' });
    const done = vi.fn();
    render(<CcPanel ai={ai} t={t} isHost={false} done={done} />);
    const list = screen.getByRole('radiogroup', { name: t.ccReadIn });
    expect(
      within(list)
        .getAllByRole('radio')
        .map((r) => r.textContent),
    ).toEqual([...CAP_LANGS.map((c) => LANG_NAMES[c]), t.ccHide]);
    expect(within(list).getByRole('radio', { checked: true })).toHaveAttribute('lang', 'ar');
    fireEvent.click(within(list).getByRole('radio', { name: t.ccHide }));
    expect(ai.setReadLang).toHaveBeenCalledWith('off');
    expect(done).not.toHaveBeenCalled();
  });

  const consentLabel = t.capAsk;
  it.each([
    ['host', true, { captions: cc() }, true, [], true],
    ['host whose own consent is open', true, { captions: cc(null) }, true, [], true],
    ['guest who agreed', false, { captions: cc() }, false, [], false],
    ['guest who said no', false, { captions: cc('no') }, true, [consentLabel], false],
    ['guest, unanswered', false, { captions: cc(null) }, true, [consentLabel], false],
    ['listener', false, { captions: cc(), voice: { on: true } }, true, [t.voiceHear], false],
  ] as const)('while on, a %s', (_n, isHost, notes, divider, switches, stop) => {
    render(<CcPanel ai={record(notes)} t={t} isHost={isHost} done={() => {}} />);
    const pop = screen.getByRole('dialog', { name: t.cc });
    expect(pop.querySelector('hr') !== null).toBe(divider);
    expect(
      within(pop)
        .queryAllByRole('switch')
        .map((s) => s.textContent),
    ).toEqual(switches);
    expect(within(pop).queryByRole('button', { name: t.ccStop }) !== null).toBe(stop);
  });

  it('a guest that said no can still agree through the switch', () => {
    const ai = record({ captions: cc('no') });
    render(<CcPanel ai={ai} t={t} isHost={false} done={() => {}} />);
    const row = screen.getByRole('switch', { name: consentLabel });
    expect(row).toHaveAttribute('aria-checked', 'false');
    fireEvent.click(row);
    expect(ai.answer).toHaveBeenCalledWith('yes', 'captions');
  });

  it('a listener flips hearing and asks the listening question again from the hearing row', () => {
    const ai = record({ captions: cc(), voice: { on: true } }, { hearLang: 'de' });
    const done = vi.fn();
    const view = render(<CcPanel ai={ai} t={t} isHost={false} done={done} />);
    fireEvent.click(screen.getByRole('switch', { name: t.voiceHear }));
    expect(ai.setHearVoice).toHaveBeenCalledWith(false);
    expect(done).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: /Hearing in Deutsch/ }));
    expect(ai.reaskHear).toHaveBeenCalled();
    expect(done).toHaveBeenCalled();
    view.rerender(<CcPanel ai={{ ...ai, hearVoice: false }} t={t} isHost={false} done={done} />);
    expect(screen.queryByText(/Hearing in/)).toBeNull();
  });
});

describe('accessibility', () => {
  it('axe finds nothing with every card and the subtitle panel open', async () => {
    const ai = record(
      { on: true, captions: cc(null), voice: { on: true } },
      { askHear: true, message: { kind: 'limit' }, readLang: 'de' },
    );
    const view = render(
      <main>
        <Asks ai={ai} t={t} />
        <SubtitleLines
          lang="de"
          lines={[{ id: 'a', name: 'Ana', text: 'Hallo', speaking: true, at: 0 }]}
        />
        <div style={{ position: 'relative' }}>
          <CcPanel ai={ai} t={t} isHost={false} done={() => {}} />
        </div>
      </main>,
    );
    // Colours need layout, which this document has none of; the wall's colours are checked in
    // the browser.
    const result = await axe.run(view.container, {
      rules: { 'color-contrast': { enabled: false } },
    });
    expect(
      result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`),
    ).toEqual([]);
  });
});
