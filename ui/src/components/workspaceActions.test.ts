import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { app } from '../test/fixtures';
import { useAppStore } from '../stores/appStore';
import { resetLeftoverRequests, useUninstallerStore } from '../stores/uninstallerStore';
import { exportList, openWebsite, uninstallSingle } from './workspaceActions';

type Handler = (args: Record<string, unknown>) => unknown;
function installHost(handlers: Record<string, Handler>) {
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    const h = handlers[cmd];
    if (!h) throw `Command ${cmd} not found`;
    return h(args);
  });
  globalThis.__QUELLARY__ = { invoke, listen: vi.fn(), unlisten: vi.fn() };
  return invoke;
}

const uninstallerInitial = useUninstallerStore.getState();
const appInitial = useAppStore.getState();
beforeEach(() => {
  resetLeftoverRequests();
  useUninstallerStore.setState(uninstallerInitial, true);
  useAppStore.setState(appInitial, true);
});
afterEach(() => {
  delete globalThis.__QUELLARY__;
});

describe('openWebsite', () => {
  it.each([
    { url: ' https://example.org ', cmd: 'plugin:opener|open_url', args: { url: 'https://example.org' } },
    { url: 'javascript:alert(1)', cmd: 'qy_search_in_default_browser', args: { query: 'Foo 官网' } },
    { url: null, cmd: 'qy_search_in_default_browser', args: { query: 'Foo 官网' } },
  ])('$url', async ({ url, cmd, args }) => {
    const invoke = installHost({ [cmd]: () => null });
    await openWebsite(app('f', { name: 'Foo', urlInfoAbout: url }));
    expect(invoke.mock.calls).toEqual([[cmd, args]]);
  });

  it('any failure says the browser could not be opened', async () => {
    installHost({});
    await openWebsite(app('f', { urlInfoAbout: 'https://x.y' }));
    expect(useAppStore.getState().toast).toBe('无法打开浏览器链接');
  });
});

describe('uninstallSingle', () => {
  it.each([
    { kind: 'still registered: no leftover scan', still: true, toast: '卸载已取消或未完成', scans: 0 },
    { kind: 'gone: the leftover scan opens', still: false, toast: '卸载完成，正在扫描残留', scans: 1 },
  ])('$kind', async ({ still, toast, scans }) => {
    const invoke = installHost({
      qy_uninstall_app: () => ({ appId: 'a', exitCode: 0, stillRegistered: still, durationMs: 1 }),
      qy_list_apps: () => [],
      qy_scan_leftovers: () => ({ items: [], scanMs: 1 }),
    });
    await uninstallSingle(app('a'), false);
    expect(invoke.mock.calls.filter(([c]) => c === 'qy_scan_leftovers')).toHaveLength(scans);
    expect(useAppStore.getState().toast).toBe(toast);
    expect(useUninstallerStore.getState().busyAppId).toBeNull();
  });

  it('does nothing while another uninstall runs; a failure shows its message', async () => {
    const invoke = installHost({ qy_uninstall_app: () => Promise.reject({ code: 'E4001', message: '该卸载程序需要管理员权限，请点击顶部「提权」后重试' }) });
    useUninstallerStore.setState({ busyAppId: 'other' });
    await uninstallSingle(app('a'), false);
    expect(invoke).not.toHaveBeenCalled();
    useUninstallerStore.setState({ busyAppId: null });
    await uninstallSingle(app('a'), true);
    expect(useAppStore.getState().toast).toBe('该卸载程序需要管理员权限，请点击顶部「提权」后重试');
  });
});

describe('exportList', () => {
  it('offers three formats with a dated name and writes the given apps', async () => {
    const invoke = installHost({ 'plugin:dialog|save': () => 'C:\\out.csv', qy_export_app_list: (a) => (a.apps as unknown[]).length });
    await exportList([app('a'), app('b')], new Date('2026-03-04T23:00:00Z'));
    expect(invoke.mock.calls[0]![1]).toEqual({
      options: {
        title: '导出已安装软件清单',
        defaultPath: 'quellary-apps-2026-03-04.html',
        filters: [
          { name: 'HTML 网页报表', extensions: ['html'] },
          { name: 'CSV 表格 (Excel)', extensions: ['csv'] },
          { name: 'Markdown 文档', extensions: ['md'] },
        ],
      },
    });
    expect(useAppStore.getState().toast).toBe('已导出 2 项');
  });

  it('a cancelled dialog exports nothing', async () => {
    const invoke = installHost({ 'plugin:dialog|save': () => null });
    await exportList([app('a')]);
    expect(invoke.mock.calls.map(([c]) => c)).toEqual(['plugin:dialog|save']);
  });
});
