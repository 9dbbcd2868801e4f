// The update check and install, on the framework's updater.
import { useRef, useState } from "react";
import { call } from "../commands";
import type { PendingUpdate } from "../types";

interface Ipc {
  transformCallback(fn: (message: unknown) => void): number;
  unregisterCallback(id: number): void;
}

/** An available update as the updater's check answers it; null for none. */
export function updateFromCheck(value: unknown): PendingUpdate | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v.available === false || typeof v.version !== "string" || !v.version) return null;
  return { version: v.version, body: typeof v.body === "string" ? v.body : "", handle: v.rid ?? null };
}

export function useUpdater(beforeInstall: () => Promise<unknown>) {
  const [pendingUpdate, setPendingUpdate] = useState<PendingUpdate | null>(null);
  const pendingRef = useRef<PendingUpdate | null>(null);
  const [installing, setInstalling] = useState(false);
  const checking = useRef(false);

  const checkForUpdate = async () => {
    if (checking.current) return;
    checking.current = true;
    try {
      const update = updateFromCheck(await call("plugin:updater|check"));
      // The first update found stays in the banner; a later answer never replaces it.
      if (update && !pendingRef.current) {
        pendingRef.current = update;
        setPendingUpdate(update);
      }
    } catch {
      /* the next trigger checks again */
    } finally {
      checking.current = false;
    }
  };

  const installUpdate = async () => {
    const update = pendingRef.current;
    if (!update || installing) return;
    setInstalling(true);
    const ipc = (globalThis as { __QUILLARY_IPC__?: Ipc }).__QUILLARY_IPC__;
    const channel = ipc ? ipc.transformCallback(() => {}) : 0;
    try {
      // The open note's last edit is written before the program is replaced.
      await beforeInstall();
      await call("plugin:updater|download_and_install", { onEvent: channel, rid: update.handle });
      await call("restart_app");
    } catch {
      setInstalling(false);
    } finally {
      ipc?.unregisterCallback(channel);
    }
  };

  return { pendingUpdate, installing, checkForUpdate, installUpdate };
}
