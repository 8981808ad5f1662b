// The workspace's derived list: tab filter, search, sort, publisher groups, column widths and
// the idle-alert flag. Plain functions so the tables in appList.test.ts cover them.
import type { IdleAlertConfig, InstalledApp } from '../api/types';

export type AppTab = 'desktop' | 'store';
export type SortField = 'name' | 'size' | 'date' | 'lastUsed';
export type SortDir = 'asc' | 'desc';

const collator = new Intl.Collator();

export function matchesQuery(app: InstalledApp, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [app.name, app.publisher, app.version].some((field) => (field ?? '').toLowerCase().includes(q));
}

export function compareApps(a: InstalledApp, b: InstalledApp, field: SortField, dir: SortDir): number {
  const factor = dir === 'asc' ? 1 : -1;
  switch (field) {
    case 'name':
      return collator.compare(a.name.toLowerCase(), b.name.toLowerCase()) * factor;
    case 'size':
      return ((a.sizeBytes || 0) - (b.sizeBytes || 0)) * factor;
    case 'date':
      return collator.compare(a.installDate ?? '', b.installDate ?? '') * factor;
    case 'lastUsed': {
      const ta = a.lastUsedTimestamp ?? null;
      const tb = b.lastUsedTimestamp ?? null;
      // Never-used apps stay at the bottom in both directions.
      if (ta !== null && tb !== null) return (ta - tb) * factor;
      if (ta !== null) return -1;
      if (tb !== null) return 1;
      return collator.compare(a.installDate ?? '', b.installDate ?? '') * factor;
    }
  }
}

/** The apps of the tab, filtered by the search text and sorted stably. */
export function visibleApps(
  apps: readonly InstalledApp[],
  tab: AppTab,
  query: string,
  field: SortField,
  dir: SortDir,
): InstalledApp[] {
  return apps
    .filter((app) => app.kind === tab && matchesQuery(app, query))
    .sort((a, b) => compareApps(a, b, field, dir));
}

export const UNKNOWN_GROUP_KEY = '__unknown__';
export const UNKNOWN_GROUP_LABEL = '其他程序';

// One trailing English company form; nothing needs to stand before it.
const ENGLISH_FORM = /,?\s*(?:inc\.?|corp\.?|corporation|ltd\.?|llc\.?|limited|gmbh|co\.,?\s*ltd\.?|s\.a\.r\.l\.?)$/i;
// Longest first, so "股份有限公司" is removed whole rather than only "有限公司".
const CHINESE_FORMS = ['信息技术有限公司', '网络科技有限公司', '股份有限公司', '科技有限公司', '有限公司'];

export function publisherGroupKey(publisher: string | null | undefined): { key: string; label: string } {
  let name = (publisher ?? '').trim().replace(ENGLISH_FORM, '');
  const form = CHINESE_FORMS.find((f) => name.endsWith(f));
  if (form) name = name.slice(0, -form.length);
  name = name.trim();
  if (!name) return { key: UNKNOWN_GROUP_KEY, label: UNKNOWN_GROUP_LABEL };
  return { key: name.toLowerCase(), label: name };
}

export interface PublisherGroup {
  key: string;
  label: string;
  apps: InstalledApp[];
  totalSizeBytes: number;
}

export function groupByPublisher(visible: readonly InstalledApp[]): PublisherGroup[] {
  const groups = new Map<string, PublisherGroup>();
  for (const app of visible) {
    const { key, label } = publisherGroupKey(app.publisher);
    let group = groups.get(key);
    if (!group) {
      group = { key, label, apps: [], totalSizeBytes: 0 };
      groups.set(key, group);
    }
    group.apps.push(app);
    group.totalSizeBytes += app.sizeBytes || 0;
  }
  return [...groups.values()].sort((a, b) => {
    if (a.key === UNKNOWN_GROUP_KEY || b.key === UNKNOWN_GROUP_KEY) {
      return (a.key === UNKNOWN_GROUP_KEY ? 1 : 0) - (b.key === UNKNOWN_GROUP_KEY ? 1 : 0);
    }
    if (a.apps.length !== b.apps.length) return b.apps.length - a.apps.length;
    if (a.totalSizeBytes !== b.totalSizeBytes) return b.totalSizeBytes - a.totalSizeBytes;
    return collator.compare(a.label.toLowerCase(), b.label.toLowerCase());
  });
}

export interface ColumnRatios {
  name: number;
  version: number;
  size: number;
  date: number;
}

export const COL_RATIOS_KEY = 'qy.colRatios.v3';
export const DEFAULT_COL_RATIOS: ColumnRatios = { name: 44, version: 18, size: 16, date: 22 };

/** Stored widths, each missing or zero field taking its default, scaled to sum to 100. */
export function parseColumnRatios(stored: string | null): ColumnRatios {
  if (!stored) return { ...DEFAULT_COL_RATIOS };
  let raw: unknown;
  try {
    raw = JSON.parse(stored);
  } catch {
    return { ...DEFAULT_COL_RATIOS };
  }
  const obj = (typeof raw === 'object' && raw !== null ? raw : {}) as Record<string, unknown>;
  const pick = (k: keyof ColumnRatios) => {
    const v = Number(obj[k]);
    return v && Number.isFinite(v) ? v : DEFAULT_COL_RATIOS[k];
  };
  const r = { name: pick('name'), version: pick('version'), size: pick('size'), date: pick('date') };
  const sum = r.name + r.version + r.size + r.date;
  if (!(sum > 0)) return { ...DEFAULT_COL_RATIOS };
  return {
    name: (r.name / sum) * 100,
    version: (r.version / sum) * 100,
    size: (r.size / sum) * 100,
    date: (r.date / sum) * 100,
  };
}

export function gridTemplate(r: ColumnRatios): string {
  return `minmax(0, ${r.name}fr) minmax(0, ${r.version}fr) minmax(0, ${r.size}fr) minmax(0, ${r.date}fr)`;
}

export type Divider = 'name' | 'version' | 'size';

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

/** Moves one divider by `delta` percent; the pair around it keeps its sum. */
export function dragDivider(start: ColumnRatios, divider: Divider, delta: number): ColumnRatios {
  const next = { ...start };
  if (divider === 'name') {
    const pair = start.name + start.version;
    next.name = clamp(start.name + delta, 24, pair - 11);
    next.version = pair - next.name;
  } else if (divider === 'version') {
    const pair = start.version + start.size;
    next.version = clamp(start.version + delta, 11, pair - 11);
    next.size = pair - next.version;
  } else {
    const pair = start.size + start.date;
    next.size = clamp(start.size + delta, 11, pair - 14);
    next.date = pair - next.size;
  }
  return next;
}

/** The dot on the idle button: a used, non-system app idle for long and large enough. */
export function idleAlertRaised(apps: readonly InstalledApp[], config: IdleAlertConfig, nowSeconds: number): boolean {
  if (!config.enabled) return false;
  const before = nowSeconds - config.minDays * 86400;
  const minBytes = config.minSizeMb * 1024 * 1024;
  return apps.some(
    (app) =>
      !app.isSystemComponent &&
      app.lastUsedTimestamp != null &&
      app.lastUsedTimestamp < before &&
      (app.sizeBytes || 0) >= minBytes,
  );
}

/** The ids from the focused app to the clicked one, inclusive, in visible order. */
export function rangeIds(visibleIds: readonly string[], fromId: string, toId: string): string[] {
  const a = visibleIds.indexOf(fromId);
  const b = visibleIds.indexOf(toId);
  if (a < 0 || b < 0) return [toId];
  return visibleIds.slice(Math.min(a, b), Math.max(a, b) + 1);
}

/** A web address the opener may take; anything else is searched for instead. */
export function websiteUrl(urlInfoAbout: string | null | undefined): string | null {
  const url = (urlInfoAbout ?? '').trim();
  return /^https?:\/\//i.test(url) ? url : null;
}
