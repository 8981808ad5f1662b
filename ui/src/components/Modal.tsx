import * as Dialog from '@radix-ui/react-dialog';
import { useRef, type ReactNode } from 'react';
import { useLayer } from '../hooks/useLayer';
import { LAYER_ATTRIBUTE } from '../lib/layers';

interface ModalProps {
  open: boolean;
  /** Called for Esc and a click outside, unless `locked`. */
  onDismiss: () => void;
  /** A running job: Esc and clicks outside are ignored. */
  locked?: boolean;
  title: string;
  width: number;
  className?: string;
  children: ReactNode;
}

/** A Radix modal at 45 % black; Escape reaches it through the page's layer stack. */
export function Modal({ open, onDismiss, locked = false, title, width, className = '', children }: ModalProps) {
  const content = useRef<HTMLDivElement>(null);
  useLayer(open, () => {
    if (!locked) onDismiss();
  });
  return (
    <Dialog.Root open={open}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/45" />
        <Dialog.Content
          {...{ [LAYER_ATTRIBUTE]: '' }}
          ref={content}
          aria-describedby={undefined}
          // The dialog itself takes the focus, not its first button: an Enter that follows
          // must not close it or start a clean.
          onOpenAutoFocus={(e) => {
            e.preventDefault();
            content.current?.focus();
          }}
          onEscapeKeyDown={(e) => e.preventDefault()}
          onInteractOutside={(e) => {
            e.preventDefault();
            if (!locked) onDismiss();
          }}
          style={{ width, maxWidth: '92vw', maxHeight: '80vh' }}
          className={`fixed top-1/2 left-1/2 z-40 flex -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden rounded-xl border border-line bg-card text-card-foreground shadow-2xl outline-none ${className}`}
        >
          <Dialog.Title className="sr-only">{title}</Dialog.Title>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function Checkbox({
  checked,
  onChange,
  label,
  disabled,
  title,
  className = '',
}: {
  checked: boolean;
  onChange?: (checked: boolean) => void;
  label?: ReactNode;
  disabled?: boolean;
  title?: string;
  className?: string;
}) {
  return (
    <label className={`inline-flex items-center gap-1.5 ${disabled ? 'opacity-50' : 'cursor-pointer'} ${className}`} title={title}>
      <input
        type="checkbox"
        className="size-3.5 accent-[hsl(var(--primary))]"
        checked={checked}
        disabled={disabled}
        readOnly={!onChange}
        onChange={(e) => onChange?.(e.target.checked)}
      />
      {label}
    </label>
  );
}
