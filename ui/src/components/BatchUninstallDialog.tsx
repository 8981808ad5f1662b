import { Circle, CircleCheck, CircleX, Loader2, Square, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { InstalledApp } from '../api/types';
import { uninstallerApi } from '../api/uninstallerApi';
import { errorText } from '../lib/errorText';
import { formatSize } from '../lib/format';
import { useAppStore } from '../stores/appStore';
import { useUninstallerStore } from '../stores/uninstallerStore';
import { Checkbox, Modal } from './Modal';

type Status = 'pending' | 'running' | 'done' | 'failed' | 'skipped';
interface Entry {
  app: InstalledApp;
  status: Status;
  note: string | null;
}

export const ARM_TIMEOUT_MS = 4000;

export function BatchUninstallDialog({ apps, open, onClose }: { apps: InstalledApp[]; open: boolean; onClose: () => void }) {
  const isAdmin = useUninstallerStore((s) => s.systemStatus?.isAdmin === true);
  const toast = useAppStore((s) => s.showToast);
  const [queue, setQueue] = useState<Entry[]>([]);
  const [quiet, setQuiet] = useState(false);
  const [restorePoint, setRestorePoint] = useState(false);
  const [creatingRestorePoint, setCreatingRestorePoint] = useState(false);
  const [running, setRunning] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [finished, setFinished] = useState(false);
  const [armed, setArmed] = useState(false);
  const stopRequest = useRef(false);
  const uninstalled = useRef<InstalledApp[]>([]);

  // Each opening (or new apps while open) starts over.
  const [openedWith, setOpenedWith] = useState<{ open: boolean; apps: InstalledApp[] } | null>(null);
  if (!openedWith || openedWith.open !== open || openedWith.apps !== apps) {
    setOpenedWith({ open, apps });
    if (open) {
      setQueue(apps.map((app) => ({ app, status: 'pending', note: null })));
      setQuiet(false);
      setRestorePoint(false);
      setCreatingRestorePoint(false);
      setRunning(false);
      setStopping(false);
      setFinished(false);
      setArmed(false);
    }
  }

  useEffect(() => {
    if (!armed) return;
    const timer = setTimeout(() => setArmed(false), ARM_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [armed]);

  const total = queue.reduce((sum, e) => sum + (e.app.sizeBytes || 0), 0);
  const needsConfirm = queue.length >= 3 || quiet;
  const before = !running && !finished;
  const doneCount = queue.filter((e) => e.status === 'done').length;

  const patch = (index: number, status: Status, note: string) =>
    setQueue((q) => q.map((e, i) => (i === index ? { ...e, status, note } : e)));

  const start = async () => {
    if (running || queue.length === 0) return;
    if (needsConfirm && !armed) {
      setArmed(true);
      return;
    }
    setArmed(false);
    setRunning(true);
    setStopping(false);
    stopRequest.current = false;
    uninstalled.current = [];
    const work = queue;
    if (restorePoint) {
      setCreatingRestorePoint(true);
      try {
        await uninstallerApi.createRestorePoint(`Quellary 批量卸载 (${work.length}项)`);
        setCreatingRestorePoint(false);
        toast('系统还原点已创建，开始卸载');
      } catch (reason) {
        setCreatingRestorePoint(false);
        setRunning(false);
        toast(errorText(reason));
        return;
      }
    }
    let done = 0;
    let skipped = 0;
    for (let i = 0; i < work.length; i++) {
      if (stopRequest.current) {
        skipped = work.length - i;
        setQueue((q) => q.map((e, j) => (j >= i ? { ...e, status: 'skipped', note: '已中止' } : e)));
        break;
      }
      const { app } = work[i]!;
      patch(i, 'running', '正在卸载…');
      try {
        const result = await uninstallerApi.uninstallApp(app, quiet);
        if (result.stillRegistered) {
          patch(i, 'skipped', '已取消或未完成');
        } else {
          patch(i, 'done', '已卸载');
          uninstalled.current.push(app);
          done += 1;
        }
      } catch (reason) {
        patch(i, 'failed', errorText(reason));
      }
    }
    setRunning(false);
    setStopping(false);
    setFinished(true);
    const store = useUninstallerStore.getState();
    store.clearMultiSelection();
    await store.loadApps();
    if (skipped > 0) toast(`已中止，完成 ${done} 项，跳过 ${skipped} 项`);
    else if (done > 0) toast(`批量卸载完成 ${done} 项`);
  };

  const stop = () => {
    if (!running || stopping) return;
    stopRequest.current = true;
    setStopping(true);
    toast('当前项结束后将中止剩余卸载');
  };

  const scanLeftovers = () => {
    const list = uninstalled.current;
    onClose();
    void useUninstallerStore.getState().openBatchLeftoverScan(list, 'after-uninstall');
  };

  const remove = (id: string) => {
    if (!before) return;
    setArmed(false);
    setQueue((q) => q.filter((e) => e.app.id !== id));
  };

  const statusIcon = (s: Status) =>
    s === 'running' ? (
      <Loader2 className="size-4 animate-spin text-primary" />
    ) : s === 'done' ? (
      <CircleCheck className="size-4 text-primary" />
    ) : s === 'failed' ? (
      <CircleX className="size-4 text-danger" />
    ) : (
      <Circle className="size-4 text-muted-foreground" />
    );

  return (
    <Modal open={open} onDismiss={onClose} locked={running} title="批量卸载" width={520}>
      <div className="flex items-start gap-3 border-b border-line px-5 py-4">
        <div className="min-w-0 flex-1">
          <h2 className="font-semibold">
            批量卸载 · {queue.length} 个程序{total > 0 ? ` (${formatSize(total)})` : ''}
          </h2>
          <p className="mt-0.5 text-xs text-muted-foreground">按顺序调用各自卸载程序；执行中可随时中止剩余项，结束后统一扫描残留。</p>
        </div>
        <button type="button" aria-label="关闭" disabled={running} onClick={onClose} className="rounded p-1 hover:bg-muted disabled:opacity-40">
          <X className="size-4" />
        </button>
      </div>
      {creatingRestorePoint && (
        <div className="flex items-center gap-2 bg-primary/10 px-5 py-2 text-xs text-primary">
          <Loader2 className="size-3.5 animate-spin" />
          正在创建 Windows 系统还原点（约 5~15 秒），请稍候…
        </div>
      )}
      {before && queue.length >= 3 && (
        <div className="bg-amber-500/10 px-5 py-2 text-xs text-amber-600 dark:text-amber-400">
          已卸载程序无法一键撤销，请核对清单，可点右侧 × 移出误选项
        </div>
      )}
      <div className="scrollbar-thin min-h-0 flex-1 overflow-y-auto px-3 py-2">
        {queue.length === 0 ? (
          <p className="py-6 text-center text-muted-foreground">队列为空</p>
        ) : (
          queue.map((e) => (
            <div key={e.app.id} data-queue-id={e.app.id} data-status={e.status} className="flex h-8 items-center gap-2 rounded px-2 hover:bg-muted/50">
              {statusIcon(e.status)}
              <span className="min-w-0 flex-1 truncate">{e.app.name}</span>
              <span
                title={e.note ?? undefined}
                className={`max-w-[45%] truncate text-xs ${
                  e.status === 'failed' ? 'text-danger' : e.status === 'done' ? 'text-primary' : 'text-muted-foreground'
                }`}
              >
                {e.note ?? (e.app.sizeBytes > 0 ? formatSize(e.app.sizeBytes) : '等待中')}
              </span>
              {before && (
                <button type="button" title="移出队列" onClick={() => remove(e.app.id)} className="rounded p-0.5 text-muted-foreground hover:bg-muted hover:text-danger">
                  <X className="size-3.5" />
                </button>
              )}
            </div>
          ))
        )}
      </div>
      <div className="flex items-center gap-3 border-t border-line px-5 py-3 text-xs">
        <Checkbox
          label="静默卸载"
          checked={quiet}
          disabled={!before}
          onChange={(on) => {
            setQuiet(on);
            setArmed(false);
          }}
        />
        <span className={isAdmin ? '' : 'opacity-60'}>
          <Checkbox
            label="建还原点"
            checked={restorePoint}
            disabled={!before}
            title={isAdmin ? '卸载前创建 Windows 系统还原点（可选，耗时约 5~15 秒）' : '需要管理员权限：点击顶栏盾牌提权后可用'}
            onChange={(on) => {
              if (on && !isAdmin) {
                toast('创建系统还原点需管理员权限，请先提权');
                return;
              }
              setRestorePoint(on);
            }}
          />
        </span>
        <div className="ml-auto flex items-center gap-2">
          {before ? (
            <>
              <button type="button" onClick={onClose} className="rounded-md border border-line px-3 py-1.5 hover:bg-muted">
                取消
              </button>
              <button
                type="button"
                disabled={queue.length === 0}
                onClick={() => void start()}
                className={`rounded-md px-3 py-1.5 text-white disabled:opacity-50 ${armed ? 'bg-danger' : 'bg-primary'}`}
              >
                {armed ? '确认卸载' : '开始'}
              </button>
            </>
          ) : running ? (
            <button type="button" disabled={stopping} onClick={stop} className="flex items-center gap-1 rounded-md border border-line px-3 py-1.5 hover:bg-muted disabled:opacity-50">
              <Square className="size-3.5" />
              {stopping ? '停止中' : '停止剩余'}
            </button>
          ) : (
            <>
              <button type="button" onClick={onClose} className="rounded-md border border-line px-3 py-1.5 hover:bg-muted">
                关闭
              </button>
              {doneCount > 0 && (
                <button type="button" onClick={scanLeftovers} className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground">
                  扫残留
                </button>
              )}
            </>
          )}
        </div>
      </div>
    </Modal>
  );
}
