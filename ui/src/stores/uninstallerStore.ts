import { create } from 'zustand';
import { uninstallerApi } from '../api/uninstallerApi';
import type {
  CleanResult,
  IdleAlertConfig,
  InstalledApp,
  LeftoverItem,
  LeftoverScanResult,
  LockingProcess,
  SystemStatus,
} from '../api/types';
import type { AppTab, SortDir, SortField } from '../lib/appList';
import { errorText } from '../lib/errorText';
import { createRequestGate } from '../lib/requestToken';

export type ViewMode = 'list' | 'grouped';
export type LeftoverMode = 'after-uninstall' | 'scan-only' | 'force';

export const VIEW_MODE_KEY = 'qy.viewMode.v1';
export const IDLE_ALERT_KEY = 'qy.idleAlert.v1';
export const ICON_CHUNK = 28;
export const SIZE_CHUNK = 8;

export interface LeftoverDialogState {
  open: boolean;
  mode: LeftoverMode;
  titleName: string;
  app: InstalledApp | null;
  scanning: boolean;
  cleaning: boolean;
  checkingLocks: boolean;
  lockingProcesses: LockingProcess[];
  result: LeftoverScanResult | null;
  items: LeftoverItem[];
  outcome: CleanResult | null;
  permanent: boolean;
  scheduleRebootOnLock: boolean;
}

export const initialLeftoverDialog: LeftoverDialogState = {
  open: false,
  mode: 'after-uninstall',
  titleName: '',
  app: null,
  scanning: false,
  cleaning: false,
  checkingLocks: false,
  lockingProcesses: [],
  result: null,
  items: [],
  outcome: null,
  permanent: false,
  scheduleRebootOnLock: true,
};

export const DEFAULT_IDLE_ALERT: IdleAlertConfig = { enabled: false, minDays: 90, minSizeMb: 100 };

const clampRound = (v: number, lo: number, hi: number) => Math.min(Math.max(Math.round(v), lo), hi);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The stored idle rule: each field checked on its own, a bad one taking its default. */
export function parseIdleAlertConfig(stored: string | null): IdleAlertConfig {
  if (!stored) return { ...DEFAULT_IDLE_ALERT };
  let raw: unknown;
  try {
    raw = JSON.parse(stored);
  } catch {
    return { ...DEFAULT_IDLE_ALERT };
  }
  const o = (typeof raw === 'object' && raw !== null ? raw : {}) as Record<string, unknown>;
  return {
    enabled: typeof o.enabled === 'boolean' ? o.enabled : DEFAULT_IDLE_ALERT.enabled,
    minDays: finite(o.minDays) && o.minDays >= 7 ? clampRound(o.minDays, 7, 730) : DEFAULT_IDLE_ALERT.minDays,
    minSizeMb: finite(o.minSizeMb) && o.minSizeMb >= 0 ? clampRound(o.minSizeMb, 0, 102400) : DEFAULT_IDLE_ALERT.minSizeMb,
  };
}

export function mergeIdleAlertConfig(current: IdleAlertConfig, partial: Partial<IdleAlertConfig>): IdleAlertConfig {
  return {
    enabled: partial.enabled ?? current.enabled,
    minDays: clampRound(partial.minDays ?? current.minDays, 7, 730),
    minSizeMb: clampRound(partial.minSizeMb ?? current.minSizeMb, 0, 102400),
  };
}

/** Focus and selection after a new listing: still-listed ids stay, in their order. */
export function reconcileSelection(
  apps: readonly InstalledApp[],
  selectedId: string | null,
  selectedIds: readonly string[],
): { selectedId: string | null; selectedIds: string[] } {
  const listed = new Set(apps.map((a) => a.id));
  const focus = selectedId !== null && listed.has(selectedId) ? selectedId : (apps[0]?.id ?? null);
  const kept = selectedIds.filter((id) => listed.has(id));
  return { selectedId: focus, selectedIds: kept.length ? kept : focus === null ? [] : [focus] };
}

/** Items of several scans merged by id; the first item with an id stays. */
export function mergeLeftoverItems(lists: readonly LeftoverItem[][]): LeftoverItem[] {
  const seen = new Set<string>();
  const merged: LeftoverItem[] = [];
  for (const items of lists) {
    for (const item of items) {
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      merged.push(item);
    }
  }
  return merged;
}

const LOCKABLE_KINDS = new Set(['directory', 'file', 'shortcut']);

/** The paths whose locking processes are looked up; registry items never are. */
export function lockablePaths(items: readonly LeftoverItem[]): string[] {
  return items.filter((i) => i.selected && LOCKABLE_KINDS.has(i.kind)).map((i) => i.path);
}

function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Storage may be unavailable; the in-memory value stays in force.
  }
}

export interface UninstallerState {
  apps: InstalledApp[];
  icons: Record<string, string>;
  sizeCache: Record<string, number>;
  loading: boolean;
  busyAppId: string | null;
  error: string | null;
  systemStatus: SystemStatus | null;
  tab: AppTab;
  viewMode: ViewMode;
  includeSystem: boolean;
  query: string;
  sortField: SortField;
  sortDir: SortDir;
  selectedId: string | null;
  selectedIds: string[];
  multiSelectMode: boolean;
  idleAlertConfig: IdleAlertConfig;
  leftoverDialog: LeftoverDialogState;

  loadSystemStatus: () => Promise<void>;
  loadApps: () => Promise<void>;
  loadIconsForApps: (apps: InstalledApp[]) => Promise<void>;
  backfillMissingSizes: (apps: InstalledApp[]) => Promise<void>;
  setTab: (tab: AppTab) => void;
  setViewMode: (mode: ViewMode) => void;
  setIncludeSystem: (flag: boolean) => void;
  setQuery: (text: string) => void;
  toggleSort: (field: SortField) => void;
  setSelectedId: (id: string | null) => void;
  setSelection: (id: string | null, ids: string[], multi?: boolean) => void;
  setMultiSelectMode: (on: boolean) => void;
  toggleCheckId: (id: string) => void;
  clearMultiSelection: () => void;
  openLeftoverScan: (app: InstalledApp, mode: LeftoverMode) => Promise<void>;
  openBatchLeftoverScan: (apps: InstalledApp[], mode: LeftoverMode) => Promise<void>;
  toggleLeftoverItem: (id: string) => void;
  selectAllLeftovers: (flag: boolean) => void;
  setPermanentDelete: (flag: boolean) => void;
  setScheduleRebootOnLock: (flag: boolean) => void;
  checkLeftoverLocks: () => Promise<LockingProcess[]>;
  killLockingAndRetryClean: (pids: number[]) => Promise<CleanResult | null>;
  executeCleanLeftovers: () => Promise<CleanResult | null>;
  closeLeftoverDialog: () => void;
  setBusyAppId: (id: string | null) => void;
  patchAppSize: (id: string, bytes: number) => void;
  patchAppSizes: (sizes: Record<string, number>) => void;
  updateIdleAlertConfig: (partial: Partial<IdleAlertConfig>) => void;
}

// A newer listing (another tab, system components toggled) makes an older answer stale.
const listingGate = createRequestGate();
// One leftovers dialog at a time: closing it or opening another drops the older answers.
const leftoverGate = createRequestGate();

export const useUninstallerStore = create<UninstallerState>()((set, get) => {
  const patchDialog = (token: number, patch: Partial<LeftoverDialogState>) => {
    if (!leftoverGate.isCurrent(token)) return;
    set((s) => ({ leftoverDialog: { ...s.leftoverDialog, ...patch } }));
  };

  return {
    apps: [],
    icons: {},
    sizeCache: {},
    loading: false,
    busyAppId: null,
    error: null,
    systemStatus: null,
    tab: 'desktop',
    viewMode: readStorage(VIEW_MODE_KEY) === 'grouped' ? 'grouped' : 'list',
    includeSystem: false,
    query: '',
    sortField: 'date',
    sortDir: 'desc',
    selectedId: null,
    selectedIds: [],
    multiSelectMode: false,
    idleAlertConfig: parseIdleAlertConfig(readStorage(IDLE_ALERT_KEY)),
    leftoverDialog: initialLeftoverDialog,

    loadSystemStatus: async () => {
      try {
        const systemStatus = await uninstallerApi.getSystemStatus();
        set({ systemStatus });
      } catch {
        // The elevation control simply stays hidden.
      }
    },

    loadApps: async () => {
      const { includeSystem, tab } = get();
      const token = listingGate.begin();
      set({ loading: true, error: null });
      try {
        const listed = await uninstallerApi.listApps(includeSystem, tab === 'store');
        if (!listingGate.isCurrent(token)) return;
        const { sizeCache, selectedId, selectedIds } = get();
        const apps = listed.map((app) =>
          app.sizeBytes === 0 && sizeCache[app.id] ? { ...app, sizeBytes: sizeCache[app.id]! } : app,
        );
        set({ apps, loading: false, ...reconcileSelection(apps, selectedId, selectedIds) });
        void get().loadIconsForApps(apps);
        void get().backfillMissingSizes(apps);
      } catch (reason) {
        if (!listingGate.isCurrent(token)) return;
        set({ loading: false, error: errorText(reason) });
      }
    },

    loadIconsForApps: async (apps) => {
      const pending = apps.filter((a) => !Object.hasOwn(get().icons, a.id));
      for (let at = 0; at < pending.length; at += ICON_CHUNK) {
        const requests = pending.slice(at, at + ICON_CHUNK).map((a) => ({
          id: a.id,
          name: a.name,
          displayIcon: a.displayIcon ?? null,
          installLocation: a.installLocation ?? null,
          uninstallString: a.uninstallString ?? null,
        }));
        try {
          const answer = await uninstallerApi.getAppIcons(requests);
          if (answer && Object.keys(answer).length) set((s) => ({ icons: { ...s.icons, ...answer } }));
        } catch {
          // Icons are decoration; the next chunk follows.
        }
      }
    },

    backfillMissingSizes: async (apps) => {
      const pending = apps.filter(
        (a) => a.sizeBytes === 0 && !!a.installLocation && !Object.hasOwn(get().sizeCache, a.id),
      );
      for (let at = 0; at < pending.length; at += SIZE_CHUNK) {
        const chunk = pending.slice(at, at + SIZE_CHUNK);
        try {
          const answer =
            (await uninstallerApi.calculateAppSizesBatch(
              chunk.map((a) => ({ id: a.id, installLocation: a.installLocation! })),
            )) ?? {};
          set((s) => {
            const sizeCache = { ...s.sizeCache };
            for (const a of chunk) sizeCache[a.id] = answer[a.id] ?? 0;
            return { sizeCache };
          });
          if (Object.keys(answer).length) get().patchAppSizes(answer);
        } catch {
          // Unmeasured apps stay unmeasured; the next chunk follows.
        }
      }
    },

    setTab: (tab) => {
      set({ tab, query: '', selectedId: null, selectedIds: [], multiSelectMode: false });
      void get().loadApps();
    },

    setViewMode: (viewMode) => {
      set({ viewMode });
      writeStorage(VIEW_MODE_KEY, viewMode);
    },

    setIncludeSystem: (includeSystem) => {
      set({ includeSystem });
      void get().loadApps();
    },

    setQuery: (query) => set({ query }),

    toggleSort: (field) =>
      set((s) =>
        s.sortField === field
          ? { sortDir: s.sortDir === 'asc' ? 'desc' : 'asc' }
          : { sortField: field, sortDir: field === 'name' ? 'asc' : 'desc' },
      ),

    setSelectedId: (id) => set({ selectedId: id, selectedIds: id === null ? [] : [id] }),

    setSelection: (id, ids, multi) =>
      set((s) => ({
        selectedId: id,
        selectedIds: ids,
        multiSelectMode: multi ?? (ids.length > 1 ? true : s.multiSelectMode),
      })),

    setMultiSelectMode: (on) =>
      set((s) => ({ multiSelectMode: on, selectedIds: s.selectedId === null ? [] : [s.selectedId] })),

    toggleCheckId: (id) =>
      set((s) => ({
        selectedId: id,
        selectedIds: s.selectedIds.includes(id) ? s.selectedIds.filter((x) => x !== id) : [...s.selectedIds, id],
      })),

    clearMultiSelection: () =>
      set((s) => ({ multiSelectMode: false, selectedIds: s.selectedId === null ? [] : [s.selectedId] })),

    openLeftoverScan: async (app, mode) => {
      const token = leftoverGate.begin();
      set({ leftoverDialog: { ...initialLeftoverDialog, open: true, mode, titleName: app.name, app, scanning: true } });
      try {
        const result = await uninstallerApi.scanLeftovers(app);
        patchDialog(token, { scanning: false, result, items: result.items });
      } catch {
        const empty = { appId: app.id, appName: app.name, items: [], totalSizeBytes: 0, scanMs: 0 };
        patchDialog(token, { scanning: false, result: empty, items: [] });
      }
      if (mode === 'force' && leftoverGate.isCurrent(token)) await get().checkLeftoverLocks();
    },

    openBatchLeftoverScan: async (apps, mode) => {
      if (apps.length === 0) return;
      if (apps.length === 1) return get().openLeftoverScan(apps[0]!, mode);
      const token = leftoverGate.begin();
      const titleName = `${apps.length} 个程序`;
      set({
        leftoverDialog: { ...initialLeftoverDialog, open: true, mode, titleName, app: apps[0]!, scanning: true },
      });
      const started = Date.now();
      const lists: LeftoverItem[][] = [];
      for (const app of apps) {
        if (!leftoverGate.isCurrent(token)) return;
        try {
          lists.push((await uninstallerApi.scanLeftovers(app)).items);
        } catch {
          // A failed scan is skipped; the others still count.
        }
      }
      const items = mergeLeftoverItems(lists);
      const result: LeftoverScanResult = {
        appId: 'batch',
        appName: titleName,
        items,
        totalSizeBytes: items.reduce((sum, i) => sum + (i.sizeBytes || 0), 0),
        scanMs: Math.round(Date.now() - started),
      };
      patchDialog(token, { scanning: false, result, items });
      if (mode === 'force' && leftoverGate.isCurrent(token)) await get().checkLeftoverLocks();
    },

    toggleLeftoverItem: (id) =>
      set((s) => ({
        leftoverDialog: {
          ...s.leftoverDialog,
          items: s.leftoverDialog.items.map((i) => (i.id === id ? { ...i, selected: !i.selected } : i)),
        },
      })),

    selectAllLeftovers: (flag) =>
      set((s) => ({
        leftoverDialog: { ...s.leftoverDialog, items: s.leftoverDialog.items.map((i) => ({ ...i, selected: flag })) },
      })),

    setPermanentDelete: (permanent) => set((s) => ({ leftoverDialog: { ...s.leftoverDialog, permanent } })),
    setScheduleRebootOnLock: (scheduleRebootOnLock) =>
      set((s) => ({ leftoverDialog: { ...s.leftoverDialog, scheduleRebootOnLock } })),

    checkLeftoverLocks: async () => {
      const token = leftoverGate.current();
      const paths = lockablePaths(get().leftoverDialog.items);
      if (paths.length === 0) {
        patchDialog(token, { lockingProcesses: [] });
        return [];
      }
      patchDialog(token, { checkingLocks: true });
      try {
        const found = await uninstallerApi.findLockingProcesses(paths);
        patchDialog(token, { lockingProcesses: found, checkingLocks: false });
        return found;
      } catch {
        patchDialog(token, { checkingLocks: false });
        return [];
      }
    },

    killLockingAndRetryClean: async (pids) => {
      if (pids.length) {
        // The dialog may be closed (or another one opened) while the processes end: the
        // retry then belongs to no dialog the user confirmed, and nothing is cleaned.
        const token = leftoverGate.current();
        await uninstallerApi.killProcesses(pids);
        if (!leftoverGate.isCurrent(token)) return null;
        const gone = new Set(pids);
        set((s) => ({
          leftoverDialog: {
            ...s.leftoverDialog,
            lockingProcesses: s.leftoverDialog.lockingProcesses.filter((p) => !gone.has(p.pid)),
            outcome: null,
          },
        }));
      }
      return get().executeCleanLeftovers();
    },

    executeCleanLeftovers: async () => {
      const { titleName, cleaning, items, permanent, scheduleRebootOnLock } = get().leftoverDialog;
      if (!titleName || cleaning) return null;
      const token = leftoverGate.current();
      patchDialog(token, { cleaning: true });
      let outcome: CleanResult;
      try {
        outcome = await uninstallerApi.cleanLeftovers(titleName, items, permanent, scheduleRebootOnLock);
      } catch {
        patchDialog(token, { cleaning: false });
        return null;
      }
      patchDialog(token, { cleaning: false, outcome });
      if (outcome.failed.length) {
        const locking = await uninstallerApi
          .findLockingProcesses(outcome.failed.map((f) => f.path))
          .catch(() => [] as LockingProcess[]);
        patchDialog(token, { lockingProcesses: locking });
      }
      void get().loadApps();
      return outcome;
    },

    closeLeftoverDialog: () => {
      leftoverGate.invalidate();
      set({ leftoverDialog: initialLeftoverDialog });
    },

    setBusyAppId: (busyAppId) => set({ busyAppId }),

    patchAppSize: (id, bytes) =>
      set((s) => ({
        sizeCache: { ...s.sizeCache, [id]: bytes },
        apps: s.apps.map((a) => (a.id === id ? { ...a, sizeBytes: bytes } : a)),
      })),

    patchAppSizes: (sizes) =>
      set((s) => ({
        apps: s.apps.map((a) => (sizes[a.id] ? { ...a, sizeBytes: sizes[a.id]! } : a)),
      })),

    updateIdleAlertConfig: (partial) => {
      const idleAlertConfig = mergeIdleAlertConfig(get().idleAlertConfig, partial);
      writeStorage(IDLE_ALERT_KEY, JSON.stringify(idleAlertConfig));
      set({ idleAlertConfig });
    },
  };
});

/** The dialog's token gate is module state; tests reset the store through this. */
export function resetLeftoverRequests(): void {
  leftoverGate.invalidate();
  listingGate.invalidate();
}
