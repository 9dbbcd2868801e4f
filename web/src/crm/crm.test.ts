import { describe, expect, it } from "vitest";
import type { NoteSummary } from "../types";
import {
  backLabel,
  entityGroups,
  formatPeopleCount,
  linkedNotes,
  readEntities,
  topKind,
  UNASSIGNED,
  type CrmEntities,
} from "./crmRecords";

const records: CrmEntities = {
  companies: [
    { id: "c1", name: "Acme" },
    { id: "c2", name: "Globex" },
  ],
  people: [
    { id: "p1", name: "Ann", company: "Acme", companyId: "c1", title: "CEO" },
    { id: "p2", name: "Bob", company: "Acme", companyId: "c1", title: "" },
    { id: "p3", name: "Cy", company: "Globex", companyId: "c2", title: "" },
    { id: "p4", name: "Di", company: "Globex", companyId: "c2", title: "" },
    { id: "p5", name: "Ed", company: "", companyId: "", title: "Freelancer" },
  ],
  deals: [{ id: "d1", title: "Renewal", status: "open", contactId: "p1" }],
  projects: [],
};

const rows = (groups: ReturnType<typeof entityGroups>) =>
  groups.map((g) => [g.label, g.rows.map((r) => [r.label, r.sub])]);

describe("the CRM browser's groups", () => {
  it("starts from organisations, with the people nobody employs last", () => {
    expect(rows(entityGroups(records, []))).toEqual([
      [
        "Organisations",
        [
          ["Acme", "2 people"],
          ["Globex", "2 people"],
          ["Unassigned people", "1 person"],
        ],
      ],
    ]);
  });

  it("drills into an organisation and a person", () => {
    expect(rows(entityGroups(records, [{ type: "org", id: "c1", label: "Acme" }]))).toEqual([
      [
        "People",
        [
          ["Ann", "CEO"],
          ["Bob", ""],
        ],
      ],
      ["Deals", [["Renewal", "open"]]],
    ]);
    expect(rows(entityGroups(records, [{ type: "org", id: UNASSIGNED, label: "Unassigned people" }]))).toEqual([
      ["People", [["Ed", "Freelancer"]]],
    ]);
    expect(entityGroups(records, [{ type: "person", id: "p2", label: "Bob" }])).toEqual([]);
  });

  it.each([
    [{ ...records, companies: [] }, "person", ["People"]],
    [
      {
        companies: [],
        people: [],
        deals: [{ id: "d", title: "D", status: "", contactId: "" }],
        projects: [{ id: "j", title: "J", status: "live", companyId: "", contactId: "" }],
      },
      "project",
      ["Projects"],
    ],
    [
      { companies: [], people: [], deals: [{ id: "d", title: "D", status: "", contactId: "" }], projects: [] },
      "deal",
      ["Deals"],
    ],
    [{ companies: [], people: [], deals: [], projects: [] }, null, []],
  ])("top kind of %#", (e, kind, labels) => {
    expect(topKind(e as CrmEntities)).toBe(kind);
    expect(entityGroups(e as CrmEntities, []).map((g) => g.label)).toEqual(labels);
  });

  it("labels the back button", () => {
    expect(backLabel([{ type: "person", id: "p1", label: "Ann" }], "org")).toBe("Organisations");
    expect(
      backLabel(
        [
          { type: "org", id: "c1", label: "Acme" },
          { type: "person", id: "p1", label: "Ann" },
        ],
        "org",
      ),
    ).toBe("Acme");
  });

  it("counts people", () => {
    expect([0, 1, 3].map(formatPeopleCount)).toEqual(["0 people", "1 person", "3 people"]);
  });

  it("links notes by entity name, whatever the case", () => {
    const note = (id: string, entities: string[]) => ({ id, entities }) as NoteSummary;
    const notes = [note("a", ["ACME"]), note("b", ["Globex"]), note("c", ["acme", "x"])];
    expect(linkedNotes(notes, "Acme").map((n) => n.id)).toEqual(["a", "c"]);
  });

  it("reads an answer only when it lists companies", () => {
    expect(readEntities({ people: [] })).toBeNull();
    expect(readEntities({ companies: [{ id: 5, name: "N" }] })).toEqual({
      companies: [{ id: "5", name: "N" }],
      people: [],
      deals: [],
      projects: [],
    });
  });
});
