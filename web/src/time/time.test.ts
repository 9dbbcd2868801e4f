import { afterEach, describe, expect, it, vi } from "vitest";
import {
  captureOffer,
  checkHours,
  choiceAfterReload,
  minutesOfSeconds,
  parseHours,
  projectForLog,
  todayEntryDate,
  TOO_FEW_MINUTES,
} from "./timeRules";

// Node reads TZ afresh for every date; the page's typings know nothing of Node.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;

describe("todayEntryDate", () => {
  const original = env.TZ;
  afterEach(() => {
    env.TZ = original;
  });

  it.each([
    // zone, instant (UTC), local date
    ["Australia/Sydney", "2026-01-14T21:30:00Z", "2026-01-15"], // 08:30 summer time
    ["Australia/Sydney", "2026-01-15T12:59:00Z", "2026-01-15"], // 23:59
    ["Australia/Perth", "2026-06-30T16:00:00Z", "2026-07-01"],
    ["America/Los_Angeles", "2026-03-01T05:00:00Z", "2026-02-28"],
    ["Pacific/Kiritimati", "2026-12-31T10:00:00Z", "2027-01-01"],
    ["UTC", "2026-12-31T23:59:59Z", "2026-12-31"],
  ])("in %s at %s is %s", (zone, instant, date) => {
    env.TZ = zone;
    expect(todayEntryDate(new Date(instant))).toBe(date);
  });
});

describe("captured minutes", () => {
  it.each([
    [89, 1, null],
    [90, 2, { minutes: 2 }],
    [149, 2, { minutes: 2 }],
    [150, 3, { minutes: 3 }],
    [0, 0, null],
    [-30, 0, null],
    [Number.NaN, 0, null],
  ])("%s s -> %s min, offer %j", (seconds, minutes, offer) => {
    expect(minutesOfSeconds(seconds)).toBe(minutes);
    expect(captureOffer(seconds, 1)).toEqual(offer);
  });

  it("is offered only while there are projects", () => {
    expect(captureOffer(600, 0)).toBeNull();
  });
});

describe("hours by hand", () => {
  it.each([
    ["1.5", { ok: true, hours: 1.5, minutes: 90 }],
    ["0.3", { ok: true, hours: 0.3, minutes: 18 }],
    ["1.50", { ok: true, hours: 1.5, minutes: 90 }],
    ["0.009", { ok: true, hours: 0.009, minutes: 1 }],
    ["0.0083", { ok: false, message: TOO_FEW_MINUTES }],
    ["2h", { ok: true, hours: 2, minutes: 120 }],
    [".25", { ok: true, hours: 0.25, minutes: 15 }],
    ["0.004", { ok: false, message: TOO_FEW_MINUTES }],
    ["0", { ok: false, message: null }],
    ["-1", { ok: false, message: null }],
    ["", { ok: false, message: null }],
    ["abc", { ok: false, message: null }],
  ])("%j -> %j", (text, result) => {
    expect(checkHours(text)).toEqual(result);
  });

  it("reads the leading number", () => {
    expect(parseHours(" 1.25 hours")).toBe(1.25);
    expect(Number.isNaN(parseHours("h1"))).toBe(true);
  });
});

describe("the project a log goes to", () => {
  const projects = [{ id: "p1" }, { id: "p2" }];
  it.each([
    ["p2", projects, "p2"],
    ["gone", projects, ""], // never silently another project
    ["", projects, ""],
    ["p1", [], ""],
  ])("chosen %j -> %j", (chosen, list, id) => {
    expect(projectForLog(chosen, list)).toBe(id);
  });

  it.each([
    // chosen, must choose, reloaded list, choice after, must choose after
    ["", false, projects, "p1", false], // nothing chosen yet: the first project
    ["", false, [], "", false],
    ["p2", false, projects, "p2", false],
    ["gone", false, projects, "", true], // the choice left the list: none
    ["", true, projects, "", true], // and later reloads do not choose for the user
    ["gone", false, [], "", true],
  ])("reload with %j (must choose %j) -> %j", (chosen, mustChoose, list, after, mustAfter) => {
    expect(choiceAfterReload(chosen, mustChoose, list)).toEqual({ chosen: after, mustChoose: mustAfter });
  });
});

describe("the entry date without an argument", () => {
  it("uses the clock when no date is given", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 4, 7, 9, 0));
    expect(todayEntryDate()).toBe("2026-05-07");
    vi.useRealTimers();
  });
});
