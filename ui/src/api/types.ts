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
