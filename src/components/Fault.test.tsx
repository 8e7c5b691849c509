// @vitest-environment jsdom
import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Fault } from './Fault.tsx';

const broken = { now: false };

/** Throws while drawing whenever `broken.now` is set; keeps a count of its own. */
function Part() {
  const [count, setCount] = useState(0);
  if (broken.now) throw new Error('bad value in the document');
  return (
    <button type="button" onClick={() => setCount(count + 1)}>
      part {count}
    </button>
  );
}

beforeEach(() => {
  broken.now = false;
  // React reports every caught fault on the console; the tests expect them.
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

function show() {
  return render(
    <div>
      <Fault message="This part couldn't be shown." retry="Try again">
        <Part />
      </Fault>
      <button type="button">beside</button>
    </div>,
  );
}

describe('Fault', () => {
  it('draws its part untouched while nothing throws', () => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'part 0' }));
    expect(screen.getByRole('button', { name: 'part 1' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('replaces a part that throws while drawing by the message, and leaves its siblings', () => {
    broken.now = true;
    show();
    expect(screen.getByRole('alert')).toHaveTextContent("This part couldn't be shown.");
    expect(screen.getByRole('button', { name: 'beside' })).toBeInTheDocument();
  });

  it('a fault after the first drawing is caught too', () => {
    const view = show();
    broken.now = true;
    view.rerender(
      <div>
        <Fault message="This part couldn't be shown." retry="Try again">
          <Part />
        </Fault>
      </div>,
    );
    expect(screen.getByRole('alert')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^part/ })).toBeNull();
  });

  it('"try again" shows the message again while the fault lasts, and a fresh part once it is gone', () => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'part 0' }));
    broken.now = true;
    fireEvent.click(screen.getByRole('button', { name: 'part 1' }));
    expect(screen.getByRole('alert')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByRole('alert')).toBeInTheDocument();

    broken.now = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.queryByRole('alert')).toBeNull();
    // Mounted afresh: the part's own state starts over rather than carrying what broke it.
    expect(screen.getByRole('button', { name: 'part 0' })).toBeInTheDocument();
  });
});
