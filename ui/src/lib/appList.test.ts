import { describe, expect, it } from 'vitest';
import { app } from '../test/fixtures';
import {
  DEFAULT_COL_RATIOS,
  dragDivider,
  groupByPublisher,
  idleAlertRaised,
  matchesQuery,
  parseColumnRatios,
  publisherGroupKey,
  rangeIds,
  visibleApps,
  websiteUrl,
  type SortDir,
  type SortField,
} from './appList';

describe('search', () => {
  const a = app('a', { name: 'Visual Studio Code', publisher: 'Microsoft Corporation', version: '1.95.3' });
  it.each([
    ['', true],
    ['   ', true],
    ['  STUDIO ', true],
    ['microsoft', true],
    ['1.95', true],
    ['vscode', false],
    ['hklm', false],
  ])('%j -> %s', (query, hit) => {
    expect(matchesQuery(a, query)).toBe(hit);
  });

  it('keeps only the tab\'s kind', () => {
    const apps = [app('d'), app('s', { kind: 'store' })];
    expect(visibleApps(apps, 'store', '', 'name', 'asc').map((x) => x.id)).toEqual(['s']);
  });
});

describe('sorting', () => {
  // Listing order is the native one (by lower-cased name); ties must keep it.
  const apps = [
    app('a', { name: 'alpha', sizeBytes: 300, installDate: '2024-01-05', lastUsedTimestamp: null }),
    app('b', { name: 'Bravo', sizeBytes: 100, installDate: '2023-06-01', lastUsedTimestamp: 2000 }),
    app('c', { name: 'charlie', sizeBytes: 300, installDate: '', lastUsedTimestamp: null }),
    app('d', { name: 'delta', sizeBytes: 200, installDate: '2024-01-05', lastUsedTimestamp: 1000 }),
  ];
  it.each<{ field: SortField; dir: SortDir; ids: string[] }>([
    { field: 'name', dir: 'asc', ids: ['a', 'b', 'c', 'd'] },
    { field: 'name', dir: 'desc', ids: ['d', 'c', 'b', 'a'] },
    { field: 'size', dir: 'desc', ids: ['a', 'c', 'd', 'b'] },
    { field: 'size', dir: 'asc', ids: ['b', 'd', 'a', 'c'] },
    { field: 'date', dir: 'desc', ids: ['a', 'd', 'b', 'c'] },
    { field: 'date', dir: 'asc', ids: ['c', 'b', 'a', 'd'] },
    // Never-used apps stay last in both directions, ordered by install date.
    { field: 'lastUsed', dir: 'desc', ids: ['b', 'd', 'a', 'c'] },
    { field: 'lastUsed', dir: 'asc', ids: ['d', 'b', 'c', 'a'] },
  ])('$field $dir', ({ field, dir, ids }) => {
    expect(visibleApps(apps, 'desktop', '', field, dir).map((x) => x.id)).toEqual(ids);
  });
});

describe('publisher groups', () => {
  it.each([
    ['Microsoft Corporation', 'microsoft', 'Microsoft'],
    ['Adobe Inc.', 'adobe', 'Adobe'],
    ['ADOBE, INC', 'adobe', 'ADOBE'],
    ['Tencent Co., Ltd.', 'tencent', 'Tencent'],
    ['Tencent co.,ltd', 'tencent', 'Tencent'],
    ['Foo GmbH', 'foo', 'Foo'],
    ['Bar s.a.r.l.', 'bar', 'Bar'],
    ['Acme Ltd. Ltd.', 'acme ltd.', 'Acme Ltd.'],
    ['腾讯科技(深圳)有限公司', '腾讯科技(深圳)', '腾讯科技(深圳)'],
    ['北京金山办公软件股份有限公司', '北京金山办公软件', '北京金山办公软件'],
    ['某某网络科技有限公司', '某某', '某某'],
    ['  ', '__unknown__', '其他程序'],
    ['Inc.', '__unknown__', '其他程序'],
  ])('%j -> %s', (publisher, key, label) => {
    expect(publisherGroupKey(publisher)).toEqual({ key, label });
  });

  it('orders by count, then size, then label; unknown always last', () => {
    const groups = groupByPublisher([
      app('u1', { publisher: '' }),
      app('u2', { publisher: '' }),
      app('u3', { publisher: '' }),
      app('z', { publisher: 'Zeta Ltd', sizeBytes: 5 }),
      app('m1', { publisher: 'Mozilla Corporation', sizeBytes: 1 }),
      app('m2', { publisher: 'mozilla, inc.', sizeBytes: 1 }),
      app('b', { publisher: 'Beta', sizeBytes: 5 }),
      app('y', { publisher: 'Yankee', sizeBytes: 9 }),
    ]);
    expect(groups.map((g) => [g.key, g.label, g.apps.length, g.totalSizeBytes])).toEqual([
      ['mozilla', 'Mozilla', 2, 2],
      ['yankee', 'Yankee', 1, 9],
      ['beta', 'Beta', 1, 5],
      ['zeta', 'Zeta', 1, 5],
      ['__unknown__', '其他程序', 3, 0],
    ]);
  });
});

describe('column ratios', () => {
  it.each([
    { stored: null, want: DEFAULT_COL_RATIOS },
    { stored: '{not json', want: DEFAULT_COL_RATIOS },
    { stored: '{"name":50,"version":20,"size":10,"date":20}', want: { name: 50, version: 20, size: 10, date: 20 } },
    // A zero field takes its default before scaling.
    {
      stored: '{"name":0,"version":10,"size":10,"date":10}',
      want: { name: (44 / 74) * 100, version: (10 / 74) * 100, size: (10 / 74) * 100, date: (10 / 74) * 100 },
    },
    { stored: '{"name":-100,"version":10,"size":10,"date":10}', want: DEFAULT_COL_RATIOS },
  ])('$stored', ({ stored, want }) => {
    const got = parseColumnRatios(stored);
    for (const k of ['name', 'version', 'size', 'date'] as const) expect(got[k]).toBeCloseTo(want[k]);
  });

  it.each([
    { divider: 'name' as const, delta: -90, name: 24, version: 38 },
    { divider: 'name' as const, delta: 90, name: 51, version: 11 },
    { divider: 'version' as const, delta: -90, version: 11, size: 23 },
    { divider: 'size' as const, delta: 90, size: 24, date: 14 },
  ])('dragging $divider by $delta stops at the minimum', ({ divider, delta, ...want }) => {
    expect(dragDivider(DEFAULT_COL_RATIOS, divider, delta)).toMatchObject(want);
  });
});

describe('idle alert flag', () => {
  const now = 1_800_000_000;
  const old = now - 100 * 86400;
  const big = 200 * 1024 * 1024;
  const on = { enabled: true, minDays: 90, minSizeMb: 100 };
  it.each([
    { kind: 'old and big', a: app('a', { lastUsedTimestamp: old, sizeBytes: big }), cfg: on, raised: true },
    { kind: 'rule off', a: app('a', { lastUsedTimestamp: old, sizeBytes: big }), cfg: { ...on, enabled: false }, raised: false },
    { kind: 'never used', a: app('a', { lastUsedTimestamp: null, sizeBytes: big }), cfg: on, raised: false },
    { kind: 'recent', a: app('a', { lastUsedTimestamp: now - 10 * 86400, sizeBytes: big }), cfg: on, raised: false },
    { kind: 'small', a: app('a', { lastUsedTimestamp: old, sizeBytes: 1024 }), cfg: on, raised: false },
    { kind: 'system component', a: app('a', { lastUsedTimestamp: old, sizeBytes: big, isSystemComponent: true }), cfg: on, raised: false },
  ])('$kind', ({ a, cfg, raised }) => {
    expect(idleAlertRaised([a], cfg, now)).toBe(raised);
  });
});

describe('helpers', () => {
  it('a range runs between two visible ids in either direction', () => {
    expect(rangeIds(['a', 'b', 'c', 'd'], 'c', 'a')).toEqual(['a', 'b', 'c']);
    expect(rangeIds(['a', 'b'], 'gone', 'b')).toEqual(['b']);
  });

  it.each([
    [' https://example.org/ ', 'https://example.org/'],
    ['HTTP://x.y', 'HTTP://x.y'],
    ['javascript:alert(1)', null],
    ['file:///C:/', null],
    ['www.example.org', null],
    [null, null],
  ])('website %j -> %j', (raw, url) => {
    expect(websiteUrl(raw)).toBe(url);
  });
});
