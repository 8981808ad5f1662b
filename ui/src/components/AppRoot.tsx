import { useEffect } from 'react';
import { createPortal } from 'react-dom';
import { clientLog, reasonMessage, reasonStack } from '../lib/clientLog';
import { installKeyBlocker } from '../lib/keyBlocker';
import { installEscapeRouter } from '../lib/layers';
import { useHostEvent } from '../hooks/useHostEvent';
import { useAppStore } from '../stores/appStore';
import { ErrorBoundary } from './ErrorBoundary';
import { EventStatus } from './EventStatus';
import { PrivacyConsentModal } from './PrivacyConsentModal';
import { TitleBar } from './TitleBar';
import { Workspace } from './Workspace';

export const SILENT_UPDATE_DELAY_MS = 3000;

function useGlobalErrorCapture() {
  useEffect(() => {
    const onError = (e: ErrorEvent) => clientLog.error(e.message, reasonStack(e.error));
    const onRejection = (e: PromiseRejectionEvent) => clientLog.error(reasonMessage(e.reason), reasonStack(e.reason));
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, []);
}

/** The silent update check, 3 s after the page is ready with the notice accepted. */
function usePrivacyGate() {
  const initialized = useAppStore((s) => s.initialized);
  const manifest = useAppStore((s) => s.manifest);
  const settings = useAppStore((s) => s.settings);
  const privacyAccepted = settings?.privacyAccepted ?? false;
  useEffect(() => {
    if (!initialized || !manifest || !settings) return;
    if (manifest.capabilities?.compliance?.privacyModal !== false && !privacyAccepted) return;
    const timer = setTimeout(() => {
      if (manifest.capabilities?.updater !== 'none') {
        void useAppStore.getState().checkUpdate({ silent: true, openModalIfUpdate: false });
      }
    }, SILENT_UPDATE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [initialized, manifest, settings, privacyAccepted]);
}

export function AppRoot() {
  const initialized = useAppStore((s) => s.initialized);
  const initError = useAppStore((s) => s.initError);
  const toast = useAppStore((s) => s.toast);
  const init = useAppStore((s) => s.init);

  useGlobalErrorCapture();
  useEffect(() => installKeyBlocker(), []);
  useEffect(() => installEscapeRouter(), []);
  useEffect(() => {
    void init();
  }, [init]);
  useHostEvent<string>('kit://tray-action', (e) => {
    if (e.payload === 'settings') useAppStore.getState().setSettingsOpen(true);
  });
  usePrivacyGate();

  return (
    <ErrorBoundary>
      <div className="flex h-full flex-col bg-app text-fg">
        <TitleBar />
        {!initialized ? (
          <p className="m-auto text-muted-foreground">加载中…</p>
        ) : initError !== null ? (
          <div className="m-auto flex flex-col items-center gap-3 px-6 text-danger">
            <p id="init-error" className="break-all">
              初始化失败：{initError}
            </p>
            <button
              type="button"
              className="rounded-md border border-current px-3 py-1 hover:bg-danger/10"
              onClick={() => void init()}
            >
              重试
            </button>
          </div>
        ) : (
          <Workspace />
        )}
        <PrivacyConsentModal />
        {/* The host's smoke test reads the last native event here. */}
        <EventStatus />
        {toast !== null &&
          // A node of its own under body, so an open modal does not hide it from assistive tools.
          createPortal(
            <div
              role="status"
              data-toast
              className="pointer-events-none fixed right-4 bottom-4 left-4 z-[100] flex justify-center"
            >
              <span className="max-w-full rounded-full bg-fg px-3 py-1.5 text-xs text-card shadow-lg">{toast}</span>
            </div>,
            document.body,
          )}
      </div>
    </ErrorBoundary>
  );
}
