// The records of the extraction, CRM send and quote as the page reads them, and the texts the
// panel builds from them.
import { failureText } from "../shell/statusLine";

export interface ExtractedContact {
  name: string;
  role: string;
  company: string;
  email: string;
  phone: string;
  context: string;
}
export interface ExtractedTask {
  title: string;
  owner: string;
  due: string;
}
export interface DealSignal {
  summary: string;
  value: string;
  stage: string;
}
export interface Extraction {
  contacts: ExtractedContact[];
  tasks: ExtractedTask[];
  deal_signals: DealSignal[];
}

export interface QuoteLine {
  item: string;
  amount: number;
}
export interface QuoteOption extends QuoteLine {
  per: string;
}
export interface QuoteDraft {
  title: string;
  client: string;
  lines: QuoteLine[];
  total: number;
  optional: QuoteOption[];
  note: string;
}

export interface QuoteResult {
  text: string;
  url: string | null;
  demoQuote?: QuoteDraft;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : {});
const text = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v.map(obj) : []);

/** The native side has already read the extraction strictly; this only keeps a stray shape
 *  from breaking the panel. */
export function readExtraction(value: unknown): Extraction {
  const v = obj(value);
  return {
    contacts: list(v.contacts).map((c) => ({
      name: text(c.name),
      role: text(c.role),
      company: text(c.company),
      email: text(c.email),
      phone: text(c.phone),
      context: text(c.context),
    })),
    tasks: list(v.tasks).map((t) => ({ title: text(t.title), owner: text(t.owner), due: text(t.due) })),
    deal_signals: list(v.deal_signals).map((d) => ({
      summary: text(d.summary),
      value: text(d.value),
      stage: text(d.stage),
    })),
  };
}

export function readQuoteDraft(value: unknown): QuoteDraft {
  const v = obj(value);
  return {
    title: text(v.title),
    client: text(v.client),
    lines: list(v.lines).map((l) => ({ item: text(l.item), amount: num(l.amount) })),
    total: num(v.total),
    optional: list(v.optional).map((l) => ({ item: text(l.item), amount: num(l.amount), per: text(l.per) })),
    note: text(v.note),
  };
}

const amountFormat = new Intl.NumberFormat("en-AU", { maximumFractionDigits: 2 });

/** "$" and the number grouped as en-AU writes it: 8500 → "$8,500". */
export function formatAmount(amount: number): string {
  return `$${amountFormat.format(amount)}`;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function countLine(e: Extraction): string {
  return (
    `Found ${plural(e.contacts.length, "person", "people")}, ${plural(e.tasks.length, "to-do", "to-dos")}, ` +
    `${plural(e.deal_signals.length, "opportunity", "opportunities")}.`
  );
}

const joinPresent = (parts: string[]) => parts.filter((p) => p !== "").join(" · ");

export const contactDetail = (c: ExtractedContact) => joinPresent([c.role, c.company, c.email, c.phone]);
export const taskDetail = (t: ExtractedTask) => joinPresent([t.owner && `owner: ${t.owner}`, t.due && `due: ${t.due}`]);
export const signalDetail = (d: DealSignal) =>
  joinPresent([d.value && `value: ${d.value}`, d.stage && `stage: ${d.stage}`]);

/** The names recorded on the note: every contact's name, then every company, trimmed, the
 *  first of each kept in place. */
export function entityNames(e: Extraction): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  for (const n of [...e.contacts.map((c) => c.name), ...e.contacts.map((c) => c.company)]) {
    const name = n.trim();
    if (name === "" || seen.has(name)) continue;
    seen.add(name);
    names.push(name);
  }
  return names;
}

export function sendResultText(answer: unknown, orgName: string): string {
  const a = obj(answer);
  const created = obj(a.created).contacts;
  const n = Array.isArray(created) ? created.length : 0;
  const c = plural(n, "contact", "contacts");
  if (a.demo === true) {
    return `✓ Demo: added ${c} to the demo client list. In a real workspace, they land in your Lumenfold contacts.`;
  }
  return `✓ Created ${c} in Lumenfold${orgName !== "" ? ` (${orgName})` : ""}.`;
}

/** The first contact as the quote needs it, or an empty object. */
export function quoteContact(e: Extraction | null): Record<string, string> {
  const c = e?.contacts[0];
  return c ? { name: c.name, email: c.email, phone: c.phone, company: c.company } : {};
}

export const OUT_OF_CREDITS =
  "You’ve used your free quote drafts this month — top up Corvel credits to draft this one.";

export function quoteResultFrom(answer: unknown): QuoteResult {
  const a = obj(answer);
  const result: QuoteResult = {
    text: "✓ Draft quote ready in Lumenfold",
    url: typeof a.reviewUrl === "string" && a.reviewUrl !== "" ? a.reviewUrl : null,
  };
  if (a.demo === true) result.demoQuote = readQuoteDraft(a.quote);
  return result;
}

export function quoteFailure(error: string): QuoteResult {
  return { text: error.includes("out_of_credits") ? OUT_OF_CREDITS : failureText(error), url: null };
}
