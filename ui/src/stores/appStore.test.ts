import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_MISSING_TEXT } from '../bridge/bridge';
import { useAppStore } from './appStore';

const manifest = { name: 'Quellary', version: '0.2.12' };
const settings = { themeMode: 'system', privacyAccepted: false };

type Answers = Record<string, () => Promise<unknown>>;

function installHost(answers: Answers) {
  const invoke = vi.fn((cmd: string) => answers[cmd]?.() ?? Promise.reject(`Command ${cmd} not found`));
  globalThis.__QUELLARY__ = { invoke, listen: vi.fn(), unlisten: vi.fn() };
  return invoke;
}

const initial = useAppStore.getState();
beforeEach(() => useAppStore.setState(initial, true));
afterEach(() => {
  delete globalThis.__QUELLARY__;
});

describe('init', () => {
  it('loads the manifest and the settings', async () => {
    const invoke = installHost({
      kit_get_manifest: async () => manifest,
      kit_get_settings: async () => settings,
    });
    await useAppStore.getState().init();
    expect(invoke.mock.calls.map(([cmd]) => cmd).sort()).toEqual(['kit_get_manifest', 'kit_get_settings']);
    expect(useAppStore.getState()).toMatchObject({ initialized: true, initError: null, manifest, settings });
  });

  it.each<{ kind: string; answers: Answers; text: string }>([
    {
      kind: 'a CommandError of kit_get_settings shows its message',
      answers: {
        kit_get_manifest: async () => manifest,
        kit_get_settings: () => Promise.reject({ code: 'E2001', message: '设置文件损坏：expected value' }),
      },
      text: '设置文件损坏：expected value',
    },
    {
      kind: 'a text rejection is shown unchanged',
      answers: { kit_get_settings: async () => settings },
      text: 'Command kit_get_manifest not found',
    },
  ])('$kind', async ({ answers, text }) => {
    installHost(answers);
    await useAppStore.getState().init();
    expect(useAppStore.getState()).toMatchObject({ initialized: true, initError: text, manifest: null });
  });

  it('names the missing host in a plain browser', async () => {
    await useAppStore.getState().init();
    expect(useAppStore.getState().initError).toBe(BRIDGE_MISSING_TEXT);
  });

  it('a failed retry keeps what was loaded; a good one clears the error', async () => {
    const answers: Answers = {
      kit_get_manifest: async () => manifest,
      kit_get_settings: async () => settings,
    };
    installHost(answers);
    await useAppStore.getState().init();

    answers.kit_get_settings = () => Promise.reject({ code: 'E2001', message: '读取设置失败：busy' });
    await useAppStore.getState().init();
    expect(useAppStore.getState()).toMatchObject({ initError: '读取设置失败：busy', manifest, settings });

    answers.kit_get_settings = async () => settings;
    await useAppStore.getState().init();
    expect(useAppStore.getState().initError).toBeNull();
  });
});
