// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  detectorTail,
  formatMeetingDate,
  kindLabel,
  mergeCards,
  nextAttendance,
  normaliseMotionText,
  quorumMet,
} from "./meetingRules";
import { installFakeBridge, type BridgeCall } from "../testing/fakeBridge";
import { MeetingPanel } from "./MeetingPanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("meeting rules", () => {
  it.each([
    ["I move that the  budget\nbe ADOPTED.", "i move that the budget be adopted"],
    ["  Café — “quoted”, tabs\there ", "caf quoted tabs here"],
    ["x".repeat(130), "x".repeat(120)],
  ])("normalises %j to %j", (text, normal) => {
    expect(normaliseMotionText(text)).toBe(normal);
  });

  it("reads only the last 6,000 characters, and nothing under 120 characters", () => {
    expect(detectorTail(" ".repeat(50) + "a".repeat(119) + " ".repeat(50))).toBeNull();
    expect(detectorTail("a".repeat(120))).toBe("a".repeat(120));
    const long = "b".repeat(4000) + "c".repeat(6000);
    expect(detectorTail(long)).toBe("c".repeat(6000));
    expect(detectorTail("a".repeat(200) + " ".repeat(6000))).toBeNull();
  });

  it("cycles attendance unmarked → present → apology → absent → present", () => {
    const seen: string[] = [];
    let s: string | undefined;
    for (let i = 0; i < 4; i++) seen.push((s = nextAttendance(s)));
    expect(seen).toEqual(["present", "apology", "absent", "present"]);
    expect(nextAttendance("late")).toBe("present");
  });

  it.each([
    [3, 3, true],
    [2, 3, false],
    [5, 0, null],
    [5, undefined, null],
    [undefined, 2, false],
  ])("quorum %s of %s: %s", (present, required, met) => {
    expect(quorumMet(present, required)).toBe(met);
  });

  it("labels kinds and dates", () => {
    expect(kindLabel("agm")).toBe("AGM");
    expect(kindLabel("retreat")).toBe("retreat");
    expect(formatMeetingDate("not a date")).toBe("");
    expect(formatMeetingDate("2026-03-05T10:00:00Z")).toMatch(/2026/);
  });

  it("adds new cards only, by normalised text", () => {
    const dismissed = new Set([normaliseMotionText("Adopt the budget")]);
    const cards = [{ motionText: "Elect Sam" }];
    const found = [
      { motionText: "adopt the BUDGET!" },
      { motionText: "elect  sam." },
      { motionText: "Buy chairs" },
      { motionText: "Buy chairs" },
    ];
    expect(mergeCards(cards, found, dismissed).map((c) => c.motionText)).toEqual([
      "Elect Sam",
      "Buy chairs",
      "Buy chairs",
    ]);
    const prefix = "a".repeat(120);
    expect(mergeCards([{ motionText: prefix + "x" }], [{ motionText: prefix + "y" }], new Set())).toHaveLength(1);
  });
});

describe("the motion detector", () => {
  let root: ReturnType<typeof createRoot>;
  let host: HTMLDivElement;
  let calls: BridgeCall[] = [];

  beforeEach(() => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    calls = bridge.calls;
    bridge.otherwise = (cmd) => {
      if (cmd === "governance_meetings")
        return { governanceEnabled: true, meetings: [{ id: "m1", title: "Board", kind: "board", scheduledAt: "" }] };
      if (cmd === "governance_meeting")
        return {
          meeting: { title: "Board", kind: "board", scheduledAt: "", quorumRequired: 2 },
          agenda: [{ id: "a1", title: "Budget", status: "pending" }],
          roster: [{ contactId: "c1", name: "Sam" }],
          attendance: [],
          quorumPresent: 0,
          motions: [],
        };
      if (cmd === "governance_detect")
        return {
          motions: [{ motionText: "That the budget be adopted", outcome: "carried" }],
          coveredAgendaTitles: ["Budget"],
        };
      return {};
    };
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
  });

  const flush = async () => {
    for (let i = 0; i < 5; i++) await act(async () => {});
  };
  const render = (transcript: string, recording: boolean) =>
    act(() => root.render(<MeetingPanel transcript={transcript} recording={recording} notes="" />));

  it("checks every 45 s while recording, with the newest transcript, and records covered items", async () => {
    render("", true);
    await flush();
    await act(async () => (host.querySelector(".meeting-pick") as HTMLButtonElement).click());
    await flush();
    expect(host.textContent).toContain("Roll call");

    await act(async () => vi.advanceTimersByTime(44_999));
    expect(calls.filter((c) => c.cmd === "governance_detect")).toHaveLength(0);
    // Too short a transcript: the tick passes without a call.
    await act(async () => vi.advanceTimersByTime(1));
    expect(calls.filter((c) => c.cmd === "governance_detect")).toHaveLength(0);

    const said = "I move that the budget be adopted. ".repeat(5);
    render(said, true);
    await act(async () => vi.advanceTimersByTime(45_000));
    await flush();
    const detects = calls.filter((c) => c.cmd === "governance_detect");
    expect(detects).toHaveLength(1);
    expect(detects[0].args).toEqual({ meetingId: "m1", transcript: said });
    expect(host.querySelector(".motion-card")?.textContent).toContain("“That the budget be adopted”");
    const covered = calls.find((c) => c.cmd === "governance_capture");
    expect(covered?.args).toEqual({ meetingId: "m1", payload: { agendaStatus: [{ id: "a1", status: "discussed" }] } });

    // Stopped recording: no more checks.
    render(said, false);
    const before = calls.filter((c) => c.cmd === "governance_detect").length;
    await act(async () => vi.advanceTimersByTime(200_000));
    expect(calls.filter((c) => c.cmd === "governance_detect").length).toBe(before);
  });

  it.each([
    ["Not a motion", false],
    ["That's right — record it", true],
  ])("%s removes that card only; a twin of the same text stays", async (label, recorded) => {
    const bridge = installFakeBridge();
    calls = bridge.calls;
    bridge.otherwise = (cmd) => {
      if (cmd === "governance_meetings")
        return { governanceEnabled: true, meetings: [{ id: "m1", title: "Board", kind: "board", scheduledAt: "" }] };
      if (cmd === "governance_meeting")
        return {
          meeting: { title: "Board", kind: "board", scheduledAt: "", quorumRequired: 1 },
          agenda: [],
          roster: [],
          attendance: [],
          motions: [],
        };
      if (cmd === "governance_detect")
        return {
          motions: [
            { motionText: "That the budget be adopted.", movedBy: "Sam" },
            { motionText: "that the BUDGET be adopted", movedBy: "Kim" },
          ],
          coveredAgendaTitles: [],
        };
      return {};
    };
    render("I move that the budget be adopted. ".repeat(5), true);
    await flush();
    await act(async () => (host.querySelector(".meeting-pick") as HTMLButtonElement).click());
    await flush();
    await act(async () => [...host.querySelectorAll("button")].find((b) => b.textContent === "Check now")!.click());
    await flush();
    expect(host.querySelectorAll(".motion-card")).toHaveLength(2);
    const first = host.querySelectorAll(".motion-card")[0];
    await act(async () => [...first.querySelectorAll("button")].find((b) => b.textContent === label)!.click());
    await flush();
    const left = [...host.querySelectorAll(".motion-card")].map((c) => c.textContent);
    expect(left).toHaveLength(1);
    expect(left[0]).toContain("Moved: Kim");
    expect(
      calls.some(
        (c) => c.cmd === "governance_capture" && "motions" in ((c.args as { payload?: object }).payload ?? {}),
      ),
    ).toBe(recorded);
  });
});
