// Answers from the native side are checked before the page uses them, so that a record of an
// unexpected shape is dropped or defaulted instead of breaking a panel.
import type { AuthStatus, NoteSummary, SearchHit, Space } from "./types";

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const num = (v: unknown): number => (finite(v) ? v : 0);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x) => typeof x === "string") : []);

/** The fields of a note's summary. */
const SUMMARY_FIELDS = 8;

/** A record already in the summary's shape, and with nothing else, as the native side writes
 *  each one. */
function isSummaryShaped(n: Obj): boolean {
  let fields = 0;
  for (const key in n) if (Object.hasOwn(n, key)) fields++;
  return (
    fields === SUMMARY_FIELDS &&
    typeof n.title === "string" &&
    finite(n.created) &&
    finite(n.updated) &&
    (typeof n.space === "string" || n.space === null) &&
    Array.isArray(n.entities) &&
    n.entities.every((e) => typeof e === "string") &&
    typeof n.custom_title === "boolean" &&
    finite(n.expires)
  );
}

export function noteSummaries(value: unknown): NoteSummary[] {
  if (!Array.isArray(value)) return [];
  const out: NoteSummary[] = [];
  for (const n of value) {
    if (!isObj(n) || typeof n.id !== "string" || n.id === "") continue;
    // A listing of tens of thousands of notes is read at the launch: a record of the right shape
    // is taken as it is, rather than copied field by field into a new one.
    if (isSummaryShaped(n)) {
      out.push(n as unknown as NoteSummary);
      continue;
    }
    out.push({
      id: n.id,
      title: text(n.title),
      created: num(n.created),
      updated: num(n.updated),
      space: typeof n.space === "string" ? n.space : null,
      entities: texts(n.entities),
      custom_title: n.custom_title === true,
      expires: num(n.expires),
    });
  }
  return out;
}

export function spaces(value: unknown): Space[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((s) => isObj(s) && typeof s.id === "string")
    .map((s: Obj) => ({ id: s.id as string, name: text(s.name) }));
}

export function searchHits(value: unknown): SearchHit[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((h) => isObj(h) && typeof h.id === "string")
    .map((h: Obj) => ({ id: h.id as string, title: text(h.title), snippet: text(h.snippet) }));
}

function orgs(value: unknown) {
  if (!Array.isArray(value)) return [];
  return value.filter(isObj).map((o) => ({ id: text(o.id), name: text(o.name), role: text(o.role) }));
}

export function authStatus(value: unknown): AuthStatus | null {
  if (!isObj(value)) return null;
  return {
    signedIn: value.signedIn === true,
    demo: value.demo === true,
    hasOrg: value.hasOrg === true,
    email: text(value.email),
    orgId: text(value.orgId),
    orgName: text(value.orgName),
    orgs: orgs(value.orgs),
    accounts: Array.isArray(value.accounts)
      ? value.accounts.filter(isObj).map((a) => ({
          email: text(a.email),
          orgId: text(a.orgId),
          active: a.active === true,
          orgs: orgs(a.orgs),
        }))
      : [],
  };
}

export interface AskAnswer {
  answer: string;
  truncated: boolean;
  sources: string[];
  considered: number;
  narrowed: boolean;
}

export function askAnswer(value: unknown): AskAnswer {
  const v = isObj(value) ? value : {};
  return {
    answer: text(v.answer),
    truncated: v.truncated === true,
    sources: texts(v.sources),
    considered: num(v.considered),
    narrowed: v.narrowed === true,
  };
}
