// Texts the assistant builds: the CRM context sent with every turn and the conversation as it
// goes into the transcript.
import type { CrmEntities } from "../crm/crmRecords";

export interface ThreadMessage {
  role: "user" | "assistant";
  content: string;
}

export const scratchThreadId = "__scratch__";

export function entityContextLines(e: CrmEntities): string {
  const lines: string[] = [];
  if (e.companies.length) lines.push("Companies: " + e.companies.map((c) => c.name).join(", "));
  if (e.people.length)
    lines.push("People: " + e.people.map((p) => (p.company ? `${p.name} (${p.company})` : p.name)).join(", "));
  if (e.deals.length)
    lines.push("Deals: " + e.deals.map((d) => (d.status ? `${d.title} [${d.status}]` : d.title)).join(", "));
  if (e.projects.length) lines.push("Projects: " + e.projects.map((p) => p.title).join(", "));
  return lines.join("\n");
}

export function conversationText(messages: ThreadMessage[]): string {
  return messages.map((m) => `${m.role === "user" ? "Me" : "Assistant"}: ${m.content}`).join("\n\n");
}

/** The transcript after a conversation is committed into it. */
export function appendToTranscript(transcript: string, text: string): string {
  const t = text.trim();
  if (!t) return transcript;
  return transcript === "" ? t : `${transcript.trim()}\n\n${t}`;
}

/** A stored thread as the page shows it; anything unreadable counts as no messages. */
export function readThread(value: unknown): ThreadMessage[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((m) => m && typeof m === "object" && typeof (m as ThreadMessage).content === "string")
    .map((m) => ({
      role: (m as ThreadMessage).role === "user" ? "user" : "assistant",
      content: (m as ThreadMessage).content,
    }));
}

/** Chunks of a dictation are joined by one blank. */
export const appendChunk = (buffer: string, chunk: string) => (buffer ? `${buffer} ${chunk}` : chunk);

/** The typed text after a dictation is taken over. */
export function takeOverDictation(typed: string, buffer: string): string {
  const b = buffer.trim();
  if (!b) return typed;
  const t = typed.trim();
  return t ? `${t} ${b}` : b;
}
