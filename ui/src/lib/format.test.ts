import { describe, expect, it } from 'vitest';
import { formatLastUsed, formatSize, usageSourceLabel } from './format';

describe('formatSize', () => {
  it.each([
    [undefined, '—'],
    [null, '—'],
    [0, '—'],
    [-5, '—'],
    [Number.NaN, '—'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [15 * 1024 * 1024, '15.0 MB'],
    // Decimals follow the value before rounding.
    [99.96 * 1024 * 1024, '100.0 MB'],
    [150 * 1024 ** 3, '150 GB'],
    [2048 * 1024 ** 4, '2048 TB'],
  ])('%s -> %s', (bytes, text) => {
    expect(formatSize(bytes as number)).toBe(text);
  });
});

describe('formatLastUsed', () => {
  const now = 1_800_000_000;
  const daysAgo = (d: number) => now - d * 86400;
  it.each([
    { kind: 'nothing recorded', date: '', ts: null, text: '未记录' },
    { kind: 'timestamp 0 counts as none', date: '', ts: 0, text: '未记录' },
    { kind: 'date only', date: '2024-03-01', ts: null, text: '2024-03-01' },
    { kind: 'in the future', date: 'x', ts: now + 500, text: '今天' },
    { kind: 'hours ago', date: 'x', ts: now - 3600, text: '今天' },
    { kind: 'one day', date: 'x', ts: daysAgo(1), text: '昨天' },
    { kind: 'days', date: 'x', ts: daysAgo(29), text: '29天前' },
    { kind: 'months', date: 'x', ts: daysAgo(30), text: '1个月前' },
    { kind: 'last month band', date: 'x', ts: daysAgo(364), text: '12个月前' },
    { kind: '400 days: the stored date', date: '2023-01-02', ts: daysAgo(400), text: '2023-01-02' },
    { kind: 'a year without date text', date: '', ts: daysAgo(365), text: '未记录' },
  ])('$kind', ({ date, ts, text }) => {
    expect(formatLastUsed(date, ts, now)).toBe(text);
  });
});

describe('usageSourceLabel', () => {
  it.each([
    ['userAssist', '启动记录'],
    ['bam', '系统执行日志'],
    ['prefetch', '预读记录'],
    ['appData', '数据目录活跃'],
    [null, '无记录'],
    ['toString', '无记录'],
  ])('%s', (source, label) => {
    expect(usageSourceLabel(source)).toBe(label);
  });
});
