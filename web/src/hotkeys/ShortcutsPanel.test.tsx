// @vitest-environment jsdom
// The shortcuts panel over the hotkeys' own state: the keys shown are the bound ones, and Change
// waits for new keys on its own row only.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createAppRoot, installFakeBridge, removeFakeBridge } from "../testing/fakeBridge";
import { ShortcutsPanel } from "./ShortcutsPanel";
import { useHotkeys, type Hotkeys } from "./useHotkeys";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: ReturnType<typeof createAppRoot>;
let hotkeys: Hotkeys;
let closed: number;

function Panel() {
  hotkeys = useHotkeys();
  return <ShortcutsPanel hotkeys={hotkeys} onClose={() => closed++} />;
}

const keysShown = () =>
  [...host.querySelectorAll(".sp-row")].slice(0, 2).map((r) => r.querySelector("kbd")!.textContent);
const press = (el: Element) => act(async () => (el as HTMLElement).click());

beforeEach(async () => {
  closed = 0;
  installFakeBridge()
    .answer("get_hotkey", () => "CmdOrCtrl+Shift+K")
    .answer("get_temp_hotkey", () => "Alt+N");
  host = document.createElement("div");
  root = createAppRoot(host);
  await act(async () => root.render(<Panel />));
  await act(async () => hotkeys.loadHotkeys());
});
afterEach(async () => {
  await act(async () => root.unmount());
  removeFakeBridge();
});

describe("ShortcutsPanel", () => {
  it("shows the bound keys, and Change waits for keys on its own row", async () => {
    expect(keysShown()).toEqual(["Ctrl+Shift+K", "Alt+N"]);
    await press(host.querySelectorAll(".sp-action button")[1]);
    expect(hotkeys.captureTarget).toBe("temp");
    expect(keysShown()).toEqual(["Ctrl+Shift+K", "press keys…"]);
    await press(host.querySelector(".sp-close")!);
    expect(closed).toBe(1);
  });
});
