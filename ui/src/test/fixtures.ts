import type { InstalledApp, LeftoverItem } from '../api/types';

/** A small desktop app record; tests override what they look at. */
export function app(id: string, over: Partial<InstalledApp> = {}): InstalledApp {
  return {
    id,
    name: id,
    version: '1.0',
    publisher: '',
    installDate: '',
    lastUsedDate: '',
    lastUsedTimestamp: null,
    sizeBytes: 0,
    installLocation: null,
    registryKeyPath: `HKEY_LOCAL_MACHINE\\Software\\Uninstall\\${id}`,
    registryRoot: 'hklm64',
    kind: 'desktop',
    isSystemComponent: false,
    isWindowsInstaller: false,
    ...over,
  };
}

export function item(id: string, over: Partial<LeftoverItem> = {}): LeftoverItem {
  return {
    id,
    kind: 'directory',
    path: `C:\\Leftover\\${id}`,
    valueName: null,
    sizeBytes: 100,
    confidence: 'high',
    reason: '安装目录',
    selected: true,
    ...over,
  };
}
