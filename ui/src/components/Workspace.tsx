import {
  AppWindow,
  Calendar,
  ChevronDown,
  ChevronRight,
  ChevronUp,
  ChevronsDownUp,
  ChevronsUpDown,
  Clock,
  FolderTree,
  Hourglass,
  List,
  Loader2,
  RefreshCw,
  Search,
  Shield,
  ShieldAlert,
  Wrench,
  X,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import type { InstalledApp } from '../api/types';
import { uninstallerApi } from '../api/uninstallerApi';
import { startResizeDragging } from '../bridge/bridge';
import { useHostEvent } from '../hooks/useHostEvent';
import { useLayer } from '../hooks/useLayer';
import {
  COL_RATIOS_KEY,
  DEFAULT_COL_RATIOS,
  dragDivider,
  gridTemplate,
  groupByPublisher,
  idleAlertRaised,
  parseColumnRatios,
  rangeIds,
  visibleApps,
  type ColumnRatios,
  type Divider,
  type PublisherGroup,
} from '../lib/appList';
import { formatLastUsed, formatSize } from '../lib/format';
import { LAYER_ATTRIBUTE, listKeysAllowed } from '../lib/layers';
import { createRequestGate } from '../lib/requestToken';
import { useUninstallerStore } from '../stores/uninstallerStore';
import { BatchUninstallDialog } from './BatchUninstallDialog';
import { LeftoversDialog } from './LeftoversDialog';
import { Checkbox } from './Modal';
import {
  exportList,
  openBackupDir,
  relaunchAsAdmin,
  uninstallSingle,
} from './workspaceActions';

const BIG_APP_BYTES = 524_288_000;

/** Dialogs of later issues open here; until they are mounted the state is kept only. */
type LaterDialog = { kind: 'idle' } | { kind: 'broken' } | { kind: 'updates'; appId: string | null } | { kind: 'details'; appId: string };

function readRatios(): ColumnRatios {
  try {
    return parseColumnRatios(localStorage.getItem(COL_RATIOS_KEY));
  } catch {
    return { ...DEFAULT_COL_RATIOS };
  }
}

function writeRatios(r: ColumnRatios) {
  try {
    localStorage.setItem(COL_RATIOS_KEY, JSON.stringify(r));
  } catch {
    // Storage may be unavailable; the widths hold for this session.
  }
}

/** Only PNG data URLs from the native side are drawn; nothing is fetched from elsewhere. */
function safeIcon(url: string | undefined): string | undefined {
  return url && url.startsWith('data:image/png;base64,') ? url : undefined;
}

function setBodyCursor(cursor: string) {
  document.body.style.cursor = cursor;
}

function isTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable;
}

function isControl(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && typeof el.closest === 'function' && !!el.closest('button,a,[role="button"],[role="checkbox"]');
}

function ToolsMenu({
  onClose,
  anchor,
  children,
}: {
  onClose: () => void;
  anchor: React.RefObject<HTMLDivElement | null>;
  children: ReactNode;
}) {
  useLayer(true, onClose);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (!anchor.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onClose, anchor]);
  return (
    <div
      {...{ [LAYER_ATTRIBUTE]: '' }}
      role="menu"
      className="absolute top-full right-0 z-30 mt-1 w-44 rounded-lg border border-line bg-card py-1 text-card-foreground shadow-xl"
    >
      {children}
    </div>
  );
}

function MenuItem({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" role="menuitem" onClick={onClick} className="block w-full px-3 py-1.5 text-left hover:bg-muted">
      {children}
    </button>
  );
}

function SortMark({ active, dir }: { active: boolean; dir: 'asc' | 'desc' }) {
  if (!active) return null;
  return dir === 'asc' ? <ChevronUp className="size-3" /> : <ChevronDown className="size-3" />;
}

export function Workspace() {
  const apps = useUninstallerStore((s) => s.apps);
  const icons = useUninstallerStore((s) => s.icons);
  const loading = useUninstallerStore((s) => s.loading);
  const error = useUninstallerStore((s) => s.error);
  const busyAppId = useUninstallerStore((s) => s.busyAppId);
  const systemStatus = useUninstallerStore((s) => s.systemStatus);
  const tab = useUninstallerStore((s) => s.tab);
  const viewMode = useUninstallerStore((s) => s.viewMode);
  const includeSystem = useUninstallerStore((s) => s.includeSystem);
  const query = useUninstallerStore((s) => s.query);
  const sortField = useUninstallerStore((s) => s.sortField);
  const sortDir = useUninstallerStore((s) => s.sortDir);
  const selectedId = useUninstallerStore((s) => s.selectedId);
  const selectedIds = useUninstallerStore((s) => s.selectedIds);
  const multiSelectMode = useUninstallerStore((s) => s.multiSelectMode);
  const idleAlertConfig = useUninstallerStore((s) => s.idleAlertConfig);
  const st = useUninstallerStore.getState;

  const [ratios, setRatios] = useState<ColumnRatios>(readRatios);
  // The idle flag's clock; days are its unit, so a coarse tick is enough.
  const [nowSeconds, setNowSeconds] = useState(() => Date.now() / 1000);
  useEffect(() => {
    const timer = setInterval(() => setNowSeconds(Date.now() / 1000), 600_000);
    return () => clearInterval(timer);
  }, []);
  const [batchApps, setBatchApps] = useState<InstalledApp[] | null>(null);
  const [laterDialog, setLaterDialog] = useState<LaterDialog | null>(null);
  const [toolsOpen, setToolsOpen] = useState(false);
  const [expanded, setExpanded] = useState<Record<string, boolean>>({});
  const searchRef = useRef<HTMLInputElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const toolsAnchor = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void st().loadSystemStatus();
    void st().loadApps();
  }, [st]);

  const focusSearch = () => {
    searchRef.current?.focus();
    searchRef.current?.select();
  };
  useHostEvent('kit://summoned', focusSearch);
  useHostEvent<string>('kit://tray-action', (e) => {
    if (e.payload === 'idle') setLaterDialog({ kind: 'idle' });
    else if (e.payload === 'broken') setLaterDialog({ kind: 'broken' });
  });

  const visible = useMemo(() => visibleApps(apps, tab, query, sortField, sortDir), [apps, tab, query, sortField, sortDir]);
  const visibleIds = useMemo(() => visible.map((a) => a.id), [visible]);
  const checked = useMemo(() => {
    const ids = new Set(selectedIds);
    return visible.filter((a) => ids.has(a.id));
  }, [visible, selectedIds]);
  const focused = visible.find((a) => a.id === selectedId) ?? null;
  const totalSize = visible.reduce((sum, a) => sum + (a.sizeBytes || 0), 0);
  const idleFlag = idleAlertRaised(apps, idleAlertConfig, nowSeconds);
  const groups = useMemo(() => (viewMode === 'grouped' ? groupByPublisher(visible) : []), [viewMode, visible]);

  // Every group starts collapsed each time the grouped view is entered.
  const [groupedSince, setGroupedSince] = useState(viewMode);
  if (groupedSince !== viewMode) {
    setGroupedSince(viewMode);
    setExpanded({});
  }

  // The focused app's size, measured when it gets the focus; a late answer for an app that
  // lost the focus meanwhile is dropped.
  const sizeGate = useRef(createRequestGate());
  const focusedId = focused?.id ?? null;
  const focusedNeedsSize = !!focused && focused.sizeBytes === 0 && !!focused.installLocation;
  const focusedLocation = focused?.installLocation ?? '';
  useEffect(() => {
    const token = sizeGate.current.begin();
    if (!focusedId || !focusedNeedsSize) return;
    uninstallerApi.calculateAppSize(focusedLocation).then(
      (bytes) => {
        if (sizeGate.current.isCurrent(token) && bytes > 0) st().patchAppSize(focusedId, bytes);
      },
      () => undefined,
    );
  }, [focusedId, focusedNeedsSize, focusedLocation, st]);

  const listUninstall = useCallback((list: InstalledApp[]) => {
    if (list.length === 0) return;
    if (list.length === 1) void uninstallSingle(list[0]!, false);
    else setBatchApps(list);
  }, []);

  const forceRemoveChecked = useCallback(() => {
    if (checked.length) void st().openBatchLeftoverScan(checked, 'force');
  }, [checked, st]);

  // The list's keys. Ctrl+F and F5 always work; the others never act while a dialog, menu,
  // popover or the privacy notice is open, nor for a key that comes from one of them.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = e.key.toLowerCase();
      const ctrl = e.ctrlKey || e.metaKey;
      if (ctrl && key === 'f') {
        e.preventDefault();
        focusSearch();
        return;
      }
      if (e.key === 'F5') {
        e.preventDefault();
        void st().loadApps();
        return;
      }
      if (!listKeysAllowed(e) || isTextField(e.target) || visible.length === 0) return;
      const s = st();
      if (ctrl && key === 'a') {
        e.preventDefault();
        s.setSelection(s.selectedId ?? visibleIds[0] ?? null, visibleIds);
      } else if (e.key === 'Escape') {
        if (s.multiSelectMode || s.selectedIds.length > 1) {
          e.preventDefault();
          s.clearMultiSelection();
        }
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const at = focused ? visibleIds.indexOf(focused.id) : -1;
        const next = at < 0 ? 0 : e.key === 'ArrowDown' ? Math.min(at + 1, visible.length - 1) : Math.max(at - 1, 0);
        s.setSelectedId(visibleIds[next]!);
      } else if (e.key === 'Enter' || e.key === 'Delete') {
        // A button's own Enter activates that button only.
        if (!focused || isControl(e.target)) return;
        e.preventDefault();
        if (e.key === 'Enter' && e.altKey) {
          setLaterDialog({ kind: 'details', appId: focused.id });
        } else if (e.key === 'Enter') {
          if (s.busyAppId !== null) return;
          if (checked.length > 1) listUninstall(checked);
          else void uninstallSingle(focused, false);
        } else if (checked.length > 1) {
          forceRemoveChecked();
        } else {
          void s.openLeftoverScan(focused, 'force');
        }
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [visible, visibleIds, focused, checked, listUninstall, forceRemoveChecked, st]);

  const onRowClick = (e: React.MouseEvent, app: InstalledApp) => {
    const s = st();
    if (e.shiftKey && s.selectedId !== null && visibleIds.includes(s.selectedId)) {
      const ids = rangeIds(visibleIds, s.selectedId, app.id);
      s.setSelection(s.selectedId, ids, ids.length > 1);
    } else if (s.multiSelectMode) {
      s.toggleCheckId(app.id);
    } else if (e.ctrlKey || e.metaKey) {
      const has = s.selectedIds.includes(app.id);
      let ids = has ? s.selectedIds.filter((x) => x !== app.id) : [...s.selectedIds, app.id];
      if (ids.length === 0) ids = [app.id];
      s.setSelection(app.id, ids, ids.length > 1);
    } else {
      s.setSelectedId(app.id);
    }
  };

  const onRowContextMenu = (e: React.MouseEvent, app: InstalledApp) => {
    e.preventDefault();
    const s = st();
    if (!s.selectedIds.includes(app.id)) s.setSelectedId(app.id);
  };

  const selectAll = () => st().setSelection(selectedId ?? visibleIds[0] ?? null, visibleIds, true);
  const invert = () => {
    const ids = new Set(selectedIds);
    const rest = visibleIds.filter((id) => !ids.has(id));
    st().setSelection(rest[0] ?? null, rest, true);
  };

  // Column dividers.
  const startResize = (divider: Divider, e: React.MouseEvent) => {
    e.preventDefault();
    const width = headerRef.current?.getBoundingClientRect().width || 560;
    const startX = e.clientX;
    const start = ratios;
    let last = start;
    setBodyCursor('col-resize');
    const onMove = (m: MouseEvent) => {
      last = dragDivider(start, divider, ((m.clientX - startX) / width) * 100);
      setRatios(last);
    };
    const onUp = () => {
      setBodyCursor('');
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      writeRatios(last);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  };
  const resetRatios = () => {
    setRatios({ ...DEFAULT_COL_RATIOS });
    writeRatios(DEFAULT_COL_RATIOS);
  };
  const grid: CSSProperties = { gridTemplateColumns: gridTemplate(ratios) };
  const dividerEl = (divider: Divider) => (
    <span
      title="拖动调整列宽（双击重置）"
      onMouseDown={(e) => startResize(divider, e)}
      onDoubleClick={resetRatios}
      className="absolute top-1 right-0 bottom-1 w-1.5 cursor-col-resize border-r border-line hover:border-primary"
    />
  );

  const lastUseMode = sortField === 'lastUsed';
  const dateField = lastUseMode ? 'lastUsed' : 'date';
  const otherDateField = lastUseMode ? 'date' : 'lastUsed';
  const allChecked = visible.length > 0 && checked.length === visible.length;

  const row = (app: InstalledApp, index: number, inGroup: boolean) => {
    const isSelected = selectedIds.includes(app.id);
    const isFocused = app.id === selectedId;
    const icon = safeIcon(icons[app.id]);
    return (
      <div
        key={app.id}
        data-app-id={app.id}
        role="row"
        aria-selected={isSelected}
        title={app.installLocation || app.name}
        onClick={(e) => onRowClick(e, app)}
        onDoubleClick={() => void uninstallSingle(app, false)}
        onContextMenu={(e) => onRowContextMenu(e, app)}
        style={grid}
        className={`relative grid h-[30px] cursor-default items-center px-3 ${
          isSelected ? (isFocused ? 'bg-primary/20' : 'bg-primary/10') : index % 2 ? 'bg-muted/40' : ''
        } hover:bg-primary/5`}
      >
        {isSelected && isFocused && <span className="absolute top-0 bottom-0 left-0 w-[3px] bg-primary" />}
        <div className={`flex min-w-0 items-center gap-2 ${inGroup ? 'pl-5' : ''}`}>
          {multiSelectMode && (
            <input type="checkbox" tabIndex={-1} readOnly checked={isSelected} className="pointer-events-none size-3.5 accent-[hsl(var(--primary))]" />
          )}
          {busyAppId === app.id ? (
            <Loader2 className="size-4 shrink-0 animate-spin text-primary" />
          ) : icon ? (
            <img src={icon} alt="" draggable={false} className="size-4 shrink-0" />
          ) : (
            <AppWindow className="size-4 shrink-0 text-muted-foreground" />
          )}
          <span className="app-name truncate">{app.name}</span>
          {app.registryRoot === 'hklm32' && <span className="shrink-0 text-[10px] text-muted-foreground">32-bit</span>}
          {!inGroup && app.isSystemComponent && (
            <span className="shrink-0 rounded bg-muted px-1 text-[10px] text-muted-foreground">系统</span>
          )}
        </div>
        <div className="truncate text-muted-foreground">{app.version || '—'}</div>
        <div className={`truncate ${app.sizeBytes >= BIG_APP_BYTES ? 'font-bold text-primary' : 'text-muted-foreground'}`}>
          {formatSize(app.sizeBytes)}
        </div>
        {lastUseMode ? (
          <div
            className={`truncate ${app.lastUsedTimestamp ? '' : 'text-muted-foreground/60'}`}
            title={
              app.lastUsedTimestamp || app.lastUsedDate
                ? `最近使用：${app.lastUsedDate ?? ''}${app.launchCount ? `（启动 ${app.launchCount} 次）` : ''}`
                : '未检测到使用记录'
            }
          >
            {formatLastUsed(app.lastUsedDate, app.lastUsedTimestamp)}
          </div>
        ) : (
          <div className="truncate text-muted-foreground">{app.installDate || '—'}</div>
        )}
      </div>
    );
  };

  const groupHeader = (g: PublisherGroup) => {
    const ids = g.apps.map((a) => a.id);
    const all = ids.length > 0 && ids.every((id) => selectedIds.includes(id));
    const toggleGroup = () => {
      if (all) {
        const remaining = selectedIds.filter((id) => !ids.includes(id));
        st().setSelection(remaining[0] ?? null, remaining, true);
      } else {
        const union = [...selectedIds, ...ids.filter((id) => !selectedIds.includes(id))];
        st().setSelection(ids[0] ?? null, union, true);
      }
    };
    return (
      <div
        data-group-key={g.key}
        onClick={() => setExpanded((x) => ({ ...x, [g.key]: !x[g.key] }))}
        className="sticky top-8 z-[5] flex h-7 cursor-pointer items-center gap-2 border-b border-line bg-card px-3"
      >
        {multiSelectMode && (
          <span onClick={(e) => e.stopPropagation()} title="勾选整组">
            <Checkbox checked={all} onChange={toggleGroup} />
          </span>
        )}
        {expanded[g.key] ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
        <span className="truncate font-semibold">{g.label}</span>
        <span className="text-xs text-muted-foreground">{g.apps.length}</span>
        <span className="ml-auto text-xs text-muted-foreground">{formatSize(g.totalSizeBytes)}</span>
      </div>
    );
  };

  const allCollapsed = groups.every((g) => !expanded[g.key]);

  let body: ReactNode;
  if (loading && apps.length === 0) {
    body = (
      <div className="m-auto flex items-center gap-2 text-muted-foreground">
        <Loader2 className="size-4 animate-spin" />
        正在扫描已安装程序…
      </div>
    );
  } else if (error !== null) {
    body = (
      <div className="m-auto flex flex-col items-center gap-2">
        <p className="text-danger">{error}</p>
        <button type="button" onClick={() => void st().loadApps()} className="rounded-md border border-line px-3 py-1 hover:bg-muted">
          重试
        </button>
      </div>
    );
  } else if (visible.length === 0) {
    body = <p className="m-auto text-muted-foreground">{query ? '无匹配程序' : '列表为空'}</p>;
  } else if (viewMode === 'grouped') {
    const indexOf = new Map(visibleIds.map((id, i) => [id, i]));
    body = groups.map((g) => (
      <div key={g.key}>
        {groupHeader(g)}
        {expanded[g.key] && g.apps.map((a) => row(a, indexOf.get(a.id) ?? 0, true))}
      </div>
    ));
  } else {
    body = visible.map((a, i) => row(a, i, false));
  }

  const iconButton = 'flex h-7 items-center gap-1 rounded-md px-2 hover:bg-muted disabled:opacity-50';

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {/* Toolbar */}
      <div className="flex h-10 shrink-0 items-center gap-2 border-b border-line px-3">
        <div className="relative flex h-7 w-60 items-center">
          <Search className="pointer-events-none absolute left-2 size-3.5 text-muted-foreground" />
          <input
            ref={searchRef}
            value={query}
            placeholder="搜索程序 (Ctrl+F)"
            onChange={(e) => st().setQuery(e.target.value)}
            onContextMenu={(e) => e.preventDefault()}
            className="h-full w-full rounded-md border border-input bg-card pr-7 pl-7 outline-none focus:border-primary"
          />
          {query && (
            <button type="button" title="清除" onClick={() => st().setQuery('')} className="absolute right-1.5 text-muted-foreground hover:text-fg">
              <X className="size-3.5" />
            </button>
          )}
        </div>
        <div className="flex rounded-md border border-line p-0.5">
          <button
            type="button"
            aria-pressed={viewMode === 'list'}
            onClick={() => st().setViewMode('list')}
            className={`flex items-center gap-1 rounded px-2 py-0.5 ${viewMode === 'list' ? 'bg-primary/15 text-primary' : 'hover:bg-muted'}`}
          >
            <List className="size-3.5" />
            平铺列表
          </button>
          <button
            type="button"
            aria-pressed={viewMode === 'grouped'}
            onClick={() => st().setViewMode('grouped')}
            className={`flex items-center gap-1 rounded px-2 py-0.5 ${viewMode === 'grouped' ? 'bg-primary/15 text-primary' : 'hover:bg-muted'}`}
          >
            <FolderTree className="size-3.5" />
            厂商分组
          </button>
        </div>
        {viewMode === 'grouped' && (
          <button
            type="button"
            className={iconButton}
            onClick={() => setExpanded(allCollapsed ? Object.fromEntries(groups.map((g) => [g.key, true])) : {})}
          >
            {allCollapsed ? <ChevronsUpDown className="size-3.5" /> : <ChevronsDownUp className="size-3.5" />}
            {allCollapsed ? '全部展开' : '全部折叠'}
          </button>
        )}
        <div className="ml-auto flex items-center gap-1">
          <button type="button" title="刷新 (F5)" disabled={loading} onClick={() => void st().loadApps()} className={iconButton}>
            <RefreshCw className={`size-3.5 ${loading ? 'animate-spin' : ''}`} />
          </button>
          <button type="button" title="闲置软件梳理" onClick={() => setLaterDialog({ kind: 'idle' })} className={`relative ${iconButton}`}>
            <Hourglass className="size-3.5" />
            {idleFlag && <span data-idle-alert className="absolute top-1 right-1 size-1.5 rounded-full bg-amber-500" />}
          </button>
          {systemStatus &&
            (systemStatus.isAdmin ? (
              <span title="已获取管理员权限" className="flex h-7 items-center px-2 text-primary">
                <Shield className="size-3.5" />
              </span>
            ) : (
              <button
                type="button"
                title="以管理员身份重启以支持系统级清理"
                onClick={() => void relaunchAsAdmin()}
                className="flex h-7 items-center rounded-md px-2 text-amber-500 hover:bg-amber-500/10"
              >
                <ShieldAlert className="size-3.5" />
              </button>
            ))}
          <div className="relative" ref={toolsAnchor}>
            <button type="button" title="全局工具" onClick={() => setToolsOpen((o) => !o)} className={iconButton}>
              <Wrench className="size-3.5" />
            </button>
            {toolsOpen && (
              <ToolsMenu anchor={toolsAnchor} onClose={() => setToolsOpen(false)}>
                <MenuItem onClick={() => (setToolsOpen(false), setLaterDialog({ kind: 'updates', appId: null }))}>软件更新</MenuItem>
                <MenuItem onClick={() => (setToolsOpen(false), setLaterDialog({ kind: 'broken' }))}>失效体检</MenuItem>
                <div className="my-1 border-t border-line" />
                <MenuItem onClick={() => (setToolsOpen(false), void exportList(visible))}>导出清单</MenuItem>
                <MenuItem onClick={() => (setToolsOpen(false), void openBackupDir())}>备份目录</MenuItem>
              </ToolsMenu>
            )}
          </div>
        </div>
      </div>

      {/* Table */}
      <div role="grid" className="scrollbar-thin min-h-0 flex-1 overflow-y-auto">
        <div
          ref={headerRef}
          style={grid}
          className="sticky top-0 z-10 grid h-8 items-center border-b border-line bg-card px-3 text-xs text-muted-foreground"
        >
          <div className="relative flex items-center gap-2 pr-2">
            {multiSelectMode && (
              <Checkbox
                title="全选当前列表"
                checked={allChecked}
                onChange={(on) => (on ? selectAll() : st().setSelection(selectedId, [], true))}
              />
            )}
            <button type="button" onClick={() => st().toggleSort('name')} className="flex items-center gap-0.5 hover:text-fg">
              程序名称
              <SortMark active={sortField === 'name'} dir={sortDir} />
            </button>
            {dividerEl('name')}
          </div>
          <div className="relative pr-2">
            版本
            {dividerEl('version')}
          </div>
          <div className="relative pr-2">
            <button type="button" onClick={() => st().toggleSort('size')} className="flex items-center gap-0.5 hover:text-fg">
              大小
              <SortMark active={sortField === 'size'} dir={sortDir} />
            </button>
            {dividerEl('size')}
          </div>
          <div
            className="flex items-center gap-1"
            onContextMenu={(e) => {
              e.preventDefault();
              st().toggleSort(otherDateField);
            }}
          >
            <button
              type="button"
              title={lastUseMode ? '切回安装日期' : '切换为按最近使用排序'}
              onClick={() => st().toggleSort(otherDateField)}
              className="hover:text-fg"
            >
              {lastUseMode ? <Calendar className="size-3.5" /> : <Clock className="size-3.5" />}
            </button>
            <button
              type="button"
              title={
                lastUseMode
                  ? '按最近使用排序（右键或点左侧图标切回安装日期）'
                  : '按安装日期排序（右键或点左侧图标切至最近使用）'
              }
              onClick={() => st().toggleSort(dateField)}
              className="flex items-center gap-0.5 hover:text-fg"
            >
              {lastUseMode ? '最近使用' : '安装日期'}
              <SortMark active={sortField === dateField} dir={sortDir} />
            </button>
          </div>
        </div>
        <div className="flex min-h-[calc(100%-32px)] flex-col">{body}</div>
      </div>

      {/* Footer */}
      <div className="flex h-9 shrink-0 items-center gap-3 border-t border-line bg-card px-3 text-xs">
        {multiSelectMode ? (
          <>
            <span>已选 {checked.length} 项</span>
            <button type="button" onClick={selectAll} className="hover:text-primary">全选</button>
            <button type="button" onClick={invert} className="hover:text-primary">反选</button>
            <div className="ml-auto flex items-center gap-2">
              <button
                type="button"
                disabled={checked.length === 0}
                onClick={() => listUninstall(checked)}
                className="rounded-md bg-primary px-2.5 py-1 text-primary-foreground disabled:opacity-50"
              >
                批量卸载
              </button>
              <button
                type="button"
                disabled={checked.length === 0}
                onClick={forceRemoveChecked}
                className="rounded-md bg-danger px-2.5 py-1 text-white disabled:opacity-50"
              >
                批量强删
              </button>
              <button type="button" onClick={() => st().clearMultiSelection()} className="rounded-md border border-line px-2.5 py-1 hover:bg-muted">
                退出
              </button>
            </div>
          </>
        ) : (
          <>
            <div className="flex rounded-md border border-line p-0.5">
              {(['desktop', 'store'] as const).map((t) => (
                <button
                  key={t}
                  type="button"
                  aria-pressed={tab === t}
                  onClick={() => st().setTab(t)}
                  className={`rounded px-2 py-0.5 ${tab === t ? 'bg-primary/15 text-primary' : 'hover:bg-muted'}`}
                >
                  {t === 'desktop' ? '桌面程序' : '应用商店'}
                </button>
              ))}
            </div>
            {tab === 'desktop' && (
              <Checkbox label="系统组件" checked={includeSystem} onChange={(on) => st().setIncludeSystem(on)} />
            )}
            <button
              type="button"
              title="开启复选框多选模式"
              onClick={() => st().setMultiSelectMode(true)}
              className="rounded-md border border-line px-2 py-0.5 hover:bg-muted"
            >
              多选
            </button>
            <span className="ml-auto text-muted-foreground">
              共 {visible.length} 项 · {formatSize(totalSize)}
            </span>
          </>
        )}
        <span
          title="拖动调整窗口大小"
          onMouseDown={(e) => {
            if (e.button === 0) void startResizeDragging().catch(() => undefined);
          }}
          className="ml-1 size-3 cursor-se-resize border-r-2 border-b-2 border-muted-foreground/50"
        />
      </div>

      <BatchUninstallDialog apps={batchApps ?? []} open={batchApps !== null} onClose={() => setBatchApps(null)} />
      <LeftoversDialog />
      {/* Idle, broken-entry, updates and detail dialogs mount here with their issues. */}
      <span hidden data-later-dialog={laterDialog?.kind ?? ''} />
    </div>
  );
}
