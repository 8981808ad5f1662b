// The eight theme presets and how the settings choose one. The page's own colours come from
// the stylesheet's rule for the id; these colours tint the tray icon and fill the swatches.

export interface ThemePreset {
  id: string;
  name: string;
  mode: 'light' | 'dark';
  primaryColor: string;
  bgColor: string;
}

export const themePresets: readonly ThemePreset[] = [
  { id: 'light-sage', name: '森林绿', mode: 'light', primaryColor: '#16a34a', bgColor: '#f0f5f2' },
  { id: 'light-blue', name: '天蓝', mode: 'light', primaryColor: '#3b82f6', bgColor: '#f4f5f8' },
  { id: 'light-amber', name: '暖橙', mode: 'light', primaryColor: '#f97316', bgColor: '#f7f3ed' },
  { id: 'light-rose', name: '玫瑰', mode: 'light', primaryColor: '#e11d48', bgColor: '#f8f3f5' },
  { id: 'dark-forest', name: '墨绿', mode: 'dark', primaryColor: '#2dba79', bgColor: '#080f0c' },
  { id: 'dark-slate', name: '深空蓝', mode: 'dark', primaryColor: '#6b9ef0', bgColor: '#0c1423' },
  { id: 'dark-amber', name: '暗琥珀', mode: 'dark', primaryColor: '#fb923c', bgColor: '#110a03' },
  { id: 'dark-rose', name: '暗玫瑰', mode: 'dark', primaryColor: '#fb7185', bgColor: '#0f080c' },
];

export const lightPresets = themePresets.filter((p) => p.mode === 'light');
export const darkPresets = themePresets.filter((p) => p.mode === 'dark');

export function isDarkThemeId(id: string): boolean {
  return id.startsWith('dark-');
}

function systemPrefersDark(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-color-scheme: dark)').matches;
}

export function resolveThemeId(
  themeMode: string,
  lightTheme: string,
  darkTheme: string,
  prefersDark: () => boolean = systemPrefersDark,
): string {
  if (themeMode === 'light') return lightTheme;
  if (themeMode === 'dark') return darkTheme;
  return prefersDark() ? darkTheme : lightTheme;
}

export function findThemePreset(id: string): ThemePreset {
  return themePresets.find((p) => p.id === id) ?? themePresets[0]!;
}

export function applyThemePreset(id: string): ThemePreset {
  const preset = findThemePreset(id);
  if (typeof document !== 'undefined') {
    const el = document.documentElement;
    el.setAttribute('data-theme', preset.id);
    el.classList.toggle('dark', preset.mode === 'dark');
  }
  return preset;
}
