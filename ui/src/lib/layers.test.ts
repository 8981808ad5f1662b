import { describe, expect, it, vi } from 'vitest';
import { createRequestGate } from './requestToken';
import { listKeysAllowed, pushLayer, topLayer } from './layers';

describe('layer stack', () => {
  it('blocks the list keys while any layer is open; the top one gets Escape', () => {
    const target = { target: null };
    expect(listKeysAllowed(target)).toBe(true);
    const lower = { onEscape: vi.fn() };
    const upper = { onEscape: vi.fn() };
    const popLower = pushLayer(lower);
    const popUpper = pushLayer(upper);
    expect(listKeysAllowed(target)).toBe(false);
    expect(topLayer()).toBe(upper);
    popUpper();
    expect(topLayer()).toBe(lower);
    popLower();
    expect(listKeysAllowed(target)).toBe(true);
  });

  it('blocks a key whose target sits inside a dialog or menu', () => {
    const inside = { closest: (s: string) => (s.includes('[role="dialog"]') ? {} : null) };
    expect(listKeysAllowed({ target: inside as unknown as EventTarget })).toBe(false);
    const outside = { closest: () => null };
    expect(listKeysAllowed({ target: outside as unknown as EventTarget })).toBe(true);
  });
});

describe('request gate', () => {
  it('only the latest token is current; invalidate drops them all', () => {
    const gate = createRequestGate();
    const first = gate.begin();
    const second = gate.begin();
    expect([gate.isCurrent(first), gate.isCurrent(second), gate.current()]).toEqual([false, true, second]);
    gate.invalidate();
    expect(gate.isCurrent(second)).toBe(false);
  });
});
