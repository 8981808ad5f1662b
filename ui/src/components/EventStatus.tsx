import { useState } from 'react';
import type { HostEvent } from '../bridge/bridge';
import { useHostEvent } from '../hooks/useHostEvent';

interface Received {
  event: string;
  payload: string;
}

/** A status line naming the last native event that arrived (tray item, summon shortcut). */
export function EventStatus() {
  const [last, setLast] = useState<Received | null>(null);
  const onEvent = (e: HostEvent) => setLast({ event: e.event, payload: JSON.stringify(e.payload ?? null) });
  useHostEvent('kit://tray-action', onEvent);
  useHostEvent('kit://summoned', onEvent);

  return (
    <p
      id="event-status"
      className="sr-only"
      data-last-event={last?.event}
      data-last-payload={last?.payload}
    >
      {last ? `已收到事件 ${last.event}：${last.payload}` : '尚未收到托盘或快捷键事件'}
    </p>
  );
}
