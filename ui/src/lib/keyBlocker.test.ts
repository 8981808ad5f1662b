import { describe, expect, it } from 'vitest';
import { isBlockedBrowserKey, type KeyLike } from './keyBlocker';

const k = (key: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('isBlockedBrowserKey', () => {
  it.each([
    [k('F5'), true],
    [k('F12'), true],
    [k('BrowserBack'), true],
    [k('ArrowLeft', { altKey: true }), true],
    [k('r', { ctrlKey: true }), true],
    [k('F', { metaKey: true }), true],
    [k('=', { ctrlKey: true }), true],
    [k('I', { ctrlKey: true, shiftKey: true }), true],
    [k('c', { ctrlKey: true, shiftKey: true }), true],
    // Copy, select-all and plain typing stay with the page.
    [k('c', { ctrlKey: true }), false],
    [k('a', { ctrlKey: true }), false],
    [k('r', { ctrlKey: true, altKey: true }), false],
    [k('ArrowLeft'), false],
    [k('Enter'), false],
  ])('%o -> %s', (key, blocked) => {
    expect(isBlockedBrowserKey(key)).toBe(blocked);
  });
});
