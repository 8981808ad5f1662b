// Formatters shared by the uninstaller views.

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** A byte count in 1024 steps; "—" for nothing. */
export function formatSize(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '—';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const decimals = unit === 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
  return `${value.toFixed(decimals)} ${SIZE_UNITS[unit]}`;
}

/** How long ago a program was last used; `nowSeconds` is passed in by tests. */
export function formatLastUsed(
  lastUsedDate: string | null | undefined,
  lastUsedTimestamp: number | null | undefined,
  nowSeconds: number = Date.now() / 1000,
): string {
  const date = lastUsedDate ?? '';
  if (!lastUsedTimestamp) return date || '未记录';
  const days = Math.floor((nowSeconds - lastUsedTimestamp) / 86400);
  if (days <= 0) return '今天';
  if (days === 1) return '昨天';
  if (days < 30) return `${days}天前`;
  if (days < 365) return `${Math.floor(days / 30)}个月前`;
  return date || '未记录';
}

const USAGE_SOURCE_LABELS: Record<string, string> = {
  userAssist: '启动记录',
  bam: '系统执行日志',
  prefetch: '预读记录',
  appData: '数据目录活跃',
};

export function usageSourceLabel(source: string | null | undefined): string {
  return (source && Object.hasOwn(USAGE_SOURCE_LABELS, source) && USAGE_SOURCE_LABELS[source]) || '无记录';
}
