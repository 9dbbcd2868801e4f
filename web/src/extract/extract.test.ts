import { describe, expect, it } from "vitest";
import {
  OUT_OF_CREDITS,
  contactDetail,
  countLine,
  entityNames,
  formatAmount,
  quoteContact,
  quoteFailure,
  quoteResultFrom,
  readExtraction,
  sendResultText,
  signalDetail,
  taskDetail,
  type ExtractedContact,
} from "./extraction";
import { callShortcut } from "./useCallShortcuts";

const contact = (over: Partial<ExtractedContact>): ExtractedContact => ({
  name: "",
  role: "",
  company: "",
  email: "",
  phone: "",
  context: "",
  ...over,
});

describe("formatAmount", () => {
  it.each([
    [8500, "$8,500"],
    [120, "$120"],
    [0, "$0"],
    [1234567, "$1,234,567"],
    [999.5, "$999.5"],
  ])("%d shows as %s", (n, want) => {
    expect(formatAmount(n)).toBe(want);
  });
});

describe("the extraction panel's texts", () => {
  it.each([
    [1, 0, 2, "Found 1 person, 0 to-dos, 2 opportunities."],
    [0, 1, 1, "Found 0 people, 1 to-do, 1 opportunity."],
    [3, 2, 0, "Found 3 people, 2 to-dos, 0 opportunities."],
  ])("%d contacts, %d tasks, %d signals", (c, t, d, want) => {
    const e = readExtraction({
      contacts: Array(c).fill({}),
      tasks: Array(t).fill({}),
      deal_signals: Array(d).fill({}),
    });
    expect(countLine(e)).toBe(want);
  });

  it("joins only the details that are present", () => {
    expect(contactDetail(contact({ email: "a@b.au" }))).toBe("a@b.au");
    expect(contactDetail(contact({ role: "Owner", company: "Kestrel", phone: "0491" }))).toBe("Owner · Kestrel · 0491");
    expect(taskDetail({ title: "t", owner: "", due: "Friday" })).toBe("due: Friday");
    expect(taskDetail({ title: "t", owner: "Priya", due: "Friday" })).toBe("owner: Priya · due: Friday");
    expect(signalDetail({ summary: "s", value: "$8,500", stage: "" })).toBe("value: $8,500");
  });

  it("records names then companies, trimmed, each once where it first appears", () => {
    const e = readExtraction({
      contacts: [
        contact({ name: " Callum ", company: "Kestrel Joinery" }),
        contact({ name: "Ana", company: "Kestrel Joinery" }),
        contact({ name: "", company: " " }),
        contact({ name: "callum", company: "Ana" }),
      ],
    });
    expect(entityNames(e)).toEqual(["Callum", "Ana", "callum", "Kestrel Joinery"]);
  });

  it("defaults a stray shape instead of failing", () => {
    expect(readExtraction({ contacts: [null, { name: 3 }], tasks: "x" })).toEqual({
      contacts: [contact({}), contact({})],
      tasks: [],
      deal_signals: [],
    });
  });
});

describe("sending and drafting", () => {
  it.each([
    [
      { created: { contacts: [1] }, demo: true },
      "",
      "✓ Demo: added 1 contact to the demo client list. In a real workspace, they land in your Lumenfold contacts.",
    ],
    [{ created: { contacts: [1, 2] } }, "Mossgate", "✓ Created 2 contacts in Lumenfold (Mossgate)."],
    [{}, "", "✓ Created 0 contacts in Lumenfold."],
    [null, "", "✓ Created 0 contacts in Lumenfold."],
    [{ created: { contacts: [{}] } }, "", "✓ Created 1 contact in Lumenfold."],
  ])("send answer %j (org %j)", (answer, org, want) => {
    expect(sendResultText(answer, org)).toBe(want);
  });

  it("sends the first contact's four fields, or nothing", () => {
    const e = readExtraction({
      contacts: [contact({ name: "C", email: "e", phone: "p", company: "K", role: "r" }), contact({ name: "D" })],
    });
    expect(quoteContact(e)).toEqual({ name: "C", email: "e", phone: "p", company: "K" });
    expect(quoteContact(readExtraction({}))).toEqual({});
    expect(quoteContact(null)).toEqual({});
  });

  it("keeps the demo quote and the review address", () => {
    const demo = quoteResultFrom({
      demo: true,
      reviewUrl: null,
      quote: { title: "T", lines: [{ item: "a", amount: 5200 }], total: 5200 },
    });
    expect(demo).toMatchObject({
      text: "✓ Draft quote ready in Lumenfold",
      url: null,
      demoQuote: { title: "T", total: 5200 },
    });
    const real = quoteResultFrom({ reviewUrl: "https://example.invalid/q/1", quote: {} });
    expect(real).toEqual({ text: "✓ Draft quote ready in Lumenfold", url: "https://example.invalid/q/1" });
  });

  it.each([
    ["HTTP 402: out_of_credits", OUT_OF_CREDITS],
    ["xout_of_creditsx", OUT_OF_CREDITS],
    ["Out_Of_Credits", "❌ Out_Of_Credits"],
    ["timed out", "❌ timed out"],
  ])("a failed draft %j", (error, want) => {
    expect(quoteFailure(error)).toEqual({ text: want, url: null });
  });
});

describe("the fuse and send keys", () => {
  it.each([
    [{ ctrlKey: true, shiftKey: true, key: "F" }, "fuse"],
    [{ ctrlKey: true, shiftKey: true, key: "f" }, "fuse"],
    [{ ctrlKey: true, shiftKey: true, key: "D" }, "send"],
    [{ ctrlKey: true, shiftKey: false, key: "f" }, null],
    [{ ctrlKey: false, shiftKey: true, key: "D" }, null],
    [{ ctrlKey: true, shiftKey: true, key: "G" }, null],
  ])("%j asks for %s", (e, want) => {
    expect(callShortcut(e)).toBe(want);
  });
});
