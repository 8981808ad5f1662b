import { useEffect } from 'react';
import { useAppStore } from '../stores/appStore';
import { EventStatus } from './EventStatus';

export function AppRoot() {
  const { initialized, initError, manifest, init } = useAppStore();

  useEffect(() => {
    void init();
  }, [init]);

  return (
    <div className="flex h-screen flex-col bg-background text-foreground">
      {/* The window has no system frame; the host moves it on a press on this bar. */}
      <div data-drag-region className="h-9 shrink-0 select-none" />
      <main className="flex flex-1 flex-col items-center justify-center gap-3 px-6 text-center">
        {!initialized ? (
          <p className="text-sm text-muted">加载中…</p>
        ) : initError !== null ? (
          <div className="flex flex-col items-center gap-3 text-danger">
            <p id="init-error" className="text-sm break-all">
              初始化失败：{initError}
            </p>
            <button
              type="button"
              className="rounded-md border border-current px-3 py-1 text-sm hover:bg-danger/10"
              onClick={() => void init()}
            >
              重试
            </button>
          </div>
        ) : (
          <>
            <img src="/app-icon.svg" alt="" className="size-16" draggable={false} />
            <h1 id="app-name" className="text-xl font-semibold">
              {manifest?.name}
            </h1>
            {manifest?.tagline ? <p className="text-sm text-muted">{manifest.tagline}</p> : null}
            <p className="text-xs text-muted">版本 {manifest?.version}</p>
          </>
        )}
      </main>
      <footer className="shrink-0 border-t border-border px-4 py-2">
        <EventStatus />
      </footer>
    </div>
  );
}
