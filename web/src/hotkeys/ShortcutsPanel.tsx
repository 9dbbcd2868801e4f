import type { ReactNode } from "react";
import type { Hotkeys, HotkeyTarget } from "./useHotkeys";

function Keys({ keys }: { keys: string }) {
  return <kbd className="hotkey-chip">{keys}</kbd>;
}

function Row(props: { keys: ReactNode; children: ReactNode; action?: ReactNode }) {
  return (
    <div className="sp-row">
      <div className="sp-keys">{props.keys}</div>
      <div className="sp-desc">{props.children}</div>
      {props.action && <div className="sp-action">{props.action}</div>}
    </div>
  );
}

/** The shortcuts, and the capture of new keys for the two global hotkeys. */
export function ShortcutsPanel({ hotkeys, onClose }: { hotkeys: Hotkeys; onClose: () => void }) {
  const shown = (target: HotkeyTarget, keys: string) => (hotkeys.captureTarget === target ? "press keys…" : keys);
  const change = (target: HotkeyTarget) => (
    <button className="btn sm ghost" onClick={() => hotkeys.setCaptureTarget(target)}>
      Change
    </button>
  );
  return (
    <div className="shortcuts-panel" role="dialog" aria-label="Keyboard shortcuts">
      <div className="sp-head">
        <span>Keyboard shortcuts</span>
        <button className="sp-close" onClick={onClose} aria-label="Close">
          ×
        </button>
      </div>
      <Row keys={<Keys keys={shown("listen", hotkeys.listenHotkey)} />} action={change("listen")}>
        Start / stop listening — works anywhere, even outside the app
      </Row>
      <Row keys={<Keys keys={shown("temp", hotkeys.tempHotkey)} />} action={change("temp")}>
        Temp note — pops open a scratch note that self-deletes 30 min after you last touch it
      </Row>
      <Row keys={<Keys keys="Ctrl+Shift+F" />}>Fuse the transcript + your notes into clean notes</Row>
      <Row keys={<Keys keys="Ctrl+Shift+D" />}>Send to Lumenfold</Row>
      <div className="sp-section">In the notebook</div>
      <Row keys={<Keys keys="/" />}>Insert a block — heading, list, quote, code…</Row>
      <Row keys={<Keys keys="#" />}>
        Heading · <Keys keys="-" /> bullet · <Keys keys="1." /> numbered list
      </Row>
      <Row keys={<Keys keys="Ctrl+B" />}>
        Bold · <Keys keys="Ctrl+I" /> italic · <Keys keys="Tab" /> to indent
      </Row>
    </div>
  );
}
