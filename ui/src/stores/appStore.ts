import { create } from 'zustand';
import { kitApi } from '../api/kitApi';
import type { AiProfileRecord, AiProviderCatalog, AiUserState, AppManifest, KitSettings, KitUpdateInfo } from '../api/types';
import { reasonMessage } from '../lib/clientLog';
import { applyThemePreset, resolveThemeId } from '../lib/themes';

export const TOAST_MS = 2400;
const EMPTY_AI_STATE: AiUserState = { profiles: [], slotBindings: {} };

export interface CheckUpdateOptions {
  silent?: boolean;
  openModalIfUpdate?: boolean;
}

export interface AppState {
  initialized: boolean;
  initError: string | null;
  manifest: AppManifest | null;
  settings: KitSettings | null;
  activeThemeId: string;
  aiCatalog: AiProviderCatalog | null;
  aiState: AiUserState;
  sharedImportable: AiProfileRecord[];
  updateResult: KitUpdateInfo | null;
  updateModalOpen: boolean;
  settingsOpen: boolean;
  settingsTab: string;
  toast: string | null;

  showToast: (text: string) => void;
  setSettingsOpen: (open: boolean, tab?: string) => void;
  setUpdateModalOpen: (open: boolean) => void;
  init: () => Promise<void>;
  updateSettings: (partial: Partial<KitSettings>) => Promise<void>;
  setGlobalShortcut: (text: string) => Promise<void>;
  acceptPrivacy: () => Promise<void>;
  submitFeedback: (input: Record<string, unknown>) => Promise<unknown>;
  syncAiCatalog: () => Promise<void>;
  saveAiProfile: (input: Record<string, unknown>) => Promise<void>;
  deleteAiProfile: (profileId: string) => Promise<void>;
  bindAiSlot: (slot: string, profileId: string) => Promise<void>;
  testAiProfile: (profileId: string) => Promise<unknown>;
  testAiDraft: (input: Record<string, unknown>) => Promise<unknown>;
  importSharedAi: () => Promise<void>;
  checkUpdate: (options?: CheckUpdateOptions) => Promise<KitUpdateInfo | null>;
}

/** Applies the settings' theme to the page and tints the tray; returns the resolved id. */
export function applySettingsTheme(settings: KitSettings): string {
  const id = resolveThemeId(settings.themeMode, settings.lightTheme, settings.darkTheme);
  const preset = applyThemePreset(id);
  // The tray tint is cosmetic; the page's theme stands regardless.
  Promise.resolve()
    .then(() => kitApi.setTrayColor(preset.primaryColor))
    .catch(() => undefined);
  return id;
}

const aiEnabled = (m: AppManifest | null) => !!m && m.capabilities?.ai?.mode !== 'none';
const updaterEnabled = (m: AppManifest | null) => !!m && m.capabilities?.updater !== 'none';

let toastTimer: ReturnType<typeof setTimeout> | null = null;

export const useAppStore = create<AppState>()((set, get) => ({
  initialized: false,
  initError: null,
  manifest: null,
  settings: null,
  activeThemeId: 'light-sage',
  aiCatalog: null,
  aiState: EMPTY_AI_STATE,
  sharedImportable: [],
  updateResult: null,
  updateModalOpen: false,
  settingsOpen: false,
  settingsTab: 'general',
  toast: null,

  showToast: (text) => {
    if (toastTimer) clearTimeout(toastTimer);
    set({ toast: text });
    toastTimer = setTimeout(() => {
      toastTimer = null;
      set({ toast: null });
    }, TOAST_MS);
  },

  setSettingsOpen: (open, tab) => set(tab === undefined ? { settingsOpen: open } : { settingsOpen: open, settingsTab: tab }),
  setUpdateModalOpen: (open) => set({ updateModalOpen: open }),

  init: async () => {
    try {
      const [manifest, settings] = await Promise.all([kitApi.getManifest(), kitApi.getSettings()]);
      const activeThemeId = applySettingsTheme(settings);
      let aiCatalog: AiProviderCatalog | null = null;
      let aiState = EMPTY_AI_STATE;
      let sharedImportable: AiProfileRecord[] = [];
      if (aiEnabled(manifest)) {
        [aiCatalog, aiState, sharedImportable] = await Promise.all([
          kitApi.getAiCatalog(),
          kitApi.getAiState(),
          kitApi.listSharedAiProfiles().catch(() => [] as AiProfileRecord[]),
        ]);
      }
      set({ initialized: true, initError: null, manifest, settings, activeThemeId, aiCatalog, aiState, sharedImportable });
      // Network-bound work waits for the privacy notice.
      if (settings.privacyAccepted) {
        if (aiEnabled(manifest)) {
          kitApi.syncAiCatalog().then((aiCatalog) => set({ aiCatalog }), () => undefined);
        }
        if (updaterEnabled(manifest)) {
          kitApi.checkUpdate().then((updateResult) => set({ updateResult }), () => undefined);
        }
      }
    } catch (reason) {
      // Earlier values stay, so a failed retry does not blank what was loaded.
      set({ initialized: true, initError: reasonMessage(reason) });
    }
  },

  updateSettings: async (partial) => {
    const current = get().settings;
    if (!current) return;
    const merged = { ...current, ...partial };
    await kitApi.saveSettings(merged);
    const activeThemeId = applySettingsTheme(merged);
    set({ settings: merged, activeThemeId });
  },

  setGlobalShortcut: async (text) => {
    if (!get().settings) return;
    await kitApi.setGlobalShortcut(text);
    const settings = get().settings;
    if (settings) set({ settings: { ...settings, globalShortcut: text.trim() } });
  },

  acceptPrivacy: async () => {
    await get().updateSettings({ privacyAccepted: true, acceptedLegalVersion: '1.0', telemetryEnabled: false });
    if (aiEnabled(get().manifest)) {
      kitApi.syncAiCatalog().then((aiCatalog) => set({ aiCatalog }), () => undefined);
    }
  },

  submitFeedback: (input) => kitApi.submitFeedback(input),

  syncAiCatalog: async () => {
    const aiCatalog = await kitApi.syncAiCatalog();
    set({ aiCatalog });
    get().showToast('已同步最新服务商列表');
  },

  saveAiProfile: async (input) => {
    const aiState = await kitApi.saveAiProfile(input);
    const sharedImportable = await kitApi.listSharedAiProfiles().catch(() => [] as AiProfileRecord[]);
    set({ aiState, sharedImportable });
    get().showToast('配置已保存');
  },

  deleteAiProfile: async (profileId) => {
    const aiState = await kitApi.deleteAiProfile(profileId);
    set({ aiState });
    get().showToast('已删除');
  },

  bindAiSlot: async (slot, profileId) => {
    const aiState = await kitApi.bindAiSlot(slot, profileId);
    set({ aiState });
    get().showToast('已切换');
  },

  testAiProfile: (profileId) => kitApi.testAiProfile(profileId),
  testAiDraft: (input) => kitApi.testAiDraft(input),

  importSharedAi: async () => {
    const aiState = await kitApi.importSharedAiProfiles();
    set({ aiState, sharedImportable: [] });
    get().showToast('已导入本机共享配置');
  },

  checkUpdate: async (options = {}) => {
    const silent = options.silent ?? false;
    const openModal = options.openModalIfUpdate ?? !silent;
    try {
      const result = await kitApi.checkUpdate();
      set({ updateResult: result });
      if (result.hasUpdate) {
        if (openModal) set({ updateModalOpen: true });
        else if (!silent) get().showToast(`发现新版本 v${result.latestVersion}`);
      } else if (!silent) {
        get().showToast('当前已是最新版本');
      }
      return result;
    } catch (reason) {
      if (!silent) {
        const message = (reason as { message?: unknown } | null)?.message;
        get().showToast(typeof message === 'string' ? message : '检查更新失败，请检查网络');
      }
      return null;
    }
  },
}));
