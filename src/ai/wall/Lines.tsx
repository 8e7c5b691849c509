import type { SubtitleLine } from '../subtitles/reader.ts';
import { directionOf } from './view.ts';

/**
 * The subtitle lines over the stage. The words come from other participants and are shown as
 * text only; each line runs in its own words' direction, whatever the reading language.
 */
export function SubtitleLines({ lines, lang }: { lines: readonly SubtitleLine[]; lang: string }) {
  if (lines.length === 0) return null;
  return (
    <div className="cc-lines" lang={lang} aria-live="polite">
      {lines.map((line) => (
        <p
          key={line.id}
          className={line.speaking ? 'cc-line draft' : 'cc-line'}
          dir={directionOf(line.text)}
        >
          <bdi className="cc-name">{line.name}</bdi>
          {line.text}
        </p>
      ))}
    </div>
  );
}
