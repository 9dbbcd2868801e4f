// @vitest-environment jsdom
// The account routines against a stand-in notebook and bridge: the open note is saved before
// the notebook's folder changes and never written after, and the notebook shown afterwards is
// the new account's.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Editor } from "../notes/editor";
import { useAppState } from "../shell/appState";
import { createAppRoot, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { inNotebook } from "../testing/standInNotebook";
import { DEMO_FAILED, DEMO_OPENED, LEFT_DEMO, useAccounts } from "./useAccounts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** What happened, in order: the notebook's routines and the commands sent. */
let steps: string[];
let openId: string | null;
let listed: string[];
let recording: boolean;
let status: string;
let accounts: ReturnType<typeof useAccounts>;
let bridge: FakeBridge;
let root: ReturnType<typeof createAppRoot>;

const notebook = {
  currentNoteIdRef: {
    get current() {
      return openId;
    },
  },
  saveCurrentNote: async () => void steps.push("save"),
  leaveNotebook: () => void steps.push("leave"),
  loadSpaces: async () => void steps.push("spaces"),
  reloadNotes: async () => {
    steps.push("list");
    return listed.map((id) => ({
      id,
      title: id,
      created: 1,
      updated: 1,
      space: null,
      entities: [],
      custom_title: false,
      expires: 0,
    }));
  },
  openNote: async (id: string) => void steps.push(`open ${id}`),
  startNewNote: async () => void steps.push("new note"),
};

const editor = {
  tryParseMarkdownToBlocks: (md: string) => [{ type: "paragraph", content: md }],
} as unknown as Editor;

function Probe() {
  status = useAppState().statusMessage;
  accounts = useAccounts({
    recording: () => recording,
    loadEntities: async () => void steps.push("entities"),
    loadTemplates: async () => {},
    loadTimeState: async () => {},
    resetCallState: () => void steps.push("reset call"),
    clearEntities: () => void steps.push("clear entities"),
    setTranscript: (t) => void steps.push(`transcript ${t}`),
  });
  return null;
}

beforeEach(async () => {
  steps = [];
  openId = "local-1";
  listed = [];
  recording = false;
  status = "";
  bridge = installFakeBridge();
  bridge.otherwise = (cmd) => void steps.push(cmd);
  root = createAppRoot(document.createElement("div"));
  await act(async () => root.render(inNotebook({ notebook, editor }, <Probe />)));
  steps = [];
});
afterEach(async () => act(async () => root.unmount()));

const demoNote = (id: string, sampleCall: boolean) => ({
  id,
  minutes_ago: 5,
  entities: [],
  sample_call: sampleCall,
  markdown: `# ${id}`,
});

describe("entering the demo", () => {
  it("saves the open note first, seeds the notes, and opens the sample call's note", async () => {
    listed = ["d1", "d2"];
    bridge.answer("enter_demo", () => {
      steps.push("enter_demo");
      return { notes: [demoNote("d1", false), demoNote("d2", true)], sampleCall: { transcript: "hello" } };
    });
    await act(() => accounts.enterDemo());
    expect(steps).toEqual([
      "save",
      "enter_demo",
      "leave",
      "seed_demo_note",
      "seed_demo_note",
      "reset call",
      "get_auth",
      "entities",
      "spaces",
      "list",
      "open d2",
      "transcript hello",
    ]);
    expect(bridge.calls.find((c) => c.cmd === "seed_demo_note")?.args).toMatchObject({ id: "d1", title: "d1" });
    expect(status).toBe(DEMO_OPENED);
  });

  it("keeps the notebook as it was when the demo cannot open", async () => {
    bridge.answer("enter_demo", () => Promise.reject("no demo here"));
    await act(() => accounts.enterDemo());
    expect(steps).toEqual(["save"]);
    expect(status).toBe(`❌ ${DEMO_FAILED}no demo here`);
  });

  it("does nothing while recording", async () => {
    recording = true;
    await act(() => accounts.enterDemo());
    await act(() => accounts.leaveDemo(false));
    expect(steps).toEqual([]);
  });
});

describe("after a change of account", () => {
  it.each([
    // routine, the new notebook's notes, what is opened
    ["signInDone", ["n1", "local-1"], "open local-1"],
    ["signInDone", ["n1"], "open n1"],
    ["reloadAfterAccountChange", ["n1", "local-1"], "open n1"],
    ["reloadAfterAccountChange", [], "new note"],
  ] as const)("%s over %j ends with %j", async (routine, notes, last) => {
    listed = [...notes];
    await act(() => accounts[routine]());
    expect(steps).toEqual(["get_auth", "entities", "leave", "spaces", "list", last]);
  });

  it("leaving the demo drops its open note before the native side leaves it", async () => {
    listed = ["n1"];
    await act(() => accounts.leaveDemo(false));
    expect(steps.slice(0, 4)).toEqual(["leave", "leave_demo", "reset call", "clear entities"]);
    expect(steps.at(-1)).toBe("open n1");
    expect(steps).not.toContain("save");
    expect(status).toBe(LEFT_DEMO);
  });
});
