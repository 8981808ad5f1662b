import { invoke } from '../bridge/bridge';
import type {
  AiInspectionResult,
  AppIconRequest,
  AppSizeRequest,
  AppUpdateCheckResult,
  BrokenEntry,
  CleanResult,
  IdleAnalysis,
  InstalledApp,
  LeftoverItem,
  LeftoverScanResult,
  LockingProcess,
  SystemStatus,
  UninstallResult,
  UpgradeAppResult,
} from './types';

// One method per uninstaller command ("qy_" + the method name in snake case), each returning
// the command's promise unchanged. Apps go back exactly as the page holds them.
export const uninstallerApi = {
  getSystemStatus: () => invoke<SystemStatus>('qy_get_system_status', {}),
  relaunchAsAdmin: () => invoke<null>('qy_relaunch_as_admin', {}),
  listApps: (includeSystem: boolean, includeStore: boolean) =>
    invoke<InstalledApp[]>('qy_list_apps', { includeSystem, includeStore }),
  getAppIcons: (requests: AppIconRequest[]) => invoke<Record<string, string>>('qy_get_app_icons', { requests }),
  calculateAppSize: (installLocation: string) => invoke<number>('qy_calculate_app_size', { installLocation }),
  calculateAppSizesBatch: (requests: AppSizeRequest[]) =>
    invoke<Record<string, number>>('qy_calculate_app_sizes_batch', { requests }),
  uninstallApp: (app: InstalledApp, quiet: boolean) => invoke<UninstallResult>('qy_uninstall_app', { app, quiet }),
  scanLeftovers: (app: InstalledApp) => invoke<LeftoverScanResult>('qy_scan_leftovers', { app }),
  cleanLeftovers: (appName: string, items: LeftoverItem[], permanent: boolean, scheduleRebootOnLock: boolean) =>
    invoke<CleanResult>('qy_clean_leftovers', { appName, items, permanent, scheduleRebootOnLock }),
  removeRegistryEntry: (app: InstalledApp) => invoke<string | null>('qy_remove_registry_entry', { app }),
  openInstallFolder: (path: string) => invoke<null>('qy_open_install_folder', { path }),
  openRegistryKey: (registryPath: string) => invoke<null>('qy_open_registry_key', { registryPath }),
  searchInDefaultBrowser: (query: string) => invoke<null>('qy_search_in_default_browser', { query }),
  openBackupDir: () => invoke<null>('qy_open_backup_dir', {}),
  findLockingProcesses: (paths: string[]) => invoke<LockingProcess[]>('qy_find_locking_processes', { paths }),
  killProcesses: (pids: number[]) => invoke<number>('qy_kill_processes', { pids }),
  findBrokenEntries: (apps: InstalledApp[]) => invoke<BrokenEntry[]>('qy_find_broken_entries', { apps }),
  removeBrokenEntries: (apps: InstalledApp[]) => invoke<CleanResult>('qy_remove_broken_entries', { apps }),
  exportAppList: (apps: InstalledApp[], path: string) => invoke<number>('qy_export_app_list', { apps, path }),
  analyzeIdleApps: (apps: InstalledApp[], minInactiveDays: number, neverUsedOnly: boolean, ignoredIds: string[]) =>
    invoke<IdleAnalysis>('qy_analyze_idle_apps', { apps, minInactiveDays, neverUsedOnly, ignoredIds }),
  createRestorePoint: (description: string) => invoke<string>('qy_create_restore_point', { description }),
  analyzeAppWithAi: (app: InstalledApp) => invoke<AiInspectionResult>('qy_analyze_app_with_ai', { app }),
  checkAppUpdates: () => invoke<AppUpdateCheckResult>('qy_check_app_updates', {}),
  checkSingleAppUpdate: (app: InstalledApp) => invoke<AppUpdateCheckResult>('qy_check_single_app_update', { app }),
  getAppUpdateNotes: (packageId: string) => invoke<string>('qy_get_app_update_notes', { packageId }),
  cancelUpgrade: () => invoke<null>('qy_cancel_upgrade', {}),
  upgradeApp: (packageId: string, silent: boolean) => invoke<UpgradeAppResult>('qy_upgrade_app', { packageId, silent }),
};
