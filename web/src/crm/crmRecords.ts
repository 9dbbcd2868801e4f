// The CRM records as the page keeps them, and the groups of the browser at each drill level.
import type { NoteSummary } from "../types";

export interface Company {
  id: string;
  name: string;
}
export interface Person {
  id: string;
  name: string;
  company: string;
  companyId: string;
  title: string;
}
export interface Deal {
  id: string;
  title: string;
  status: string;
  contactId: string;
}
export interface Project {
  id: string;
  title: string;
  status: string;
  companyId: string;
  contactId: string;
}
export interface CrmEntities {
  companies: Company[];
  people: Person[];
  deals: Deal[];
  projects: Project[];
}

export const EMPTY_ENTITIES: CrmEntities = { companies: [], people: [], deals: [], projects: [] };

export type EntityKind = "org" | "person" | "project" | "deal";
export interface DrillStep {
  type: EntityKind;
  id: string;
  label: string;
}
export interface EntityRow {
  type: EntityKind;
  id: string;
  label: string;
  sub: string;
}
export interface EntityGroup {
  label: string;
  rows: EntityRow[];
}

export const UNASSIGNED = "__unassigned__";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
// Ids may come as numbers; they are compared as text.
const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const list = <T>(v: unknown, read: (o: Obj) => T): T[] => (Array.isArray(v) ? v.filter(isObj).map(read) : []);

/** The records of an `lf_entities` answer, or null when it holds no list of companies. */
export function readEntities(value: unknown): CrmEntities | null {
  if (!isObj(value) || !Array.isArray(value.companies)) return null;
  return {
    companies: list(value.companies, (o) => ({ id: text(o.id), name: text(o.name) })),
    people: list(value.people, (o) => ({
      id: text(o.id),
      name: text(o.name),
      company: text(o.company),
      companyId: text(o.companyId),
      title: text(o.title),
    })),
    deals: list(value.deals, (o) => ({
      id: text(o.id),
      title: text(o.title),
      status: text(o.status),
      contactId: text(o.contactId),
    })),
    projects: list(value.projects, (o) => ({
      id: text(o.id),
      title: text(o.title),
      status: text(o.status),
      companyId: text(o.companyId),
      contactId: text(o.contactId),
    })),
  };
}

export function topKind(e: CrmEntities): EntityKind | null {
  if (e.companies.length) return "org";
  if (e.people.length) return "person";
  if (e.projects.length) return "project";
  if (e.deals.length) return "deal";
  return null;
}

export const KIND_LABELS: Record<EntityKind, string> = {
  org: "Organisations",
  person: "People",
  project: "Projects",
  deal: "Deals",
};

export const formatPeopleCount = (n: number) => `${n} ${n === 1 ? "person" : "people"}`;

const projectRow = (p: Project): EntityRow => ({ type: "project", id: p.id, label: p.title, sub: p.status });
const dealRow = (d: Deal): EntityRow => ({ type: "deal", id: d.id, label: d.title, sub: d.status });

export function entityGroups(e: CrmEntities, path: DrillStep[]): EntityGroup[] {
  const groups: EntityGroup[] = [];
  const add = (label: string, rows: EntityRow[]) => rows.length && groups.push({ label, rows });
  const last = path[path.length - 1];
  if (!last) {
    const kind = topKind(e);
    if (kind === "org") {
      const rows = e.companies.map((c) => ({
        type: "org" as const,
        id: c.id,
        label: c.name,
        sub: formatPeopleCount(e.people.filter((p) => p.companyId === c.id).length),
      }));
      const loose = e.people.filter((p) => !p.companyId).length;
      if (loose > 0)
        rows.push({ type: "org", id: UNASSIGNED, label: "Unassigned people", sub: formatPeopleCount(loose) });
      add("Organisations", rows);
    } else if (kind === "person") {
      add(
        "People",
        e.people.map((p) => ({ type: "person", id: p.id, label: p.name, sub: p.title || p.company })),
      );
    } else if (kind === "deal") {
      add("Deals", e.deals.map(dealRow));
    }
    add("Projects", e.projects.map(projectRow));
    return groups;
  }
  if (last.type === "org") {
    const people =
      last.id === UNASSIGNED ? e.people.filter((p) => !p.companyId) : e.people.filter((p) => p.companyId === last.id);
    const ids = new Set(people.map((p) => p.id));
    add(
      "People",
      people.map((p) => ({ type: "person", id: p.id, label: p.name, sub: p.title })),
    );
    add("Projects", e.projects.filter((p) => p.companyId === last.id).map(projectRow));
    add("Deals", e.deals.filter((d) => ids.has(d.contactId)).map(dealRow));
  } else if (last.type === "person") {
    add("Projects", e.projects.filter((p) => p.contactId === last.id).map(projectRow));
    add("Deals", e.deals.filter((d) => d.contactId === last.id).map(dealRow));
  }
  return groups;
}

export function linkedNotes(notes: NoteSummary[], label: string): NoteSummary[] {
  const want = label.toLowerCase();
  return notes.filter((n) => n.entities.some((name) => name.toLowerCase() === want));
}

/** The back button's target label: the step before the last, or the top kind. */
export function backLabel(path: DrillStep[], top: EntityKind | null): string {
  if (path.length >= 2) return path[path.length - 2].label;
  return top ? KIND_LABELS[top] : "";
}
