// The built page against the real core under Wine, in a prefix where the demo program and its
// neighbours are installed. Runs only from real_core.sh, which makes that prefix and sets the
// variables below; the ordinary e2e run skips it.
import { existsSync, mkdirSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { RELAY, startCore } from './coreRelay';
import { openPage, serveDist } from './harness';

const env = {
  core: process.env.QY_REAL_CORE_WIN ?? '',
  cwd: process.env.QY_REAL_CORE_CWD ?? '',
  output: process.env.QY_REAL_CORE_OUTPUT ?? '',
  prefix: process.env.WINEPREFIX ?? '',
};

describe.skipIf(!env.core)('the page on the real core', () => {
  it('lists the seeded programs, uninstalls Zephyr Notes and cleans its leftovers', { timeout: 240_000 }, async () => {
    const server = await serveDist();
    const core = startCore(env.core, env.cwd);
    const session = await openPage(server.url, { manifest: {}, settings: {}, apps: [], relay: RELAY }, core.attach);
    let exitCode: number | null;
    try {
      const page = session.page;
      // Wine starts the core and each program it runs in seconds, not milliseconds.
      page.setDefaultTimeout(60_000);
      const zephyr = page.locator('[data-app-id="Hklm64:ZephyrNotes"]');
      await zephyr.waitFor();
      // A fresh prefix has no settings yet: the notice comes first.
      const accept = page.getByRole('button', { name: '同意继续' });
      if (await accept.count()) {
        await accept.click();
        await accept.waitFor({ state: 'detached' });
      }
      const names = await page.locator('[data-app-id] .app-name').allTextContents();
      expect(names.sort()).toEqual(['Acme Paint', 'Ghost App', 'Msi Thing', 'Old Tool', 'Zephyr Notes 2.4']);
      mkdirSync(env.output, { recursive: true });
      await page.screenshot({ path: join(env.output, 'real-core-list.png') });

      const drive = join(env.prefix, 'drive_c');
      const installDir = join(drive, 'Program Files', 'Zephyr Notes');
      expect(existsSync(installDir)).toBe(true);
      // Enter on the focused row is the single-program uninstall.
      await zephyr.click();
      await page.keyboard.press('Enter');
      await page.getByText('深度清理 · Zephyr Notes 2.4').waitFor();
      await page.getByText('全选 (9/10)').waitFor();
      await page.getByRole('button', { name: '清理', exact: true }).click();
      await page.getByText('已清理 9 项，释放 52.0 KB').waitFor();
      await page.getByRole('button', { name: '完成' }).click();
      await zephyr.waitFor({ state: 'detached' });

      expect(existsSync(installDir)).toBe(false);
      // Another program's files stay, and so does the cache the scan was unsure of.
      expect(existsSync(join(drive, 'Apps', 'Acme Paint', 'paint.exe'))).toBe(true);
      const local = join(drive, 'users', userInfo().username, 'AppData', 'Local');
      expect(existsSync(join(local, 'ZephyrNotes Cache', 'cache.bin'))).toBe(true);
    } finally {
      await session.close();
      await server.close();
      exitCode = await core.close();
    }
    // End of input ends the core once its answers are out.
    expect(exitCode).toBe(0);
  });
});
