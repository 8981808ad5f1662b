import { Database, FileText, Folder, Link, Loader2, ShieldCheck, Trash2, X } from 'lucide-react';
import type { LeftoverItem } from '../api/types';
import { uninstallerApi } from '../api/uninstallerApi';
import { errorText } from '../lib/errorText';
import { formatSize } from '../lib/format';
import { useAppStore } from '../stores/appStore';
import { useUninstallerStore } from '../stores/uninstallerStore';
import { Checkbox, Modal } from './Modal';

const TITLES = { force: '强制删除', 'scan-only': '残留扫描', 'after-uninstall': '深度清理' } as const;

function KindIcon({ kind }: { kind: LeftoverItem['kind'] }) {
  if (kind === 'directory') return <Folder className="size-4 shrink-0 text-amber-500" />;
  if (kind === 'file') return <FileText className="size-4 shrink-0 text-sky-500" />;
  if (kind === 'shortcut') return <Link className="size-4 shrink-0 text-violet-500" />;
  return <Database className="size-4 shrink-0 text-emerald-500" />;
}

export function LeftoversDialog() {
  const d = useUninstallerStore((s) => s.leftoverDialog);
  const toast = useAppStore((s) => s.showToast);
  const st = useUninstallerStore.getState;

  const selected = d.items.filter((i) => i.selected);
  const selectedSize = selected.reduce((sum, i) => sum + (i.sizeBytes || 0), 0);
  const allSelected = d.items.length > 0 && selected.length === d.items.length;
  const close = () => {
    if (!st().leftoverDialog.cleaning) st().closeLeftoverDialog();
  };

  const clean = async () => {
    const result = await st().executeCleanLeftovers();
    if (!result) toast('清理失败，请重试');
    else if (result.failed.length === 0) toast(`已清理 ${result.removedCount} 项`);
    else toast(`已清理 ${result.removedCount} 项，${result.failed.length} 项失败`);
  };

  const endProcesses = async () => {
    const pids = d.lockingProcesses.map((p) => p.pid);
    try {
      if (d.outcome) {
        const result = await st().killLockingAndRetryClean(pids);
        if (result && result.failed.length === 0) toast(`已结束占用并清理 ${result.removedCount} 项`);
        else toast('已结束占用并重试清理');
      } else {
        const n = await uninstallerApi.killProcesses(pids);
        toast(`已结束 ${n} 个占用进程`);
        await st().checkLeftoverLocks();
      }
    } catch (reason) {
      toast(errorText(reason));
    }
  };

  const openBackup = (dir: string) => void uninstallerApi.openInstallFolder(dir).catch((r) => toast(errorText(r)));

  const hasItems = d.items.length > 0;
  const showOptions = !d.scanning && !d.outcome && hasItems;

  let body;
  if (d.scanning) {
    body = (
      <div className="flex flex-col items-center gap-2 py-10 text-muted-foreground">
        <Loader2 className="size-5 animate-spin text-primary" />
        正在扫描目录、快捷方式与注册表残留…
      </div>
    );
  } else if (d.outcome) {
    const o = d.outcome;
    body = (
      <div className="flex flex-col gap-3 p-5">
        <div className="rounded-lg border border-line bg-primary/5 p-4">
          <p className="font-semibold">
            已清理 {o.removedCount} 项，释放 {formatSize(o.freedBytes)}
          </p>
          {o.scheduledRebootCount > 0 && (
            <p className="mt-1 text-xs text-amber-600 dark:text-amber-400">
              另有 {o.scheduledRebootCount} 项被系统占用，已排期重启后自动删除
            </p>
          )}
          {o.backupDir && (
            <button type="button" onClick={() => openBackup(o.backupDir!)} className="mt-2 rounded-md border border-line px-2 py-0.5 text-xs hover:bg-muted">
              看备份
            </button>
          )}
        </div>
        {o.failed.length > 0 && (
          <div className="rounded-lg border border-danger/40 bg-danger/5 p-3 text-xs">
            <p className="mb-1 font-semibold text-danger">以下 {o.failed.length} 项未能删除</p>
            <ul className="scrollbar-thin max-h-40 overflow-y-auto">
              {o.failed.map((f, i) => (
                <li key={i} className="py-0.5">
                  <span className="font-mono break-all">{f.path}</span>
                  <span className="text-muted-foreground"> {f.reason}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
    );
  } else if (!hasItems) {
    body = (
      <div className="flex flex-col items-center gap-1 py-10 text-muted-foreground">
        <ShieldCheck className="size-8 text-primary" />
        <p className="text-fg">未发现残留文件或注册表项</p>
        <p className="text-xs">扫描耗时 {d.result?.scanMs ?? 0} ms</p>
      </div>
    );
  } else {
    body = (
      <div className="flex min-h-0 flex-1 flex-col">
        <div className="flex items-center gap-3 border-b border-line px-5 py-2 text-xs">
          <Checkbox
            label={`全选 (${selected.length}/${d.items.length})`}
            checked={allSelected}
            onChange={(on) => st().selectAllLeftovers(on)}
          />
          <button
            type="button"
            disabled={d.checkingLocks}
            onClick={() => void st().checkLeftoverLocks()}
            className="flex items-center gap-1 text-primary hover:underline disabled:opacity-50"
          >
            {d.checkingLocks && <Loader2 className="size-3 animate-spin" />}
            查占用
          </button>
          <span className="ml-auto text-muted-foreground">
            预计释放 {formatSize(selectedSize)} · {d.result?.scanMs ?? 0} ms
          </span>
        </div>
        <div className="scrollbar-thin min-h-0 flex-1 overflow-y-auto px-3 py-1">
          {d.items.map((item) => (
            <div
              key={item.id}
              data-item-id={item.id}
              onClick={() => st().toggleLeftoverItem(item.id)}
              className="flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 hover:bg-muted/50"
            >
              <input type="checkbox" tabIndex={-1} readOnly checked={item.selected} className="pointer-events-none size-3.5 accent-[hsl(var(--primary))]" />
              <KindIcon kind={item.kind} />
              <div className="min-w-0 flex-1">
                <p className="truncate font-mono text-xs" title={item.path}>
                  {item.valueName ? `${item.path} → ${item.valueName}` : item.path}
                </p>
                <p className={`truncate text-[11px] ${item.confidence === 'high' ? 'text-primary' : 'text-amber-600 dark:text-amber-400'}`}>
                  {item.reason} · {item.confidence === 'high' ? '高置信' : '疑似项'}
                </p>
              </div>
              <span className="shrink-0 text-xs text-muted-foreground">{formatSize(item.sizeBytes)}</span>
            </div>
          ))}
        </div>
      </div>
    );
  }

  return (
    <Modal open={d.open} onDismiss={close} locked={d.cleaning} title="残留清理" width={620}>
      <div className="flex items-start gap-3 border-b border-line px-5 py-4">
        <div className="min-w-0 flex-1">
          <h2 className="truncate font-semibold">
            {TITLES[d.mode]} · {d.titleName}
          </h2>
          <p className="mt-0.5 text-xs text-muted-foreground">
            {d.mode === 'force' ? '跳过卸载器，直接清理以下目录、快捷方式与注册表项。' : '默认仅勾选高置信度项目，删除注册表前自动导出备份。'}
          </p>
        </div>
        <button type="button" aria-label="关闭" disabled={d.cleaning} onClick={close} className="rounded p-1 hover:bg-muted disabled:opacity-40">
          <X className="size-4" />
        </button>
      </div>
      {d.lockingProcesses.length > 0 && (
        <div data-locking-strip className="flex flex-wrap items-center gap-2 bg-amber-500/10 px-5 py-2 text-xs">
          <span className="text-amber-700 dark:text-amber-400">检测到 {d.lockingProcesses.length} 个进程正在占用目标文件</span>
          {d.lockingProcesses.map((p) => (
            <span key={p.pid} className="rounded-full border border-line bg-card px-2">
              {p.name} (PID {p.pid})
            </span>
          ))}
          <button
            type="button"
            disabled={d.cleaning}
            onClick={() => void endProcesses()}
            className="ml-auto rounded-md bg-danger px-2 py-0.5 text-white disabled:opacity-50"
          >
            {d.outcome ? '强杀重试' : '结束进程'}
          </button>
        </div>
      )}
      <div className="flex min-h-0 flex-1 flex-col">{body}</div>
      <div className="flex items-center gap-3 border-t border-line px-5 py-3 text-xs">
        {showOptions ? (
          <>
            <Checkbox label="移入回收站" checked={!d.permanent} onChange={(on) => st().setPermanentDelete(!on)} />
            <Checkbox label="占用时重启删" checked={d.scheduleRebootOnLock} onChange={(on) => st().setScheduleRebootOnLock(on)} />
          </>
        ) : (
          <span className="text-muted-foreground">注册表删除前自动导出 .reg 备份</span>
        )}
        <div className="ml-auto flex items-center gap-2">
          {d.outcome || !hasItems ? (
            <button type="button" onClick={close} className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground">
              完成
            </button>
          ) : (
            <>
              <button type="button" disabled={d.cleaning} onClick={close} className="rounded-md border border-line px-3 py-1.5 hover:bg-muted disabled:opacity-50">
                取消
              </button>
              <button
                type="button"
                disabled={d.cleaning || selected.length === 0}
                onClick={() => void clean()}
                className="flex items-center gap-1 rounded-md bg-danger px-3 py-1.5 text-white disabled:opacity-50"
              >
                {d.cleaning ? <Loader2 className="size-3.5 animate-spin" /> : <Trash2 className="size-3.5" />}
                {d.cleaning ? '清理中' : '清理'}
              </button>
            </>
          )}
        </div>
      </div>
    </Modal>
  );
}
