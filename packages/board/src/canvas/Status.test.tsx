// @vitest-environment jsdom
import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Link } from '../connection.ts';
import { EN_LABELS } from '../labels.ts';
import { LinkStatus } from './Status.tsx';
import { BOARD_UI } from './theme.ts';

describe('LinkStatus', () => {
  it.each<[Link, string, string]>([
    ['live', '', 'Live'],
    ['offline', 'Offline – keeps your drawing', 'Offline – keeps your drawing'],
    ['connecting', 'Connecting…', 'Connecting…'],
  ])('while %s shows "%s"', (link, text, title) => {
    render(<LinkStatus ui={BOARD_UI.dark} labels={EN_LABELS} link={link} />);
    const status = screen.getByRole('status');
    expect(status.textContent).toBe(text);
    expect(status).toHaveAttribute('title', title);
  });
});
