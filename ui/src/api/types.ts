// Records the core sends; only the fields the page reads are typed.

export interface AiCapability {
  mode: string;
  slots: string[];
  sharedKeychain: boolean;
}

export interface AppManifest {
  appId: string;
  name: string;
  tagline: string;
  version: string;
  identifier: string;
  capabilities: {
    ai: AiCapability;
    updater: string;
    telemetry: { crashReport: boolean; anonymousDau: boolean; requireConsent: boolean };
    compliance: { privacyModal: boolean };
  };
  infra: {
    hubUrl: string;
    cosBaseUrl: string;
    aiProvidersUrl: string;
    aiProvidersFallbackUrl: string;
    docsUrl: string;
  };
}

export interface KitSettings {
  themeMode: 'light' | 'dark' | 'system';
  lightTheme: string;
  darkTheme: string;
  minimizeToTray: boolean;
  privacyAccepted: boolean;
  acceptedLegalVersion: string;
  telemetryEnabled: boolean;
  globalShortcut: string;
  shortcutConfigured: boolean;
}

/** The last self-update check; the page reads `hasUpdate` and `latestVersion` here. */
export interface KitUpdateInfo {
  hasUpdate: boolean;
  latestVersion: string;
  [key: string]: unknown;
}

// AI records are shaped by the AI issue; the shell only carries them.
export type AiProviderCatalog = Record<string, unknown>;
export type AiProfileRecord = Record<string, unknown>;
export interface AiUserState {
  profiles: AiProfileRecord[];
  slotBindings: Record<string, string>;
}

export interface InstalledApp {
  id: string;
  name: string;
  version: string;
  publisher: string;
  installDate: string;
  lastUsedDate?: string;
  lastUsedTimestamp?: number | null;
  launchCount?: number;
  usageSource?: string | null;
  sizeBytes: number;
  installLocation?: string | null;
  uninstallString?: string | null;
  quietUninstallString?: string | null;
  displayIcon?: string | null;
  urlInfoAbout?: string | null;
  sourceHint?: string | null;
  registryKeyPath: string;
  registryRoot: 'hklm64' | 'hklm32' | 'hkcu' | 'appx';
  kind: 'desktop' | 'store';
  isSystemComponent: boolean;
  isWindowsInstaller: boolean;
}

export interface SystemStatus {
  isAdmin: boolean;
  backupRoot: string;
}

export interface UninstallResult {
  appId: string;
  exitCode: number | null;
  stillRegistered: boolean;
  durationMs: number;
}

export type LeftoverKind = 'directory' | 'file' | 'registryKey' | 'registryValue' | 'shortcut';

export interface LeftoverItem {
  id: string;
  kind: LeftoverKind;
  path: string;
  valueName: string | null;
  sizeBytes: number;
  confidence: 'high' | 'medium';
  reason: string;
  selected: boolean;
}

export interface LeftoverScanResult {
  appId: string;
  appName: string;
  items: LeftoverItem[];
  totalSizeBytes: number;
  scanMs: number;
}

export interface CleanResult {
  removedCount: number;
  scheduledRebootCount: number;
  freedBytes: number;
  backupDir: string | null;
  failed: { path: string; reason: string }[];
}

export interface LockingProcess {
  pid: number;
  name: string;
  serviceName?: string | null;
}

export interface AppIconRequest {
  id: string;
  name: string;
  displayIcon: string | null;
  installLocation: string | null;
  uninstallString: string | null;
}

export interface AppSizeRequest {
  id: string;
  installLocation: string;
}

export interface IdleAlertConfig {
  enabled: boolean;
  minDays: number;
  minSizeMb: number;
}

// Records of later issues' commands, carried unread by the wrapper.
export type BrokenEntry = { app: InstalledApp; reason: string; selected: boolean };
export type IdleAnalysis = { suggestions: unknown[]; usedAdminSources: boolean; [key: string]: unknown };
export type AiInspectionResult = Record<string, unknown>;
export type AppUpdateCheckResult = Record<string, unknown>;
export type UpgradeAppResult = Record<string, unknown>;
