import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { app, manifest, openPage, OUTPUT, seededApps, serveDist, settings, type Session } from './harness';
import type { MockConfig } from './mockHost';

let server: Awaited<ReturnType<typeof serveDist>>;
let session: Session | null = null;

beforeAll(async () => {
  server = await serveDist();
});
afterAll(async () => {
  await server?.close();
});
afterEach(async () => {
  await session?.close();
  session = null;
});

async function open(over: Partial<MockConfig> = {}): Promise<Page> {
  session = await openPage(server.url, { manifest, settings: settings(), apps: seededApps, isAdmin: true, ...over });
  return session.page;
}

const row = (page: Page, id: string) => page.locator(`[data-app-id="${id}"]`);
const rowIds = (page: Page) => page.locator('[data-app-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-app-id')));
const count = async (cmd: string) => (await session!.commands()).filter((c) => c === cmd).length;
const callsOf = async (cmd: string) => (await session!.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const toast = (page: Page) => page.locator('[data-toast]');

describe('start-up and the privacy notice', () => {
  it('without consent: only local commands run, the list loads behind the notice', async () => {
    const page = await open({ settings: settings({ privacyAccepted: false, acceptedLegalVersion: '' }) });
    await expect.poll(() => row(page, 'vscode').count()).toBe(1);
    await page.getByRole('button', { name: '同意继续' }).waitFor();
    await page.waitForTimeout(3500);
    const kit = new Set((await session!.commands()).filter((c) => !c.startsWith('qy_') && !c.startsWith('plugin:')));
    expect([...kit].sort()).toEqual([
      'kit_get_ai_catalog',
      'kit_get_ai_state',
      'kit_get_manifest',
      'kit_get_settings',
      'kit_list_shared_ai_profiles',
      'kit_set_tray_color',
    ]);
    expect(await count('plugin:window|show')).toBe(3);

    // Keys on the notice's accept button never reach the list: Delete does nothing, Enter
    // accepts and does not uninstall the focused program behind it.
    await page.getByRole('button', { name: '同意继续' }).focus();
    await page.keyboard.press('Delete');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: '同意继续' }).waitFor({ state: 'detached' });
    expect(await count('qy_uninstall_app')).toBe(0);
    expect(await count('qy_scan_leftovers')).toBe(0);
    expect((await callsOf('kit_save_settings'))[0]).toEqual({
      settings: settings({ privacyAccepted: true, acceptedLegalVersion: '1.0', telemetryEnabled: false }),
    });
    await expect.poll(() => count('kit_sync_ai_catalog')).toBe(1);
    await expect.poll(() => count('kit_check_update'), { timeout: 6000 }).toBe(1);
  });

  it('the notice ignores Escape and its policy view goes back; Exit ends the process without saving', async () => {
    const page = await open({ settings: settings({ privacyAccepted: false }) });
    await page.getByText('阅读完整《隐私政策》').click();
    await page.getByText('本地优先原则').waitFor();
    await page.keyboard.press('Escape');
    await page.getByText('隐私政策', { exact: true }).waitFor();
    await page.getByRole('button', { name: '返回' }).first().click();
    await page.getByRole('button', { name: '退出' }).click();
    expect(await callsOf('plugin:process|exit')).toEqual([{ code: 0 }]);
    expect(await count('kit_save_settings')).toBe(0);
  });

  it('with consent: the update check runs from init and again 3 s later', async () => {
    const page = await open();
    await row(page, 'vscode').waitFor();
    expect(await page.getByRole('button', { name: '同意继续' }).count()).toBe(0);
    await expect.poll(() => count('kit_check_update')).toBe(1);
    await expect.poll(() => count('kit_check_update'), { timeout: 6000 }).toBe(2);
    expect(await count('kit_sync_ai_catalog')).toBe(1);
  });
});

describe('the list', () => {
  it('searches, sorts and groups by publisher', async () => {
    const page = await open();
    await row(page, 'vscode').waitFor();
    // Default sort: install date, newest first; store apps stay on their tab.
    expect((await rowIds(page)).slice(0, 3)).toEqual(['firefox', 'vscode', 'edge']);
    expect(await rowIds(page)).not.toContain('calc');

    await page.getByRole('button', { name: '大小' }).click();
    expect((await rowIds(page)).slice(0, 2)).toEqual(['wps', 'edge']);
    await page.getByRole('button', { name: '程序名称' }).click();
    expect((await rowIds(page))[0]).toBe('7zip');

    await page.getByPlaceholder('搜索程序 (Ctrl+F)').fill('MOZILLA');
    expect(await rowIds(page)).toEqual(['firefox', 'thunderbird']);
    await expect.poll(() => page.getByText('共 2 项').count()).toBe(1);
    await page.getByPlaceholder('搜索程序 (Ctrl+F)').fill('nothing-like-this');
    await page.getByText('无匹配程序').waitFor();
    await page.getByPlaceholder('搜索程序 (Ctrl+F)').fill('');

    await page.getByRole('button', { name: '厂商分组' }).click();
    const groups = await page.locator('[data-group-key]').evaluateAll((els) => els.map((e) => e.getAttribute('data-group-key')));
    expect(groups.slice(0, 2)).toEqual(['microsoft', 'mozilla']);
    expect(await rowIds(page)).toEqual([]);
    await page.getByRole('button', { name: '全部展开' }).click();
    expect(await rowIds(page)).toContain('teams');
    await page.getByRole('button', { name: '全部折叠' }).waitFor();
  });

  it('selects with Ctrl and Shift, keeps Ctrl+F and F5 working, and Escape closes only the top layer', async () => {
    const page = await open();
    await row(page, 'vscode').waitFor();
    await row(page, 'firefox').click();
    await row(page, 'edge').click({ modifiers: ['Shift'] });
    await page.getByText('已选 3 项').waitFor();
    await row(page, 'vlc').click({ modifiers: ['Control'] });
    await page.getByText('已选 4 项').waitFor();

    await page.keyboard.press('Control+f');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('搜索程序 (Ctrl+F)');
    const listings = await count('qy_list_apps');
    await page.keyboard.press('F5');
    await expect.poll(() => count('qy_list_apps')).toBe(listings + 1);

    // The tools menu is on top: Escape closes it and leaves the selection alone.
    await page.getByTitle('全局工具').click();
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await page.getByText('已选 4 项').waitFor();
    await page.locator('body').click({ position: { x: 5, y: 300 } });
    await page.keyboard.press('Escape');
    await page.getByText('共 11 项', { exact: false }).waitFor();
  });

  it('keyboard: arrows move the focus, Enter and Delete do nothing while a menu is open', async () => {
    const page = await open();
    await row(page, 'vscode').waitFor();
    await row(page, 'firefox').click();
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => row(page, 'vscode').getAttribute('aria-selected')).toBe('true');

    await page.getByTitle('全局工具').click();
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Delete');
    await page.waitForTimeout(200);
    expect(await count('qy_uninstall_app')).toBe(0);
    expect(await count('qy_scan_leftovers')).toBe(0);
  });

  it('shows every registry text as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    const page = await open({
      apps: [app('evil', evil, { publisher: '<b>bold</b>', version: '<script>window.__pwned=2</script>' })],
      leftovers: { evil: [{ id: 'fs:x', kind: 'directory', path: '<img src=y onerror="window.__pwned=3">', valueName: null, sizeBytes: 1, confidence: 'high', reason: '<i>r</i>', selected: true }] },
    });
    await row(page, 'evil').waitFor();
    expect(await row(page, 'evil').locator('.app-name').textContent()).toBe(evil);
    await page.getByRole('button', { name: '厂商分组' }).click();
    await page.getByText('<b>bold</b>').waitFor();
    await page.getByRole('button', { name: '平铺列表' }).click();
    await row(page, 'evil').click();
    await page.keyboard.press('Delete');
    await page.getByText('<img src=y onerror="window.__pwned=3">').waitFor();
    expect(await page.locator('img[src="x"], img[src="y"], b, i').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });
});

describe('uninstall and leftovers', () => {
  const lockedPath = 'C:\\Users\\me\\AppData\\Roaming\\Firefox\\lock.db';
  const items = [
    { id: 'fs:dir', kind: 'directory', path: 'C:\\Program Files\\Mozilla Firefox', valueName: null, sizeBytes: 52428800, confidence: 'high', reason: '安装目录', selected: true },
    { id: 'fs:lock', kind: 'file', path: lockedPath, valueName: null, sizeBytes: 4096, confidence: 'high', reason: '用户数据', selected: true },
    { id: 'regval:run', kind: 'registryValue', path: 'HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run', valueName: 'Firefox', sizeBytes: 0, confidence: 'medium', reason: '开机启动项', selected: false },
  ];

  it('Enter uninstalls the focused app; the scan is chosen from, cleaned, and a locked item is retried', async () => {
    const page = await open({
      leftovers: { firefox: items },
      locking: [{ pid: 4242, name: 'firefox.exe' }],
      cleanResults: [
        { removedCount: 1, scheduledRebootCount: 0, freedBytes: 52428800, backupDir: 'C:\\Backups\\x', failed: [{ path: lockedPath, reason: '文件被占用或权限不足（os error 32）' }] },
        { removedCount: 1, scheduledRebootCount: 0, freedBytes: 4096, backupDir: null, failed: [] },
      ],
    });
    await row(page, 'firefox').click();
    await page.keyboard.press('Enter');
    await page.getByText('深度清理 · Mozilla Firefox').waitFor();
    expect(await callsOf('qy_uninstall_app')).toEqual([{ app: expect.objectContaining({ id: 'firefox' }), quiet: false }]);
    await page.getByText('HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run → Firefox').waitFor();
    await page.getByText('全选 (2/3)').waitFor();

    // Enter inside the dialog does not start another uninstall.
    await page.keyboard.press('Enter');
    await page.locator('[data-item-id="regval:run"]').click();
    await page.getByText('全选 (3/3)').waitFor();
    await page.getByLabel('移入回收站').uncheck();
    await page.getByLabel('占用时重启删').uncheck();
    await page.getByRole('button', { name: '清理', exact: true }).click();

    await page.getByText('以下 1 项未能删除').waitFor();
    await page.getByText('firefox.exe (PID 4242)').waitFor();
    await expect.poll(() => toast(page).textContent()).toBe('已清理 1 项，1 项失败');
    const [clean] = await callsOf('qy_clean_leftovers');
    expect(clean).toMatchObject({ appName: 'Mozilla Firefox', permanent: true, scheduleRebootOnLock: false });
    expect((clean!.items as { selected: boolean }[]).map((i) => i.selected)).toEqual([true, true, true]);
    expect(await callsOf('qy_find_locking_processes')).toEqual([{ paths: [lockedPath] }]);

    await page.getByRole('button', { name: '强杀重试' }).click();
    await expect.poll(() => toast(page).textContent()).toBe('已结束占用并清理 1 项');
    expect(await callsOf('qy_kill_processes')).toEqual([{ pids: [4242] }]);
    expect(await count('qy_clean_leftovers')).toBe(2);
    expect(await count('qy_uninstall_app')).toBe(1);
    await page.getByRole('button', { name: '完成' }).click();
    await page.getByText('深度清理 · Mozilla Firefox').waitFor({ state: 'detached' });
    expect(await row(page, 'firefox').count()).toBe(0);
  });

  it('a confirmed batch with a restore point, then the merged leftover scan', async () => {
    const page = await open({ leftovers: { vlc: items.slice(0, 1), '7zip': items.slice(0, 2) }, cancelIds: ['edge'], uninstallMs: 50 });
    await row(page, 'vscode').waitFor();
    await page.getByRole('button', { name: '多选' }).click();
    // The first program holds the focus from the start; untick it, then tick three.
    for (const id of ['vscode', 'vlc', '7zip', 'edge']) await row(page, id).click();
    await page.getByText('已选 3 项').waitFor();
    await page.getByRole('button', { name: '批量卸载' }).click();
    await page.getByText('批量卸载 · 3 个程序').waitFor();
    await page.getByText('已卸载程序无法一键撤销，请核对清单，可点右侧 × 移出误选项').waitFor();

    await page.getByLabel('建还原点').check();
    await page.getByRole('button', { name: '开始' }).click();
    await page.getByRole('button', { name: '确认卸载' }).click();
    await expect.poll(() => toast(page).textContent()).toBe('批量卸载完成 2 项');
    expect(await callsOf('qy_create_restore_point')).toEqual([{ description: 'Quellary 批量卸载 (3项)' }]);
    expect((await callsOf('qy_uninstall_app')).map((a) => (a.app as { id: string }).id)).toEqual(['edge', '7zip', 'vlc']); // visible order: newest install first
    expect(await page.locator('[data-queue-id="edge"]').getAttribute('data-status')).toBe('skipped');
    await page.getByText('已取消或未完成').waitFor();

    await page.getByRole('button', { name: '扫残留' }).click();
    await page.getByText('深度清理 · 2 个程序').waitFor();
    expect(await page.locator('[data-item-id]').count()).toBe(2);
    expect((await callsOf('qy_scan_leftovers')).map((a) => (a.app as { id: string }).id)).toEqual(['7zip', 'vlc']);
  });

  it('a restore point needs elevation', async () => {
    const page = await open({ isAdmin: false });
    await row(page, 'vscode').waitFor();
    await page.getByRole('button', { name: '多选' }).click();
    await row(page, '7zip').click();
    await page.getByText('已选 2 项').waitFor();
    await page.getByRole('button', { name: '批量卸载' }).click();
    await page.getByLabel('建还原点').click();
    await expect.poll(() => toast(page).textContent()).toBe('创建系统还原点需管理员权限，请先提权');
    expect(await page.getByLabel('建还原点').isChecked()).toBe(false);
    // Two apps without quiet mode start at the first press.
    await page.getByRole('button', { name: '开始' }).click();
    await expect.poll(() => count('qy_uninstall_app')).toBe(2);
    expect(await count('qy_create_restore_point')).toBe(0);
  });
});

describe('themes', () => {
  it('the title bar switches dark and light, and the popover picks a preset', async () => {
    const page = await open();
    await row(page, 'vscode').waitFor();
    const theme = () => page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.classList.contains('dark')]);
    expect(await theme()).toEqual(['light-sage', false]);

    await page.getByTitle('切暗色（右键选配色）').click();
    await expect.poll(theme).toEqual(['dark-forest', true]);
    expect((await callsOf('kit_save_settings')).at(-1)).toMatchObject({ settings: { themeMode: 'dark' } });

    await page.getByTitle('切亮色（右键选配色）').click({ button: 'right' });
    await page.getByText('快速切换主题').waitFor();
    await page.getByTitle('天蓝').click();
    await expect.poll(theme).toEqual(['light-blue', false]);
    expect((await callsOf('kit_save_settings')).at(-1)).toMatchObject({ settings: { themeMode: 'light', lightTheme: 'light-blue' } });
    expect((await callsOf('kit_set_tray_color')).at(-1)).toEqual({ color: '#3b82f6' });
  });
});

describe('screenshot', () => {
  it('saves the seeded workspace', async () => {
    const page = await open({
      icons: {},
      settings: settings(),
    });
    await row(page, 'vscode').waitFor();
    await row(page, 'wps').click();
    await row(page, 'edge').click({ modifiers: ['Control'] });
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'workspace.png') });
    await page.getByRole('button', { name: '厂商分组' }).click();
    await page.getByRole('button', { name: '全部展开' }).click();
    await page.getByTitle('切暗色（右键选配色）').click();
    await page.waitForTimeout(100);
    await page.screenshot({ path: join(OUTPUT, 'workspace-grouped-dark.png') });
  });

  it('saves the privacy notice and a leftovers dialog', async () => {
    const page = await open({
      settings: settings({ privacyAccepted: false }),
      leftovers: {
        vscode: [
          { id: 'fs:a', kind: 'directory', path: 'C:\\Users\\me\\AppData\\Roaming\\Code', valueName: null, sizeBytes: 310 * 1024 * 1024, confidence: 'high', reason: '用户数据目录', selected: true },
          { id: 'lnk:b', kind: 'shortcut', path: 'C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Visual Studio Code.lnk', valueName: null, sizeBytes: 2048, confidence: 'high', reason: '开始菜单快捷方式', selected: true },
          { id: 'regval:c', kind: 'registryValue', path: 'HKEY_CURRENT_USER\\Software\\Classes\\.txt\\OpenWithProgids', valueName: 'VSCode.txt', sizeBytes: 0, confidence: 'medium', reason: '文件关联', selected: false },
        ],
      },
      locking: [{ pid: 4242, name: 'Code.exe' }],
    });
    await page.getByRole('button', { name: '同意继续' }).waitFor();
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'privacy-notice.png') });
    await page.getByRole('button', { name: '同意继续' }).click();
    await row(page, 'vscode').click();
    await page.keyboard.press('Delete');
    await page.getByText('Code.exe (PID 4242)').waitFor();
    await page.screenshot({ path: join(OUTPUT, 'leftovers-force.png') });
  });
});
