// The host bridge as the page sees it, for tests in the browser: installed by an init script
// before any page script runs. It answers from a seeded state and records every call in
// window.__calls; window.__emit delivers a native event to the page's listeners.
// With `relay` set, the page's kit_/qy_ commands go to a real core instead (see coreRelay.ts);
// plug-in calls and listeners stay here.

export interface MockConfig {
  manifest: Record<string, unknown>;
  settings: Record<string, unknown>;
  apps: Record<string, unknown>[];
  isAdmin?: boolean;
  /** app id -> leftover items its scan finds */
  leftovers?: Record<string, unknown[]>;
  /** answers of successive qy_clean_leftovers calls; the last one repeats */
  cleanResults?: Record<string, unknown>[];
  locking?: { pid: number; name: string }[];
  /** app ids whose uninstaller the user cancels (still registered afterwards) */
  cancelIds?: string[];
  /** milliseconds each uninstall takes */
  uninstallMs?: number;
  icons?: Record<string, string>;
  /** name of a function exposed to the page that forwards kit_/qy_ commands to a real core */
  relay?: string;
}

/** What a relay function answers: the core's value, or its error exactly as it came. */
export type RelayAnswer = { ok: true; value: unknown } | { ok: false; error: unknown };

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** Runs inside the page (serialised by Playwright), so it uses nothing from outside. */
export function installMockHost(config: MockConfig): void {
  const w = window as unknown as Record<string, unknown>;
  const calls: RecordedCall[] = [];
  const listeners = new Map<number, { event: string; handler: (e: unknown) => void }>();
  let nextId = 1;
  let settings = { ...config.settings };
  const removed = new Set<string>();
  const cleanResults = [...(config.cleanResults ?? [])];
  const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

  const answer = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    if (config.relay && (cmd.startsWith('kit_') || cmd.startsWith('qy_'))) {
      const relay = w[config.relay] as (cmd: string, args: unknown) => Promise<RelayAnswer>;
      const got = await relay(cmd, args);
      if (!got.ok) throw got.error;
      return got.value;
    }
    switch (cmd) {
      case 'kit_get_manifest':
        return config.manifest;
      case 'kit_get_settings':
        return settings;
      case 'kit_save_settings':
        settings = args.settings as Record<string, unknown>;
        return null;
      case 'kit_get_ai_catalog':
      case 'kit_sync_ai_catalog':
        return { providers: [] };
      case 'kit_get_ai_state':
        return { profiles: [], slotBindings: {} };
      case 'kit_list_shared_ai_profiles':
        return [];
      case 'kit_check_update':
        return { hasUpdate: false, latestVersion: '0.2.12' };
      case 'kit_set_tray_color':
        return null;
      case 'qy_get_system_status':
        return { isAdmin: !!config.isAdmin, backupRoot: 'C:\\Backups' };
      case 'qy_list_apps':
        return config.apps.filter(
          (a) => !removed.has(a.id as string) && (a.kind === 'desktop' || args.includeStore === true),
        );
      case 'qy_get_app_icons':
        return config.icons ?? {};
      case 'qy_calculate_app_sizes_batch':
        return {};
      case 'qy_calculate_app_size':
        return 0;
      case 'qy_uninstall_app': {
        const app = args.app as { id: string };
        await sleep(config.uninstallMs ?? 0);
        const cancelled = (config.cancelIds ?? []).includes(app.id);
        if (!cancelled) removed.add(app.id);
        return { appId: app.id, exitCode: 0, stillRegistered: cancelled, durationMs: 1 };
      }
      case 'qy_scan_leftovers': {
        const app = args.app as { id: string; name: string };
        const items = config.leftovers?.[app.id] ?? [];
        return { appId: app.id, appName: app.name, items, totalSizeBytes: 0, scanMs: 12 };
      }
      case 'qy_clean_leftovers':
        return (
          (cleanResults.length > 1 ? cleanResults.shift() : cleanResults[0]) ?? {
            removedCount: (args.items as { selected: boolean }[]).filter((i) => i.selected).length,
            scheduledRebootCount: 0,
            freedBytes: 0,
            backupDir: null,
            failed: [],
          }
        );
      case 'qy_find_locking_processes':
        return config.locking ?? [];
      case 'qy_kill_processes':
        return (args.pids as number[]).length;
      case 'qy_create_restore_point':
        return args.description;
      default:
        if (cmd.startsWith('plugin:')) return null;
        throw `Command ${cmd} not found`;
    }
  };

  w.__calls = calls;
  w.__emit = (event: string, payload: unknown) => {
    for (const [id, l] of listeners) if (l.event === event) setTimeout(() => l.handler({ event, id, payload }), 0);
  };
  w.__QUELLARY__ = {
    invoke(cmd: string, args: Record<string, unknown>) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      return answer(cmd, args);
    },
    async listen(event: string, handler: (e: unknown) => void) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    async unlisten(_event: string, id: number) {
      listeners.delete(id);
    },
  };
}
