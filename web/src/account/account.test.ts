import { describe, expect, it } from "vitest";
import { accountInitials } from "./accountInitials";
import { LOGIN_PHRASES, PHRASE_SLOTS, phraseAt } from "./loginPhrases";
import { backspaceInBox, pastedCode, typeIntoBox } from "./otpCode";
import { demoTitle, readDemo } from "./useAccounts";

describe("LoginPhrases", () => {
  it("shows three lines three apart, wrapping round the eight", () => {
    const at = (tick: number) => PHRASE_SLOTS.map((s) => phraseAt(tick, s.offset));
    expect(at(0)).toEqual([LOGIN_PHRASES[0], LOGIN_PHRASES[3], LOGIN_PHRASES[6]]);
    expect(at(1)).toEqual([LOGIN_PHRASES[1], LOGIN_PHRASES[4], LOGIN_PHRASES[7]]);
    expect(at(2)).toEqual([LOGIN_PHRASES[2], LOGIN_PHRASES[5], LOGIN_PHRASES[0]]);
    expect(at(8)).toEqual(at(0));
    for (let t = 0; t < 16; t++) expect(new Set(at(t)).size).toBe(3);
  });
});

describe("accountInitials", () => {
  it.each([
    ["first.last@example.com", "FL"],
    ["info@example.com", "I"],
    ["", "?"],
    ["x-y_z@example.com", "XY"],
    [".q@example.com", "Q"],
    ["a+b@example.com", "AB"],
    ["@example.com", "@C"],
    ["  bob  @example.com", "B"],
    ["émile.zola@example.com", "ÉZ"],
    ["😀.x@example.com", "😀X"],
  ])("%j gives %j", (email, initials) => {
    expect(accountInitials(email)).toBe(initials);
  });
});

describe("the code boxes", () => {
  it.each([
    // code, box, typed value, new code, focus
    ["", 0, "4", "4", 1],
    ["12", 4, "7", "127", 5],
    ["123", 1, "29", "193", 2],
    ["12345", 5, "6", "123456", null],
    ["123456", 5, "9", "123459", null],
  ])("code %j, box %i, value %j -> %j", (code, box, value, next, focus) => {
    expect(typeIntoBox(code, box, value)).toEqual({ code: next, focus });
  });

  it("ignores a box value without digits", () => {
    expect(typeIntoBox("12", 2, "a")).toBeNull();
    expect(typeIntoBox("12", 1, "")).toBeNull();
  });

  it.each([
    ["123", 1, "13", null],
    ["123", 3, "12", 2],
    ["12", 5, "12", 4],
    ["", 0, "", null],
  ])("backspace in code %j, box %i -> %j", (code, box, next, focus) => {
    expect(backspaceInBox(code, box)).toEqual({ code: next, focus });
  });

  it.each([
    ["Your code is 123 456.", "123456"],
    ["12-34-56-78", "123456"],
    ["abc 789", "789"],
    ["no digits", ""],
  ])("paste %j keeps %j", (text, digits) => {
    expect(pastedCode(text)).toBe(digits);
  });
});

describe("demo notes", () => {
  it("takes the first top-level heading as title", () => {
    expect(demoTitle("intro\n## Sub\n#  Call with Acme  \n# Later")).toBe("Call with Acme");
    expect(demoTitle("#NoSpace\ntext")).toBe("Untitled");
    expect(demoTitle("")).toBe("Untitled");
  });

  it("reads the enter_demo answer leniently", () => {
    const demo = readDemo({
      notes: [
        { id: "d1", minutes_ago: 5, entities: ["Acme", 3], sample_call: true, markdown: "# A" },
        { id: 7 },
        null,
        { id: "d2" },
      ],
      sampleCall: { title: "t", transcript: "Hello" },
    });
    expect(demo.transcript).toBe("Hello");
    expect(demo.notes).toEqual([
      { id: "d1", minutes_ago: 5, entities: ["Acme"], sample_call: true, markdown: "# A" },
      { id: "d2", minutes_ago: 0, entities: [], sample_call: false, markdown: "" },
    ]);
    expect(readDemo(null)).toEqual({ notes: [], transcript: "" });
  });
});
