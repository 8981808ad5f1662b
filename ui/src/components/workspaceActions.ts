// The workspace's actions that call the native side and report through the toast.
import { kitApi } from '../api/kitApi';
import type { InstalledApp } from '../api/types';
import { uninstallerApi } from '../api/uninstallerApi';
import { saveFileDialog } from '../bridge/bridge';
import { websiteUrl } from '../lib/appList';
import { errorText } from '../lib/errorText';
import { useAppStore } from '../stores/appStore';
import { useUninstallerStore } from '../stores/uninstallerStore';

const toast = (text: string) => useAppStore.getState().showToast(text);
const store = () => useUninstallerStore.getState();

/** One uninstall at a time from the list; a clean uninstall opens the leftover scan. */
export async function uninstallSingle(app: InstalledApp, quiet: boolean): Promise<void> {
  if (store().busyAppId !== null) return;
  store().setBusyAppId(app.id);
  try {
    const result = await uninstallerApi.uninstallApp(app, quiet);
    await store().loadApps();
    if (result.stillRegistered) {
      toast('卸载已取消或未完成');
    } else {
      toast('卸载完成，正在扫描残留');
      await store().openLeftoverScan(app, 'after-uninstall');
    }
  } catch (reason) {
    toast(errorText(reason));
  } finally {
    store().setBusyAppId(null);
  }
}

export async function openFolder(app: InstalledApp): Promise<void> {
  if (!app.installLocation) {
    toast('未记录安装目录');
    return;
  }
  await uninstallerApi.openInstallFolder(app.installLocation).catch((r) => toast(errorText(r)));
}

export async function openRegistry(app: InstalledApp): Promise<void> {
  await uninstallerApi.openRegistryKey(app.registryKeyPath).catch((r) => toast(errorText(r)));
}

/** A web address goes only to the host's opener; anything else is searched for. */
export async function openWebsite(app: InstalledApp): Promise<void> {
  const url = websiteUrl(app.urlInfoAbout);
  try {
    if (url) await kitApi.openExternal(url);
    else await uninstallerApi.searchInDefaultBrowser(`${app.name} 官网`);
  } catch {
    toast('无法打开浏览器链接');
  }
}

export async function removeEntry(app: InstalledApp): Promise<void> {
  try {
    await uninstallerApi.removeRegistryEntry(app);
    toast('已移除注册表条目并备份');
    await store().loadApps();
  } catch (reason) {
    toast(errorText(reason));
  }
}

export async function copyName(app: InstalledApp): Promise<void> {
  try {
    await kitApi.copyText(app.name);
    toast('已复制');
  } catch {
    toast('复制失败');
  }
}

export async function exportList(visible: InstalledApp[], now: Date = new Date()): Promise<void> {
  try {
    const path = await saveFileDialog({
      title: '导出已安装软件清单',
      defaultPath: `quellary-apps-${now.toISOString().slice(0, 10)}.html`,
      filters: [
        { name: 'HTML 网页报表', extensions: ['html'] },
        { name: 'CSV 表格 (Excel)', extensions: ['csv'] },
        { name: 'Markdown 文档', extensions: ['md'] },
      ],
    });
    if (!path) return;
    const n = await uninstallerApi.exportAppList(visible, path);
    toast(`已导出 ${n} 项`);
  } catch (reason) {
    toast(errorText(reason));
  }
}

export async function openBackupDir(): Promise<void> {
  await uninstallerApi.openBackupDir().catch((r) => toast(errorText(r)));
}

export async function relaunchAsAdmin(): Promise<void> {
  await uninstallerApi.relaunchAsAdmin().catch((r) => toast(errorText(r)));
}
