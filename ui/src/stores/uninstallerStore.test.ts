import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstalledApp } from '../api/types';
import { app, item } from '../test/fixtures';
import {
  initialLeftoverDialog,
  lockablePaths,
  mergeIdleAlertConfig,
  parseIdleAlertConfig,
  reconcileSelection,
  resetLeftoverRequests,
  useUninstallerStore,
  type UninstallerState,
} from './uninstallerStore';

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

/** A promise the test settles by hand, for answers that arrive late. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const initial = useUninstallerStore.getState();
const s = () => useUninstallerStore.getState();
const cmds = (invoke: ReturnType<typeof installHost>) => invoke.mock.calls.map(([c]) => c);

beforeEach(() => {
  resetLeftoverRequests();
  useUninstallerStore.setState(initial, true);
});
afterEach(() => {
  delete globalThis.__QUELLARY__;
});

describe('reducers', () => {
  type Case = { kind: string; from: Partial<UninstallerState>; act: (st: UninstallerState) => void; want: Partial<UninstallerState> };
  it.each<Case>([
    { kind: 'toggleSort name from date: ascending', from: { sortField: 'date', sortDir: 'desc' }, act: (st) => st.toggleSort('name'), want: { sortField: 'name', sortDir: 'asc' } },
    { kind: 'toggleSort size from name: descending', from: { sortField: 'name', sortDir: 'asc' }, act: (st) => st.toggleSort('size'), want: { sortField: 'size', sortDir: 'desc' } },
    { kind: 'toggleSort same field flips', from: { sortField: 'size', sortDir: 'desc' }, act: (st) => st.toggleSort('size'), want: { sortField: 'size', sortDir: 'asc' } },
    { kind: 'setSelectedId null empties the selection', from: { selectedId: 'a', selectedIds: ['a', 'b'] }, act: (st) => st.setSelectedId(null), want: { selectedId: null, selectedIds: [] } },
    { kind: 'setSelection with several ids turns multi on', from: { multiSelectMode: false }, act: (st) => st.setSelection('a', ['a', 'b']), want: { multiSelectMode: true } },
    { kind: 'setSelection with one id leaves multi as it was', from: { multiSelectMode: true }, act: (st) => st.setSelection('a', ['a']), want: { multiSelectMode: true, selectedIds: ['a'] } },
    { kind: 'setSelection honours an explicit multi', from: { multiSelectMode: true }, act: (st) => st.setSelection('a', ['a', 'b'], false), want: { multiSelectMode: false } },
    { kind: 'setMultiSelectMode resets to the focus', from: { selectedId: 'b', selectedIds: ['a', 'b'] }, act: (st) => st.setMultiSelectMode(true), want: { multiSelectMode: true, selectedIds: ['b'] } },
    { kind: 'toggleCheckId removes a present id and focuses it', from: { selectedId: 'a', selectedIds: ['a', 'b'] }, act: (st) => st.toggleCheckId('b'), want: { selectedId: 'b', selectedIds: ['a'] } },
    { kind: 'toggleCheckId appends a new id', from: { selectedId: 'a', selectedIds: ['a'] }, act: (st) => st.toggleCheckId('c'), want: { selectedId: 'c', selectedIds: ['a', 'c'] } },
    { kind: 'clearMultiSelection without focus', from: { selectedId: null, selectedIds: ['a', 'b'], multiSelectMode: true }, act: (st) => st.clearMultiSelection(), want: { multiSelectMode: false, selectedIds: [] } },
    { kind: 'patchAppSizes ignores zero values', from: { apps: [app('a'), app('b')] }, act: (st) => st.patchAppSizes({ a: 7, b: 0 }), want: { apps: [app('a', { sizeBytes: 7 }), app('b')], sizeCache: {} } },
  ])('$kind', ({ from, act, want }) => {
    useUninstallerStore.setState(from);
    act(s());
    expect(s()).toMatchObject(want);
  });

  it.each([
    { kind: 'focus and selection survive', apps: ['a', 'b', 'c'], focus: 'b', ids: ['c', 'b'], want: { selectedId: 'b', selectedIds: ['c', 'b'] } },
    { kind: 'a gone focus moves to the first app', apps: ['x', 'c'], focus: 'b', ids: ['b', 'c'], want: { selectedId: 'x', selectedIds: ['c'] } },
    { kind: 'nothing left selected: the focus alone', apps: ['x'], focus: 'b', ids: ['b'], want: { selectedId: 'x', selectedIds: ['x'] } },
    { kind: 'empty listing', apps: [], focus: 'b', ids: ['b'], want: { selectedId: null, selectedIds: [] } },
  ])('reconcileSelection: $kind', ({ apps, focus, ids, want }) => {
    expect(reconcileSelection(apps.map((id) => app(id)), focus, ids)).toEqual(want);
  });
});

describe('idle-alert rule', () => {
  it.each([
    { stored: null, want: { enabled: false, minDays: 90, minSizeMb: 100 } },
    { stored: 'nope', want: { enabled: false, minDays: 90, minSizeMb: 100 } },
    { stored: '{"enabled":true,"minDays":3,"minSizeMb":200000}', want: { enabled: true, minDays: 90, minSizeMb: 102400 } },
    { stored: '{"enabled":"yes","minDays":1000.4,"minSizeMb":-1}', want: { enabled: false, minDays: 730, minSizeMb: 100 } },
    { stored: '{"minDays":30.6,"minSizeMb":0}', want: { enabled: false, minDays: 31, minSizeMb: 0 } },
  ])('read $stored', ({ stored, want }) => {
    expect(parseIdleAlertConfig(stored)).toEqual(want);
  });

  it('an update limits the values instead of dropping them', () => {
    expect(mergeIdleAlertConfig({ enabled: false, minDays: 90, minSizeMb: 100 }, { minDays: 3, minSizeMb: 200000 })).toEqual({
      enabled: false,
      minDays: 7,
      minSizeMb: 102400,
    });
  });
});

describe('loadApps', () => {
  it('applies measured sizes, then fetches icons by 28 and sizes by 8', async () => {
    const apps = Array.from({ length: 30 }, (_, i) => app(`a${i}`, { installLocation: i < 10 ? `C:\\P\\${i}` : null }));
    useUninstallerStore.setState({ sizeCache: { a0: 4096, a1: 0 } });
    const invoke = installHost({
      qy_list_apps: () => apps,
      qy_get_app_icons: (args) => ({ [(args.requests as { id: string }[])[0]!.id]: 'data:image/png;base64,AA' }),
      qy_calculate_app_sizes_batch: (args) => ((args.requests as { id: string }[]).some((r) => r.id === 'a2') ? { a2: 512 } : {}),
    });
    await s().loadApps();
    await flush();
    expect(invoke.mock.calls[0]).toEqual(['qy_list_apps', { includeSystem: false, includeStore: false }]);
    const iconCalls = invoke.mock.calls.filter(([c]) => c === 'qy_get_app_icons').map(([, a]) => (a.requests as unknown[]).length);
    const sizeCalls = invoke.mock.calls.filter(([c]) => c === 'qy_calculate_app_sizes_batch').map(([, a]) => (a.requests as { id: string }[]).map((r) => r.id));
    expect(iconCalls).toEqual([28, 2]);
    // a0 has a cached size, a1 was measured empty; a10 on has no folder.
    expect(sizeCalls).toEqual([['a2', 'a3', 'a4', 'a5', 'a6', 'a7', 'a8', 'a9']]);
    expect(s().apps.find((a) => a.id === 'a0')!.sizeBytes).toBe(4096);
    expect(s().apps.find((a) => a.id === 'a2')!.sizeBytes).toBe(512);
    expect(s().sizeCache).toMatchObject({ a2: 512, a3: 0 });
    expect(Object.keys(s().icons)).toEqual(['a0', 'a28']);
    expect(s().selectedId).toBe('a0');
  });

  it('an empty listing asks for no icons or sizes', async () => {
    const invoke = installHost({ qy_list_apps: () => [] });
    await s().loadApps();
    await flush();
    expect(cmds(invoke)).toEqual(['qy_list_apps']);
    expect(s()).toMatchObject({ selectedId: null, selectedIds: [], loading: false });
  });

  it('a failure keeps the old list and shows the message', async () => {
    useUninstallerStore.setState({ apps: [app('a')] });
    installHost({ qy_list_apps: () => Promise.reject({ code: 'E5000', message: '读取软件列表异常：boom' }) });
    await s().loadApps();
    expect(s()).toMatchObject({ loading: false, error: '读取软件列表异常：boom', apps: [app('a')] });
  });

  it('drops the answer of a listing the user has moved on from (another tab)', async () => {
    const desktop = deferred<InstalledApp[]>();
    installHost({
      qy_list_apps: (args) => (args.includeStore ? [app('s', { kind: 'store' })] : desktop.promise),
      qy_get_app_icons: () => ({}),
    });
    const first = s().loadApps();
    s().setTab('store');
    await flush();
    desktop.resolve([app('d')]);
    await first;
    expect(s().apps.map((a) => a.id)).toEqual(['s']);
  });
});

describe('leftovers dialog', () => {
  const target = app('t', { name: 'Target' });

  it('a batch scan merges items by id, first one kept, and skips a failed scan', async () => {
    installHost({
      qy_scan_leftovers: (args) => {
        const id = (args.app as InstalledApp).id;
        if (id === 'b') return Promise.reject({ code: 'E5000', message: 'x' });
        return { items: [item('fs:shared', { reason: `from ${id}` }), item(`fs:${id}`)], scanMs: 1 };
      },
    });
    await s().openBatchLeftoverScan([app('a'), app('b'), app('c')], 'after-uninstall');
    const d = s().leftoverDialog;
    expect(d.titleName).toBe('3 个程序');
    expect(d.items.map((i) => [i.id, i.reason])).toEqual([
      ['fs:shared', 'from a'],
      ['fs:a', '安装目录'],
      ['fs:c', '安装目录'],
    ]);
    expect(d.result).toMatchObject({ appId: 'batch', appName: '3 个程序', totalSizeBytes: 300 });
  });

  it('a batch of one app is a single scan', async () => {
    installHost({ qy_scan_leftovers: () => ({ items: [], scanMs: 5 }) });
    await s().openBatchLeftoverScan([target], 'scan-only');
    expect(s().leftoverDialog).toMatchObject({ titleName: 'Target', mode: 'scan-only', scanning: false });
  });

  it('a scan that answers after the dialog was closed does not reopen it', async () => {
    const late = deferred<unknown>();
    installHost({ qy_scan_leftovers: () => late.promise });
    const scan = s().openLeftoverScan(target, 'scan-only');
    s().closeLeftoverDialog();
    late.resolve({ items: [item('fs:1')], scanMs: 3 });
    await scan;
    expect(s().leftoverDialog).toEqual(initialLeftoverDialog);
  });

  it('a force scan looks up locks of selected files only; a failed scan shows an empty result', async () => {
    const invoke = installHost({
      qy_scan_leftovers: () => ({
        items: [item('fs:a'), item('reg:k', { kind: 'registryKey' }), item('lnk:s', { kind: 'shortcut', selected: false })],
        scanMs: 2,
      }),
      qy_find_locking_processes: () => [{ pid: 42, name: 'target.exe' }],
    });
    await s().openLeftoverScan(target, 'force');
    expect(invoke.mock.calls.at(-1)).toEqual(['qy_find_locking_processes', { paths: ['C:\\Leftover\\fs:a'] }]);
    expect(s().leftoverDialog.lockingProcesses).toEqual([{ pid: 42, name: 'target.exe' }]);

    installHost({ qy_scan_leftovers: () => Promise.reject('gone') });
    await s().openLeftoverScan(target, 'scan-only');
    expect(s().leftoverDialog).toMatchObject({ scanning: false, items: [], result: { appId: 't', scanMs: 0, items: [] } });
  });

  it('lockablePaths skips registry items and unselected ones', () => {
    expect(
      lockablePaths([item('1', { kind: 'file' }), item('2', { kind: 'registryValue' }), item('3', { selected: false }), item('4', { kind: 'shortcut' })]),
    ).toEqual(['C:\\Leftover\\1', 'C:\\Leftover\\4']);
  });

  it('cleans with the options, looks up the holders of failures and reloads the list', async () => {
    const outcome = { removedCount: 1, scheduledRebootCount: 0, freedBytes: 100, backupDir: null, failed: [{ path: 'C:\\L\\f', reason: '文件被占用或权限不足（32）' }] };
    const invoke = installHost({
      qy_clean_leftovers: () => outcome,
      qy_find_locking_processes: () => [{ pid: 7, name: 'a.exe' }],
      qy_list_apps: () => [],
    });
    useUninstallerStore.setState({
      leftoverDialog: { ...initialLeftoverDialog, open: true, titleName: 'Target', items: [item('fs:1', { selected: false })], permanent: true, scheduleRebootOnLock: false },
    });
    await expect(s().executeCleanLeftovers()).resolves.toEqual(outcome);
    await flush();
    expect(invoke.mock.calls[0]).toEqual([
      'qy_clean_leftovers',
      { appName: 'Target', items: [item('fs:1', { selected: false })], permanent: true, scheduleRebootOnLock: false },
    ]);
    expect(cmds(invoke)).toEqual(['qy_clean_leftovers', 'qy_find_locking_processes', 'qy_list_apps']);
    expect(s().leftoverDialog).toMatchObject({ cleaning: false, outcome, lockingProcesses: [{ pid: 7, name: 'a.exe' }] });
  });

  it('refuses a second clean while one runs, and a clean without title', async () => {
    const invoke = installHost({});
    useUninstallerStore.setState({ leftoverDialog: { ...initialLeftoverDialog, titleName: 'T', cleaning: true } });
    await expect(s().executeCleanLeftovers()).resolves.toBeNull();
    useUninstallerStore.setState({ leftoverDialog: { ...initialLeftoverDialog } });
    await expect(s().executeCleanLeftovers()).resolves.toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it('a dialog closed while the processes end is not cleaned afterwards', async () => {
    let endKill: (v: unknown) => void = () => {};
    const invoke = installHost({ qy_kill_processes: () => new Promise((resolve) => (endKill = resolve)) });
    useUninstallerStore.setState({ leftoverDialog: { ...initialLeftoverDialog, titleName: 'T', items: [item('fs:1')] } });
    const retry = s().killLockingAndRetryClean([9]);
    s().closeLeftoverDialog();
    useUninstallerStore.setState({ leftoverDialog: { ...initialLeftoverDialog, titleName: 'Other', items: [item('fs:2')] } });
    endKill(1);
    await expect(retry).resolves.toBeNull();
    expect(cmds(invoke)).toEqual(['qy_kill_processes']);
  });

  it('a failed kill rejects before anything is cleaned', async () => {
    const invoke = installHost({ qy_kill_processes: () => Promise.reject({ code: 'E5000', message: '结束进程异常：x' }) });
    useUninstallerStore.setState({ leftoverDialog: { ...initialLeftoverDialog, titleName: 'T', lockingProcesses: [{ pid: 9, name: 'x' }] } });
    await expect(s().killLockingAndRetryClean([9])).rejects.toMatchObject({ message: '结束进程异常：x' });
    expect(cmds(invoke)).toEqual(['qy_kill_processes']);
  });
});
