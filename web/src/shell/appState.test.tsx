// @vitest-environment jsdom
// The shared app state: asking for a sign-in says why and opens the screen (never in the demo),
// the auth status comes from the native side, the call panel keeps its tab unless given one, and
// the status row keeps the word of the user's latest action against late words of earlier ones.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createAppRoot, installFakeBridge, removeFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { useAppState, type AppState } from "./appState";
import type { StatusVoice } from "./statusLine";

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

describe("the routines", () => {
  it("keep their identity while the state they change changes", async () => {
    const routines = Object.entries(app).filter(([, v]) => typeof v === "function");
    expect(routines.length).toBeGreaterThan(10);
    bridge.answer("get_auth", () => auth({ signedIn: true }));
    await act(() => app.loadAuthStatus());
    act(() => {
      app.setStatusMessage("said");
      app.setSignInOpen(true);
      app.openCallPanel("notes");
    });
    expect([app.statusMessage, app.authStatus.signedIn, app.signInOpen, app.callPanelTab]).toEqual([
      "said",
      true,
      true,
      "notes",
    ]);
    for (const [name, routine] of routines) expect(app[name as keyof AppState], name).toBe(routine);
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

describe("the status row", () => {
  // Each step acts on actions named by a letter, begun at their first mention or by "begin".
  type Step =
    | ["begin", string]
    | ["say", string, string]
    | ["fail", string, unknown, string?]
    | ["now", string]
    | ["fail now", unknown, string?]
    | ["dismiss"]
    | ["withdraw", string];
  const cases: [string, Step[], string][] = [
    [
      "a late failure of an earlier action leaves the newer message",
      [
        ["say", "stop", "Finalising — transcribing the last chunk…"],
        ["now", "Logged 2 min to your timesheet."],
        ["fail", "stop", "no model"],
      ],
      "Logged 2 min to your timesheet.",
    ],
    [
      "and so does its late progress",
      [
        ["say", "stop", "Captured 120.0s (mic + system). Transcribing (WebGPU)…"],
        ["now", "Logged 2 min to your timesheet."],
        ["say", "stop", "WebGPU unavailable — loading Whisper (base · CPU)…"],
      ],
      "Logged 2 min to your timesheet.",
    ],
    [
      "an action's own messages follow each other to its failure",
      [
        ["say", "stop", "Loading Whisper (small · WebGPU)…"],
        ["fail", "stop", "no model"],
      ],
      "❌ no model",
    ],
    [
      "an earlier action speaks while the newer one has said nothing yet",
      [
        ["begin", "stop"],
        ["begin", "log"],
        ["say", "stop", "Captured…"],
      ],
      "Captured…",
    ],
    [
      "the newer action's answer wins whichever arrives last",
      [
        ["begin", "log"],
        ["begin", "stop"],
        ["say", "stop", "Finalising…"],
        ["say", "log", "Logged 2 min to your timesheet."],
      ],
      "Finalising…",
    ],
    [
      "a message said now replaces any earlier one",
      [
        ["now", "first"],
        ["fail now", "second"],
      ],
      "❌ second",
    ],
    [
      "a dismissed newer message does not let the earlier action back in",
      [["say", "stop", "Finalising…"], ["now", "Note restored."], ["dismiss"], ["fail", "stop", "no model"]],
      "",
    ],
    [
      "after a dismissal the same action speaks again",
      [["say", "stop", "Finalising…"], ["dismiss"], ["fail", "stop", "no model"]],
      "❌ no model",
    ],
    [
      "a withdrawn failure goes only while it is shown",
      [
        ["fail now", "disk full", "The note couldn't be saved: "],
        ["withdraw", "❌ The note couldn't be saved: disk full"],
      ],
      "",
    ],
    [
      "a newer message is not withdrawn with an older failure",
      [
        ["fail now", "disk full", "The note couldn't be saved: "],
        ["now", "Note restored."],
        ["withdraw", "❌ The note couldn't be saved: disk full"],
      ],
      "Note restored.",
    ],
    [
      "a failure names what failed and gives the error's own text",
      [["fail", "key", new Error("taken by another program"), "hotkey: "]],
      "❌ hotkey: taken by another program",
    ],
  ];

  it.each(cases)("%s", (_name, steps, shown) => {
    const actions = new Map<string, StatusVoice>();
    const voice = (name: string) => {
      if (!actions.has(name)) actions.set(name, app.beginAction());
      return actions.get(name)!;
    };
    for (const step of steps) {
      act(() => {
        if (step[0] === "begin") voice(step[1]);
        else if (step[0] === "say") voice(step[1]).say(step[2]);
        else if (step[0] === "fail") voice(step[1]).fail(step[2], step[3]);
        else if (step[0] === "now") app.setStatusMessage(step[1]);
        else if (step[0] === "fail now") app.reportFailure(step[1], step[2]);
        else if (step[0] === "dismiss") app.dismissStatus();
        else app.withdrawStatus(step[1]);
      });
    }
    expect(app.statusMessage).toBe(shown);
  });
});
