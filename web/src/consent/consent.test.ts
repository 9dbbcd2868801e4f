import { describe, expect, it } from "vitest";
import {
  canStartRecording,
  consentRefusal,
  consentRules,
  consentTooltip,
  headsUpText,
  jurisdictionByCode,
  stateFromTimeZone,
} from "./consentRules";

describe("stateFromTimeZone", () => {
  it.each([
    ["Australia/Sydney", "NSW"],
    ["Australia/Broken_Hill", "NSW"],
    ["Australia/Lord_Howe", "NSW"],
    ["Australia/Melbourne", "VIC"],
    ["Australia/Brisbane", "QLD"],
    ["Australia/Lindeman", "QLD"],
    ["Australia/Perth", "WA"],
    ["Australia/Adelaide", "SA"],
    ["Australia/Hobart", "TAS"],
    ["Australia/Currie", "TAS"],
    ["Australia/Darwin", "NT"],
    // Canberra has no zone of its own: the ACT is never a default.
    ["Australia/Canberra", "NSW"],
    ["Europe/Berlin", "NSW"],
    ["UTC", "NSW"],
    ["", "NSW"],
    ["australia/perth", "NSW"],
    // Names inherited from Object must not be taken for table entries.
    ["constructor", "NSW"],
    ["__proto__", "NSW"],
  ])("%j gives %s", (zone, code) => {
    expect(stateFromTimeZone(() => zone).code).toBe(code);
  });

  it("falls back to New South Wales when the zone is absent or cannot be read", () => {
    expect(stateFromTimeZone(() => undefined).code).toBe("NSW");
    expect(
      stateFromTimeZone(() => {
        throw new Error("no Intl");
      }).code,
    ).toBe("NSW");
  });
});

describe("consent rules", () => {
  it("lists the jurisdictions in the location list's order with their rules", () => {
    expect(consentRules.map((r) => `${r.code}:${r.allParty ? "all" : "one"}`)).toEqual([
      "NSW:all",
      "VIC:one",
      "QLD:one",
      "WA:all",
      "SA:all",
      "TAS:all",
      "ACT:all",
      "NT:all",
    ]);
  });

  it.each([
    ["ACT", "Australian Capital Territory"],
    ["WA", "Western Australia"],
    ["wa", "New South Wales"],
    ["XX", "New South Wales"],
    ["", "New South Wales"],
  ])("code %j is %s", (code, name) => {
    expect(jurisdictionByCode(code).name).toBe(name);
  });

  it("has the heads-up sentence exactly", () => {
    expect(headsUpText).toBe(
      "Heads up — I use an AI notetaker to take my meeting notes so I can focus on our conversation rather than scribbling. All good with you?",
    );
  });
});

describe("the start rule", () => {
  it.each([
    ["VIC", false, true],
    ["QLD", true, true],
    ["NSW", false, false],
    ["NSW", true, true],
    ["WA", false, false],
    ["ACT", false, false],
    ["ACT", true, true],
  ])("%s with consent %s may start: %s", (code, confirmed, allowed) => {
    const j = jurisdictionByCode(code);
    expect(canStartRecording(j, confirmed)).toBe(allowed);
    expect(consentRefusal(j, confirmed) === null).toBe(allowed);
  });

  it("words the refusal and the tooltip with the jurisdiction's name", () => {
    const wa = jurisdictionByCode("WA");
    expect(consentRefusal(wa, false)).toBe(
      "⚠️ Western Australia needs everyone's consent — confirm the consent box below first.",
    );
    expect(consentTooltip(wa)).toBe("Western Australia requires everyone's consent — tick consent");
  });
});
