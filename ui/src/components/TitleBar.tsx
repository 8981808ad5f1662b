import { CircleArrowUp, Laptop, Minus, Moon, Pin, Settings, Sun, X, Check } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { closeWindow, minimizeWindow, setAlwaysOnTop } from '../bridge/bridge';
import { useLayer } from '../hooks/useLayer';
import { LAYER_ATTRIBUTE } from '../lib/layers';
import { darkPresets, isDarkThemeId, lightPresets, type ThemePreset } from '../lib/themes';
import { useAppStore } from '../stores/appStore';

function BarButton({
  title,
  onClick,
  onContextMenu,
  active,
  danger,
  children,
}: {
  title: string;
  onClick?: () => void;
  onContextMenu?: (e: React.MouseEvent) => void;
  active?: boolean;
  danger?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      onContextMenu={onContextMenu}
      className={`relative flex size-7 items-center justify-center rounded-md transition-colors ${
        active ? 'bg-primary/15 text-primary' : 'text-muted-foreground hover:bg-muted hover:text-fg'
      } ${danger ? 'hover:!bg-red-500 hover:!text-white' : ''}`}
    >
      {children}
    </button>
  );
}

function ThemePopover({ onClose, anchor }: { onClose: () => void; anchor: React.RefObject<HTMLDivElement | null> }) {
  const settings = useAppStore((s) => s.settings);
  const activeThemeId = useAppStore((s) => s.activeThemeId);
  const updateSettings = useAppStore((s) => s.updateSettings);
  useLayer(true, onClose);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      // The anchor's own right click toggles it; do not close it here first.
      if (!anchor.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onClose, anchor]);

  const choose = (preset: ThemePreset) => {
    onClose();
    void updateSettings(
      preset.mode === 'light'
        ? { themeMode: 'light', lightTheme: preset.id }
        : { themeMode: 'dark', darkTheme: preset.id },
    );
  };
  const grid = (presets: ThemePreset[]) => (
    <div className="grid grid-cols-4 gap-1.5">
      {presets.map((p) => {
        const active = p.id === activeThemeId;
        return (
          <button
            key={p.id}
            type="button"
            title={p.name}
            data-theme-id={p.id}
            aria-pressed={active}
            onClick={() => choose(p)}
            className={`flex flex-col items-center gap-1 rounded-md border px-1 py-1.5 text-[11px] ${
              active ? 'border-primary bg-primary/10' : 'border-transparent hover:bg-muted'
            }`}
          >
            <span
              className="flex size-4 items-center justify-center rounded-full"
              style={{ backgroundColor: p.primaryColor }}
            >
              {active && <Check className="size-3 text-white" strokeWidth={3} />}
            </span>
            {p.name}
          </button>
        );
      })}
    </div>
  );
  return (
    <div
      {...{ [LAYER_ATTRIBUTE]: '' }}
      role="dialog"
      aria-label="快速切换主题"
      className="absolute top-full right-0 z-30 mt-1 w-56 rounded-lg border border-line bg-card p-3 text-card-foreground shadow-xl"
    >
      <div className="mb-2 flex items-center justify-between">
        <span className="font-semibold">快速切换主题</span>
        <button
          type="button"
          onClick={() => {
            onClose();
            void updateSettings({ themeMode: 'system' });
          }}
          className={`flex items-center gap-1 rounded px-1.5 py-0.5 text-xs ${
            settings?.themeMode === 'system' ? 'bg-primary/15 text-primary' : 'hover:bg-muted'
          }`}
        >
          <Laptop className="size-3.5" />
          跟随系统
        </button>
      </div>
      <p className="mb-1 text-xs text-muted-foreground">浅色</p>
      {grid(lightPresets)}
      <p className="mt-2 mb-1 text-xs text-muted-foreground">深色</p>
      {grid(darkPresets)}
    </div>
  );
}

export function TitleBar() {
  const manifest = useAppStore((s) => s.manifest);
  const settings = useAppStore((s) => s.settings);
  const activeThemeId = useAppStore((s) => s.activeThemeId);
  const updateResult = useAppStore((s) => s.updateResult);
  const updateSettings = useAppStore((s) => s.updateSettings);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [iconFailed, setIconFailed] = useState(false);
  const [pinned, setPinned] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const dark = isDarkThemeId(activeThemeId);

  const togglePin = () => {
    setAlwaysOnTop(!pinned).then(
      () => setPinned(!pinned),
      () => undefined,
    );
  };

  return (
    <header className="relative z-20 flex h-10 shrink-0 items-center border-b border-line bg-card px-3">
      <div
        data-drag-region
        className="flex h-full min-w-0 flex-1 items-center gap-2"
        onMouseDownCapture={(e) => {
          // A double click must neither maximize nor restore the frameless window.
          if (e.detail === 2) {
            e.preventDefault();
            e.stopPropagation();
          }
        }}
      >
        {iconFailed ? (
          <span className="size-2.5 rounded-full bg-primary" />
        ) : (
          <img
            src="/app-icon.svg"
            alt=""
            draggable={false}
            className="pointer-events-none size-[18px] rounded-[5px]"
            onError={() => setIconFailed(true)}
          />
        )}
        <h1 id="app-name" className="pointer-events-none truncate text-[13px] font-bold">
          {manifest?.name ?? 'Orvel'}
        </h1>
      </div>
      <div className="flex items-center gap-0.5">
        {updateResult?.hasUpdate === true && (
          <BarButton
            title={`发现新版本 v${updateResult.latestVersion}，点击查看更新`}
            onClick={() => useAppStore.getState().setUpdateModalOpen(true)}
          >
            <CircleArrowUp className="size-3.5 text-primary" />
            <span className="absolute top-1 right-1 size-1.5 rounded-full bg-primary" />
          </BarButton>
        )}
        <BarButton title={pinned ? '取消置顶' : '窗口置顶'} active={pinned} onClick={togglePin}>
          <Pin className={`size-3.5 ${pinned ? 'rotate-45' : ''}`} />
        </BarButton>
        <div className="relative" ref={anchor}>
          <BarButton
            title={`${dark ? '切亮色' : '切暗色'}（右键选配色）`}
            active={popoverOpen}
            onClick={() => {
              if (settings) void updateSettings({ themeMode: dark ? 'light' : 'dark' });
            }}
            onContextMenu={(e) => {
              e.preventDefault();
              e.stopPropagation();
              if (settings) setPopoverOpen((o) => !o);
            }}
          >
            {dark ? <Sun className="size-3.5" /> : <Moon className="size-3.5" />}
          </BarButton>
          {popoverOpen && settings && <ThemePopover anchor={anchor} onClose={() => setPopoverOpen(false)} />}
        </div>
        <BarButton title="设置" onClick={() => useAppStore.getState().setSettingsOpen(true)}>
          <Settings className="size-3.5" />
        </BarButton>
        <BarButton title="最小化" onClick={() => void minimizeWindow().catch(() => undefined)}>
          <Minus className="size-3.5" />
        </BarButton>
        <BarButton title="关闭" danger onClick={() => void closeWindow().catch(() => undefined)}>
          <X className="size-3.5" />
        </BarButton>
      </div>
    </header>
  );
}
