import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppManifest, KitSettings } from '../api/types';
import { BRIDGE_MISSING_TEXT } from '../bridge/bridge';
import { useAppStore } from './appStore';

const manifest = (ai = 'byok', updater = 'builtin'): AppManifest =>
  ({
    name: 'Quellary',
    version: '0.2.12',
    tagline: '',
    capabilities: { ai: { mode: ai, slots: ['inspector'], sharedKeychain: true }, updater, compliance: { privacyModal: true } },
  }) as AppManifest;

const settings = (over: Partial<KitSettings> = {}): KitSettings => ({
  themeMode: 'light',
  lightTheme: 'light-blue',
  darkTheme: 'dark-forest',
  minimizeToTray: true,
  privacyAccepted: false,
  acceptedLegalVersion: '',
  telemetryEnabled: false,
  globalShortcut: 'Alt+Z',
  shortcutConfigured: true,
  ...over,
});

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

function installHost(answers: Answers) {
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    const h = answers[cmd];
    if (!h) throw `Command ${cmd} not found`;
    return h(args);
  });
  globalThis.__QUELLARY__ = { invoke, listen: vi.fn(), unlisten: vi.fn() };
  return invoke;
}

const kit = (m: AppManifest, st: KitSettings): Answers => ({
  kit_get_manifest: () => m,
  kit_get_settings: () => st,
  kit_set_tray_color: () => null,
  kit_get_ai_catalog: () => ({ providers: [] }),
  kit_get_ai_state: () => ({ profiles: [], slotBindings: {} }),
  kit_list_shared_ai_profiles: () => [],
  kit_sync_ai_catalog: () => ({ providers: ['synced'] }),
  kit_check_update: () => ({ hasUpdate: true, latestVersion: '0.3.0' }),
  kit_save_settings: () => null,
});

const flush = () => new Promise((r) => setTimeout(r, 0));
const initial = useAppStore.getState();
beforeEach(() => useAppStore.setState(initial, true));
afterEach(() => {
  delete globalThis.__QUELLARY__;
  vi.useRealTimers();
});

describe('init', () => {
  it.each([
    {
      kind: 'notice pending: nothing network-bound',
      m: manifest(),
      st: settings(),
      cmds: ['kit_get_ai_catalog', 'kit_get_ai_state', 'kit_get_manifest', 'kit_get_settings', 'kit_list_shared_ai_profiles', 'kit_set_tray_color'],
    },
    {
      kind: 'notice accepted: catalogue sync and update check',
      m: manifest(),
      st: settings({ privacyAccepted: true }),
      cmds: ['kit_check_update', 'kit_get_ai_catalog', 'kit_get_ai_state', 'kit_get_manifest', 'kit_get_settings', 'kit_list_shared_ai_profiles', 'kit_set_tray_color', 'kit_sync_ai_catalog'],
    },
    {
      kind: 'AI off and no updater',
      m: manifest('none', 'none'),
      st: settings({ privacyAccepted: true }),
      cmds: ['kit_get_manifest', 'kit_get_settings', 'kit_set_tray_color'],
    },
  ])('$kind', async ({ m, st, cmds }) => {
    const invoke = installHost(kit(m, st));
    await useAppStore.getState().init();
    await flush();
    expect(invoke.mock.calls.map(([c]) => c).sort()).toEqual(cmds);
    expect(useAppStore.getState()).toMatchObject({ initialized: true, initError: null, activeThemeId: 'light-blue' });
  });

  it('an unknown theme id is kept as the active id; the tray gets the first preset', async () => {
    const invoke = installHost(kit(manifest(), settings({ lightTheme: 'light-gone' })));
    await useAppStore.getState().init();
    expect(useAppStore.getState().activeThemeId).toBe('light-gone');
    expect(invoke).toHaveBeenCalledWith('kit_set_tray_color', { color: '#16a34a' });
  });

  it.each([
    { kind: 'CommandError shows its message', reject: { code: 'E2001', message: '设置文件损坏：EOF' }, text: '设置文件损坏：EOF' },
    { kind: 'a text shows unchanged', reject: 'boom', text: 'boom' },
  ])('$kind', async ({ reject, text }) => {
    installHost({ ...kit(manifest(), settings()), kit_get_settings: () => Promise.reject(reject) });
    await useAppStore.getState().init();
    expect(useAppStore.getState()).toMatchObject({ initialized: true, initError: text, settings: null });
  });

  it('names the missing host in a plain browser', async () => {
    await useAppStore.getState().init();
    expect(useAppStore.getState().initError).toBe(BRIDGE_MISSING_TEXT);
  });
});

describe('settings', () => {
  it('acceptPrivacy saves the whole settings with consent, then syncs the catalogue', async () => {
    const invoke = installHost(kit(manifest(), settings()));
    await useAppStore.getState().init();
    invoke.mockClear();
    await useAppStore.getState().acceptPrivacy();
    await flush();
    expect(invoke.mock.calls[0]).toEqual([
      'kit_save_settings',
      { settings: settings({ privacyAccepted: true, acceptedLegalVersion: '1.0', telemetryEnabled: false }) },
    ]);
    expect(invoke.mock.calls.map(([c]) => c)).toContain('kit_sync_ai_catalog');
    expect(invoke.mock.calls.map(([c]) => c)).not.toContain('kit_check_update');
    expect(useAppStore.getState().settings?.privacyAccepted).toBe(true);
  });

  it('a failed save changes nothing', async () => {
    installHost({ ...kit(manifest(), settings()), kit_save_settings: () => Promise.reject({ code: 'E2001', message: 'disk' }) });
    await useAppStore.getState().init();
    await expect(useAppStore.getState().updateSettings({ themeMode: 'dark' })).rejects.toMatchObject({ message: 'disk' });
    expect(useAppStore.getState()).toMatchObject({ activeThemeId: 'light-blue', settings: { themeMode: 'light' } });
  });
});

describe('checkUpdate and toast', () => {
  it.each([
    { kind: 'silent never toasts', opts: { silent: true }, answer: { hasUpdate: false, latestVersion: '0.2.12' }, toast: null, modal: false },
    { kind: 'default opens the dialog on an update', opts: undefined, answer: { hasUpdate: true, latestVersion: '0.3.0' }, toast: null, modal: true },
    { kind: 'default says up to date', opts: undefined, answer: { hasUpdate: false, latestVersion: '0.2.12' }, toast: '当前已是最新版本', modal: false },
    { kind: 'no dialog wanted: toast the version', opts: { openModalIfUpdate: false }, answer: { hasUpdate: true, latestVersion: '0.3.0' }, toast: '发现新版本 v0.3.0', modal: false },
  ])('$kind', async ({ opts, answer, toast, modal }) => {
    installHost({ kit_check_update: () => answer });
    await useAppStore.getState().checkUpdate(opts);
    expect(useAppStore.getState()).toMatchObject({ toast, updateModalOpen: modal, updateResult: answer });
  });

  it('a failure keeps the last result and toasts the message or a fallback', async () => {
    useAppStore.setState({ updateResult: { hasUpdate: false, latestVersion: '1' } });
    installHost({ kit_check_update: () => Promise.reject('offline') });
    await expect(useAppStore.getState().checkUpdate()).resolves.toBeNull();
    expect(useAppStore.getState()).toMatchObject({ toast: '检查更新失败，请检查网络', updateResult: { latestVersion: '1' } });
  });

  it('a second toast replaces the first and stays its full 2400 ms', () => {
    vi.useFakeTimers();
    const { showToast } = useAppStore.getState();
    showToast('一');
    vi.advanceTimersByTime(2000);
    showToast('二');
    vi.advanceTimersByTime(2000);
    expect(useAppStore.getState().toast).toBe('二');
    vi.advanceTimersByTime(400);
    expect(useAppStore.getState().toast).toBeNull();
  });
});
