import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { showWindowAtStart } from './startup';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  delete globalThis.__QUELLARY__;
});

describe('showWindowAtStart', () => {
  it('shows at once, again at 500 ms and at 3 s, and never after', async () => {
    const show = vi.fn(async () => null);
    showWindowAtStart(show);
    const countsAt: [number, number][] = [];
    for (const [advance, at] of [[0, 0], [499, 499], [1, 500], [2499, 2999], [1, 3000], [60_000, 63_000]] as const) {
      await vi.advanceTimersByTimeAsync(advance);
      countsAt.push([at, show.mock.calls.length]);
    }
    expect(countsAt).toEqual([[0, 1], [499, 1], [500, 2], [2999, 2], [3000, 3], [63_000, 3]]);
  });

  it.each([
    { kind: 'rejects', show: () => Promise.reject({ code: 'E5000', message: 'no window' }) },
    {
      kind: 'throws',
      show: () => {
        throw new Error('no window');
      },
    },
  ])('keeps trying when a show $kind, without an unhandled rejection', async ({ show }) => {
    const spy = vi.fn(show);
    showWindowAtStart(spy);
    await vi.advanceTimersByTimeAsync(3000);
    expect(spy).toHaveBeenCalledTimes(3);
  });

  it('sends plugin:window|show through the host by default, and is quiet without a host', async () => {
    showWindowAtStart();
    await vi.advanceTimersByTimeAsync(0);

    const invoke = vi.fn(async () => null);
    globalThis.__QUELLARY__ = { invoke, listen: vi.fn(), unlisten: vi.fn() };
    await vi.advanceTimersByTimeAsync(3000);
    expect(invoke.mock.calls).toEqual([
      ['plugin:window|show', { label: 'main' }],
      ['plugin:window|show', { label: 'main' }],
    ]);
  });
});
