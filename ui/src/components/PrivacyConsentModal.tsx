import * as Dialog from '@radix-ui/react-dialog';
import { ChevronLeft, ChevronRight, Cpu, FileText, Globe, KeyRound, ShieldCheck } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { exitProcess } from '../bridge/bridge';
import { useLayer } from '../hooks/useLayer';
import { LAYER_ATTRIBUTE } from '../lib/layers';
import { useAppStore } from '../stores/appStore';

const ROWS: { icon: ReactNode; title: string; text: string }[] = [
  { icon: <Cpu className="size-4" />, title: '本地核心运行', text: '扫描分析与清理全程在本地执行，不上传文件列表' },
  {
    icon: <KeyRound className="size-4" />,
    title: '系统凭据加密',
    text: '密钥仅保存在系统凭据管理器中，绝不明文写入磁盘或日志',
  },
  {
    icon: <Globe className="size-4" />,
    title: '按需透明联网',
    text: '仅在检查更新或提交您主动发送的反馈时联网',
  },
];

const POLICY: { no: string; title: string; text: string }[] = [
  {
    no: '01',
    title: '本地优先原则',
    text: '本软件的核心扫描、分析、快照备份与清理操作均在您的本机完成，不会在后台静默上传本机软件列表、文件路径或注册表内容。',
  },
  {
    no: '02',
    title: '按需联网',
    text: '同意本协议前不发起任何网络请求。同意后，本软件仅在检查更新或提交您主动发送的反馈时，通过 HTTPS 连接开发者服务。',
  },
  {
    no: '03',
    title: '凭据安全存储',
    text: 'AI 模型密钥仅保存在操作系统的凭据管理器（Windows 凭据管理器）中，绝不会以明文写入配置文件或日志。',
  },
  {
    no: '04',
    title: '无静默遥测',
    text: '本软件不包含后台静默崩溃遥测。您可随时在「设置 → 反馈」中主动提交建议，并自行决定是否附带脱敏运行日志。',
  },
];

/** The first-start notice; nothing network-bound runs before it is accepted. */
export function PrivacyConsentModal() {
  const manifest = useAppStore((s) => s.manifest);
  const settings = useAppStore((s) => s.settings);
  const acceptPrivacy = useAppStore((s) => s.acceptPrivacy);
  const [showPolicy, setShowPolicy] = useState(false);
  const [iconFailed, setIconFailed] = useState(false);
  const open =
    !!manifest && !!settings && manifest.capabilities?.compliance?.privacyModal === true && !settings.privacyAccepted;
  // It ignores Escape, but still sits on top of every other layer.
  useLayer(open, () => undefined);
  if (!open) return null;

  // A failed save leaves the notice open; the rejection goes to the client log.
  const accept = () => void acceptPrivacy();
  const exit = () => void exitProcess();
  const button = 'flex-1 rounded-lg py-2 text-sm font-medium';

  return (
    <Dialog.Root open>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-[90] bg-black/45 backdrop-blur-[2px]" />
        <Dialog.Content
          {...{ [LAYER_ATTRIBUTE]: '' }}
          aria-describedby={undefined}
          onEscapeKeyDown={(e) => e.preventDefault()}
          onInteractOutside={(e) => e.preventDefault()}
          className="fixed top-1/2 left-1/2 z-[90] flex max-h-[84vh] w-[calc(100vw-32px)] max-w-[396px] -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden rounded-2xl border border-line bg-card text-card-foreground shadow-2xl outline-none"
        >
          {!showPolicy ? (
            <>
              <div className="flex flex-col items-center gap-2 bg-gradient-to-b from-primary/10 to-transparent px-6 pt-6 pb-3 text-center">
                <div className="flex size-12 items-center justify-center">
                  {iconFailed ? (
                    <ShieldCheck className="size-10 text-primary" />
                  ) : (
                    <img src="/app-icon.svg" alt="" className="size-12" draggable={false} onError={() => setIconFailed(true)} />
                  )}
                </div>
                <div className="flex items-center gap-2">
                  <Dialog.Title className="text-base font-bold">{manifest.name}</Dialog.Title>
                  <span className="rounded-full bg-primary/10 px-2 text-xs text-primary">v{manifest.version}</span>
                </div>
                <p className="text-xs text-muted-foreground">{manifest.tagline || '本地优先 · 隐私透明'}</p>
              </div>
              <div className="flex flex-col gap-3 px-6 py-3">
                {ROWS.map((r) => (
                  <div key={r.title} className="flex gap-3">
                    <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-primary/10 text-primary">
                      {r.icon}
                    </span>
                    <div>
                      <p className="font-semibold">{r.title}</p>
                      <p className="text-xs text-muted-foreground">{r.text}</p>
                    </div>
                  </div>
                ))}
              </div>
              <button
                type="button"
                onClick={() => setShowPolicy(true)}
                className="mx-6 flex items-center gap-2 rounded-lg border border-line px-3 py-2 text-left text-xs hover:bg-muted"
              >
                <FileText className="size-4 text-primary" />
                <span className="flex-1">阅读完整《隐私政策》</span>
                <ChevronRight className="size-4 text-muted-foreground" />
              </button>
              <div className="flex gap-3 px-6 py-5">
                <button type="button" className={`${button} border border-line hover:bg-muted`} onClick={exit}>
                  退出
                </button>
                <button type="button" className={`${button} bg-primary text-primary-foreground hover:bg-primary-hover`} onClick={accept}>
                  同意继续
                </button>
              </div>
            </>
          ) : (
            <>
              <div className="flex h-12 shrink-0 items-center gap-2 border-b border-line px-3">
                <button
                  type="button"
                  onClick={() => setShowPolicy(false)}
                  className="flex items-center gap-0.5 rounded px-1.5 py-1 text-xs hover:bg-muted"
                >
                  <ChevronLeft className="size-4" />
                  返回
                </button>
                <Dialog.Title className="font-semibold">隐私政策</Dialog.Title>
              </div>
              <div className="scrollbar-thin flex-1 overflow-y-auto px-5 py-3">
                <div className="mb-3 flex justify-between text-xs text-muted-foreground">
                  <span>适用软件：{manifest.name}</span>
                  <span>v{manifest.version}</span>
                </div>
                <div className="flex flex-col gap-2.5">
                  {POLICY.map((c) => (
                    <div key={c.no} className="rounded-lg border border-line p-3">
                      <div className="mb-1 flex items-center gap-2">
                        <span className="rounded bg-primary px-1.5 text-[11px] text-primary-foreground">{c.no}</span>
                        <span className="font-semibold">{c.title}</span>
                      </div>
                      <p className="text-xs text-muted-foreground">{c.text}</p>
                    </div>
                  ))}
                </div>
              </div>
              <div className="flex gap-3 border-t border-line px-5 py-4">
                <button type="button" className={`${button} border border-line hover:bg-muted`} onClick={() => setShowPolicy(false)}>
                  返回
                </button>
                <button type="button" className={`${button} bg-primary text-primary-foreground hover:bg-primary-hover`} onClick={accept}>
                  同意继续
                </button>
              </div>
            </>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
