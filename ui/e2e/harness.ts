// Serves the built page from 127.0.0.1 and drives Debian's Chromium through playwright-core.
// The browser is never downloaded: the system one is used, with networking features off.
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { installMockHost, type MockConfig, type RecordedCall } from './mockHost';

export const DIST = fileURLToPath(new URL('../dist', import.meta.url));
export const OUTPUT = fileURLToPath(new URL('../e2e-output', import.meta.url));

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
};

export async function serveDist(): Promise<{ url: string; close: () => Promise<void> }> {
  statSync(join(DIST, 'index.html')); // a clear failure when the page was not built
  const server: Server = createServer((req, res) => {
    const path = normalize(decodeURIComponent((req.url ?? '/').split('?')[0]!)).replace(/^(\.\.[/\\])+/, '');
    let file = join(DIST, path === '/' ? 'index.html' : path);
    if (!file.startsWith(DIST)) file = join(DIST, 'index.html');
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(() => ok())) };
}

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Session {
  page: Page;
  calls: () => Promise<RecordedCall[]>;
  commands: () => Promise<string[]>;
  close: () => Promise<void>;
}

/**
 * A fresh browser profile with the mock host installed, on the page at `url`. `prepare`
 * runs before the page loads (e.g. to expose a relay function the mock host calls).
 */
export async function openPage(url: string, config: MockConfig, prepare?: (page: Page) => Promise<void>): Promise<Session> {
  const profile = mkdtempSync(join(tmpdir(), 'qy-e2e-'));
  const context: BrowserContext = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 960, height: 640 },
    locale: 'zh-CN',
  });
  const page = context.pages()[0] ?? (await context.newPage());
  // A missing element fails with its name long before the test's own time-out.
  page.setDefaultTimeout(8000);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await prepare?.(page);
  await page.addInitScript(installMockHost, config);
  await page.goto(url);
  const calls = () => page.evaluate(() => (window as unknown as { __calls: RecordedCall[] }).__calls);
  return {
    page,
    calls,
    commands: async () => (await calls()).map((c) => c.cmd),
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
      if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    },
  };
}

export const manifest = {
  appId: 'quellary',
  name: 'Quellary',
  tagline: '',
  version: '0.2.12',
  identifier: 'com.orvel.quellary',
  capabilities: {
    ai: { mode: 'byok', slots: ['inspector'], sharedKeychain: true },
    updater: 'builtin',
    telemetry: { crashReport: false, anonymousDau: false, requireConsent: false },
    compliance: { privacyModal: true },
  },
  infra: { hubUrl: '', cosBaseUrl: '', aiProvidersUrl: '', aiProvidersFallbackUrl: '', docsUrl: '' },
};

export function settings(over: Record<string, unknown> = {}) {
  return {
    themeMode: 'light',
    lightTheme: 'light-sage',
    darkTheme: 'dark-forest',
    minimizeToTray: true,
    privacyAccepted: true,
    acceptedLegalVersion: '1.0',
    telemetryEnabled: false,
    globalShortcut: 'Alt+Z',
    shortcutConfigured: true,
    ...over,
  };
}

export function app(id: string, name: string, over: Record<string, unknown> = {}) {
  return {
    id,
    name,
    version: '1.0.0',
    publisher: '',
    installDate: '2024-01-01',
    lastUsedDate: '',
    lastUsedTimestamp: null,
    launchCount: 0,
    usageSource: null,
    sizeBytes: 0,
    installLocation: `C:\\Program Files\\${name}`,
    uninstallString: `C:\\Program Files\\${name}\\uninstall.exe`,
    quietUninstallString: null,
    displayIcon: null,
    urlInfoAbout: null,
    sourceHint: null,
    registryKeyPath: `HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${id}`,
    registryRoot: 'hklm64',
    kind: 'desktop',
    isSystemComponent: false,
    isWindowsInstaller: false,
    ...over,
  };
}

const MB = 1024 * 1024;

/** A seeded machine: a dozen programs from a few makers, one of them a store app. */
export const seededApps = [
  app('vscode', 'Visual Studio Code', { publisher: 'Microsoft Corporation', version: '1.95.3', sizeBytes: 380 * MB, installDate: '2024-11-02' }),
  app('edge', 'Microsoft Edge', { publisher: 'Microsoft Corporation', version: '131.0.2903', sizeBytes: 620 * MB, installDate: '2024-10-20' }),
  app('teams', 'Microsoft Teams', { publisher: 'Microsoft Corp.', version: '24295.605', sizeBytes: 210 * MB, installDate: '2024-06-11' }),
  app('firefox', 'Mozilla Firefox', { publisher: 'Mozilla', version: '133.0', sizeBytes: 250 * MB, installDate: '2024-12-01' }),
  app('thunderbird', 'Mozilla Thunderbird', { publisher: 'Mozilla Corporation', version: '128.5', sizeBytes: 190 * MB, installDate: '2023-08-19', registryRoot: 'hklm32' }),
  app('7zip', '7-Zip 24.08 (x64)', { publisher: 'Igor Pavlov', version: '24.08', sizeBytes: 6 * MB, installDate: '2024-09-01' }),
  app('wps', 'WPS Office', { publisher: '北京金山办公软件股份有限公司', version: '12.1.0', sizeBytes: 1200 * MB, installDate: '2024-03-15' }),
  app('wechat', '微信', { publisher: '腾讯科技(深圳)有限公司', version: '3.9.12', sizeBytes: 540 * MB, installDate: '2024-07-30' }),
  app('vlc', 'VLC media player', { publisher: 'VideoLAN', version: '3.0.21', sizeBytes: 160 * MB, installDate: '2022-05-04' }),
  app('notepadpp', 'Notepad++ (64-bit x64)', { publisher: 'Notepad++ Team', version: '8.7.1', sizeBytes: 15 * MB, installDate: '2024-10-02' }),
  app('runtime', 'Microsoft Visual C++ 2015-2022 Redistributable', { publisher: 'Microsoft Corporation', version: '14.40', sizeBytes: 0, installDate: '', installLocation: null }),
  app('calc', 'Windows Calculator', { publisher: 'Microsoft Corporation', kind: 'store', registryRoot: 'appx', version: '11.2409' }),
];
