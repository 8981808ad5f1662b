import { invoke, openUrl, writeClipboardText } from '../bridge/bridge';
import type { AiProviderCatalog, AiProfileRecord, AiUserState, AppManifest, KitSettings, KitUpdateInfo } from './types';

// One method per kit command ("kit_" + the method name in snake case), each returning the
// command's promise unchanged.
export const kitApi = {
  getManifest: () => invoke<AppManifest>('kit_get_manifest', {}),
  getSettings: () => invoke<KitSettings>('kit_get_settings', {}),
  saveSettings: (settings: KitSettings) => invoke<null>('kit_save_settings', { settings }),
  setTrayColor: (color: string) => invoke<null>('kit_set_tray_color', { color }),
  setGlobalShortcut: (shortcutStr: string) => invoke<null>('kit_set_global_shortcut', { shortcutStr }),
  getAutostart: () => invoke<boolean>('kit_get_autostart', {}),
  setAutostart: (enabled: boolean) => invoke<boolean>('kit_set_autostart', { enabled }),
  getAiCatalog: () => invoke<AiProviderCatalog>('kit_get_ai_catalog', {}),
  syncAiCatalog: () => invoke<AiProviderCatalog>('kit_sync_ai_catalog', {}),
  getAiState: () => invoke<AiUserState>('kit_get_ai_state', {}),
  saveAiProfile: (input: Record<string, unknown>) => invoke<AiUserState>('kit_save_ai_profile', { input }),
  deleteAiProfile: (profileId: string) => invoke<AiUserState>('kit_delete_ai_profile', { profileId }),
  bindAiSlot: (slot: string, profileId: string) => invoke<AiUserState>('kit_bind_ai_slot', { slot, profileId }),
  testAiProfile: (profileId: string) => invoke<unknown>('kit_test_ai_profile', { profileId }),
  testAiDraft: (input: Record<string, unknown>) => invoke<unknown>('kit_test_ai_draft', { input }),
  listSharedAiProfiles: () => invoke<AiProfileRecord[]>('kit_list_shared_ai_profiles', {}),
  importSharedAiProfiles: () => invoke<AiUserState>('kit_import_shared_ai_profiles', {}),
  checkUpdate: () => invoke<KitUpdateInfo>('kit_check_update', {}),
  installUpdate: () => invoke<unknown>('kit_install_update', {}),
  getDiagnosticLogs: (clientLogs: string) => invoke<string>('kit_get_diagnostic_logs', { clientLogs }),
  submitFeedback: (input: Record<string, unknown>) => invoke<unknown>('kit_submit_feedback', { input }),
  searchInDefaultBrowser: (query: string) => invoke<null>('kit_search_in_default_browser', { query }),
  /** Web addresses leave the page only here, through the host's opener. */
  openExternal: (url: string) => openUrl(url),
  copyText: (text: string) => writeClipboardText(text),
};
