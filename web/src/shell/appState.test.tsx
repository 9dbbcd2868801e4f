// @vitest-environment jsdom
// The shared app state: asking for a sign-in says why and opens the screen (never in the demo),
// the auth status comes from the native side, and the call panel keeps its tab unless given one.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createAppRoot, installFakeBridge, removeFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { useAppState, type AppState } from "./appState";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let app: AppState;
let bridge: FakeBridge;
let root: ReturnType<typeof createRoot>;

function Probe() {
  app = useAppState();
  return null;
}

const auth = (over: object) => ({ signedIn: false, demo: false, email: "", orgs: [], accounts: [], ...over });

beforeEach(async () => {
  bridge = installFakeBridge();
  root = createAppRoot(document.createElement("div"));
  await act(async () => root.render(<Probe />));
});
afterEach(async () => {
  await act(async () => root.unmount());
  removeFakeBridge();
});

describe("the sign-in prompt", () => {
  it.each([
    [false, "Fusing notes needs a Lumenfold workspace — sign in to use it.", true],
    [true, "Fusing notes isn't part of the demo — it needs a Lumenfold workspace. Sign in to use it.", false],
  ])("in the demo: %s", async (demo, text, opens) => {
    bridge.answer("get_auth", () => auth({ demo }));
    await act(() => app.loadAuthStatus());
    const prompt = app.promptSignIn;
    act(() => prompt("Fusing notes"));
    expect(app.statusMessage).toBe(text);
    expect(app.signInOpen).toBe(opens);
    // The routine is the same one for the page's life, so a listener may keep it.
    expect(app.promptSignIn).toBe(prompt);
  });

  it("keeps the last status when the auth cannot be read, and says it has loaded", async () => {
    bridge.answer("get_auth", () => auth({ signedIn: true, email: "ann@example.com" }));
    expect(app.authLoaded).toBe(false);
    await act(() => app.loadAuthStatus());
    bridge.answer("get_auth", () => Promise.reject("no keyring"));
    await act(() => app.loadAuthStatus());
    expect(app.authLoaded).toBe(true);
    expect(app.authStatus.email).toBe("ann@example.com");
  });
});

describe("the call panel", () => {
  it("opens on a given tab, keeps its tab otherwise, and closes", () => {
    expect([app.callPanelOpen, app.callPanelTab]).toEqual([false, "transcript"]);
    act(() => app.openCallPanel("send"));
    expect([app.callPanelOpen, app.callPanelTab]).toEqual([true, "send"]);
    act(() => app.closeCallPanel());
    act(() => app.openCallPanel());
    expect([app.callPanelOpen, app.callPanelTab]).toEqual([true, "send"]);
  });
});
