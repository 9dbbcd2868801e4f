// @vitest-environment jsdom
// The project a log goes to, against a stand-in bridge: a chosen project that leaves the list
// becomes no choice, the page asks for one, and nothing is booked until the user picks.
import { act } from "react";
import type { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { TimeLogBanner, TimePanel } from "./TimePanels";
import { useAppState } from "../shell/appState";
import { createAppRoot, installFakeBridge, type BridgeCall } from "../testing/fakeBridge";
import { CHOOSE_PROJECT } from "./timeRules";
import { useTime, type TimeState } from "./useTime";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let calls: BridgeCall[];
let bridge: ReturnType<typeof installFakeBridge>;
let projects: { id: string; title: string }[];
let status: string;
let setStatus: (text: string) => void;
let time: TimeState;
let root: ReturnType<typeof createRoot>;
let host: HTMLDivElement;

function Probe() {
  const app = useAppState();
  status = app.statusMessage;
  setStatus = app.setStatusMessage;
  time = useTime();
  return (
    <>
      <TimeLogBanner time={time} />
      {time.timePanelOpen && <TimePanel time={time} />}
    </>
  );
}

beforeEach(async () => {
  status = "";
  projects = [
    { id: "p1", title: "Alpha" },
    { id: "p2", title: "Beta" },
  ];
  bridge = installFakeBridge();
  calls = bridge.calls;
  bridge.answer("time_projects", () => ({ projects })).answer("timer_current", () => ({ entry: null }));
  bridge.otherwise = () => ({ entry: null });
  host = document.createElement("div");
  root = createAppRoot(host);
  await act(async () => root.render(<Probe />));
});
afterEach(async () => act(async () => root.unmount()));

const logged = () => calls.filter((c) => c.cmd === "time_log" || c.cmd === "timer_start");
const selects = () => [...host.querySelectorAll("select")];

describe("a chosen project that leaves the list", () => {
  it("becomes no choice, and nothing is logged until the user picks one", async () => {
    await act(() => time.loadTimeState());
    expect(time.chosenProjectId).toBe("p1"); // nothing chosen yet: the first stands in
    await act(async () => time.setChosenProjectId("p2"));

    projects = [
      { id: "p1", title: "Alpha" },
      { id: "p3", title: "Gamma" },
    ];
    await act(() => time.loadTimeState());
    expect(time.chosenProjectId).toBe("");
    await act(() => time.loadTimeState()); // a later reload (window focus) does not choose either
    expect(time.chosenProjectId).toBe("");

    await act(async () => time.setTimeLogOffer({ minutes: 5 }));
    await act(async () => time.setTimePanelOpen(true));
    await act(async () => time.setHoursText("1.5"));
    // Both lists show that nothing is chosen, not their first project.
    expect(selects().length).toBe(2);
    for (const s of selects()) {
      expect(s.value).toBe("");
      expect(s.options[s.selectedIndex]?.textContent).toBe("Choose a project…");
    }

    for (const press of [() => time.logCapturedTime(), () => time.logHours(), () => time.startTimer()]) {
      await act(async () => setStatus(""));
      await act(press);
      expect(status).toBe(CHOOSE_PROJECT);
    }
    expect(logged()).toEqual([]);
    expect(time.timeLogOffer).toEqual({ minutes: 5 }); // the offer waits for the choice

    await act(async () => time.setChosenProjectId("p3"));
    await act(() => time.logCapturedTime());
    expect(logged().map((c) => c.args.projectId)).toEqual(["p3"]);
    await act(() => time.loadTimeState());
    expect(time.chosenProjectId).toBe("p3");
  });
});

describe("the time panel from the keyboard", () => {
  const key = (target: EventTarget, k: string) =>
    act(
      async () => void target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true })),
    );

  it("logs the hours on Enter in the hours field, and closes on Escape", async () => {
    await act(() => time.loadTimeState());
    await act(async () => time.setTimePanelOpen(true));
    await act(async () => time.setHoursText("1.5"));
    const field = host.querySelector<HTMLInputElement>(".time-hours")!;
    // Enter in a form's one field submits it: what the browser does with the key.
    await act(async () => void field.form!.requestSubmit());
    expect(calls.filter((c) => c.cmd === "time_log").map((c) => c.args.durationMinutes)).toEqual([90]);
    expect(status).toBe("Logged 1.5h to your timesheet.");

    await key(window, "Escape");
    expect(host.querySelector(".time-panel")).toBeNull();
  });

  it("keeps the running line's place, so the fields stay where they are when the timer starts", async () => {
    await act(() => time.loadTimeState());
    await act(async () => time.setTimePanelOpen(true));
    const note = () => host.querySelector(".time-running-note")!;
    expect(note().classList.contains("held")).toBe(true);
    expect(note().getAttribute("aria-hidden")).toBe("true");
    bridge.answer("timer_start", () => ({ entry: { id: "te-1" } }));
    await act(() => time.startTimer());
    expect(note().classList.contains("held")).toBe(false);
    expect(note().textContent).toBe("● Running — syncs with your Lumenfold timesheet.");
  });
});
