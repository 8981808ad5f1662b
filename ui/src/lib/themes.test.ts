import { describe, expect, it } from 'vitest';
import { findThemePreset, isDarkThemeId, resolveThemeId } from './themes';

describe('resolveThemeId', () => {
  it.each([
    { mode: 'light', dark: true, id: 'light-blue' },
    { mode: 'dark', dark: false, id: 'dark-rose' },
    { mode: 'system', dark: true, id: 'dark-rose' },
    { mode: 'system', dark: false, id: 'light-blue' },
  ])('$mode with the system dark=$dark -> $id', ({ mode, dark, id }) => {
    expect(resolveThemeId(mode, 'light-blue', 'dark-rose', () => dark)).toBe(id);
  });

  it('an unknown id falls back to the first preset; dark ids are those with the prefix', () => {
    expect(findThemePreset('light-nope').id).toBe('light-sage');
    expect([isDarkThemeId('dark-slate'), isDarkThemeId('light-amber')]).toEqual([true, false]);
  });
});
