// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  appendChunk,
  appendToTranscript,
  conversationText,
  entityContextLines,
  readThread,
  takeOverDictation,
} from "./assistantText";
import { installFakeBridge } from "../testing/fakeBridge";
import { AssistantPanel } from "./AssistantPanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("assistant texts", () => {
  it("builds the CRM context lines", () => {
    expect(
      entityContextLines({
        companies: [{ id: "1", name: "Acme" }],
        people: [
          { id: "p", name: "Ann", company: "Acme", companyId: "1", title: "" },
          { id: "q", name: "Bo", company: "", companyId: "", title: "" },
        ],
        deals: [
          { id: "d", title: "Renewal", status: "open", contactId: "p" },
          { id: "e", title: "Upsell", status: "", contactId: "p" },
        ],
        projects: [],
      }),
    ).toBe("Companies: Acme\nPeople: Ann (Acme), Bo\nDeals: Renewal [open], Upsell");
    expect(entityContextLines({ companies: [], people: [], deals: [], projects: [] })).toBe("");
  });

  it("writes the conversation for the transcript", () => {
    expect(
      conversationText([
        { role: "user", content: "Hi" },
        { role: "assistant", content: "Hello\nthere" },
      ]),
    ).toBe("Me: Hi\n\nAssistant: Hello\nthere");
  });

  it.each([
    ["", "conv", "conv"],
    ["abc ", "conv", "abc\n\nconv"],
    ["abc", "  ", "abc"],
  ])("commits into %j", (transcript, text, out) => {
    expect(appendToTranscript(transcript, text)).toBe(out);
  });

  it.each([
    ["", " hello ", "hello"],
    ["typed ", "said", "typed said"],
    ["typed", "  ", "typed"],
  ])("takes over dictation: %j + %j", (typed, buffer, out) => {
    expect(takeOverDictation(typed, buffer)).toBe(out);
  });

  it("joins chunks by one blank and reads threads leniently", () => {
    expect(appendChunk(appendChunk("", "one"), "two")).toBe("one two");
    expect(readThread([{ role: "user", content: "a" }, { role: "x", content: "b" }, { content: 3 }, null])).toEqual([
      { role: "user", content: "a" },
      { role: "assistant", content: "b" },
    ]);
    expect(readThread("nope")).toEqual([]);
  });
});

describe("AssistantPanel", () => {
  let host: HTMLDivElement;
  let root: ReturnType<typeof createRoot>;
  const threads = new Map<string, unknown>();
  let answer: (args: Record<string, unknown>) => Promise<unknown>;

  beforeEach(() => {
    threads.clear();
    installFakeBridge()
      .answer("load_thread", (args) => threads.get(args.noteId as string) ?? [])
      .answer("save_thread", (args) => void threads.set(args.noteId as string, args.messages))
      .answer("assistant_turn", (args) => answer(args));
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const flush = async () => {
    for (let i = 0; i < 5; i++) await act(async () => {});
  };
  let committed: string[] = [];
  const render = (noteId: string | null) =>
    act(() =>
      root.render(
        <AssistantPanel
          noteId={noteId}
          getNoteMarkdown={() => "# Note"}
          entities=""
          onCommit={async (text) => void committed.push(text)}
          dictating={false}
          dictationBuffer=""
          onToggleDictate={() => {}}
          onDictationConsumed={() => {}}
          canDictate
        />,
      ),
    );
  const type = async (text: string) => {
    const area = host.querySelector("textarea")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    await act(async () => {
      setter.call(area, text);
      area.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => (host.querySelector(".asst-send") as HTMLButtonElement).click());
  };

  it("stores a blank reply as … and a failed turn without an answer", async () => {
    render(null);
    await flush();
    answer = async () => ({ reply: "   " });
    await type("first");
    await flush();
    expect(threads.get("__scratch__")).toEqual([
      { role: "user", content: "first" },
      { role: "assistant", content: "…" },
    ]);
    answer = async () => Promise.reject("Not signed in.");
    await type("second");
    await flush();
    expect((threads.get("__scratch__") as unknown[]).length).toBe(3);
    expect(host.querySelector(".asst-error")?.textContent).toBe("Not signed in.");
  });

  it("commits the conversation only once the reply is in", async () => {
    committed = [];
    render("A");
    await flush();
    let reply!: (v: unknown) => void;
    answer = () => new Promise((r) => (reply = r));
    await type("the question");
    const commit = host.querySelector(".asst-distil") as HTMLButtonElement;
    expect(commit.disabled).toBe(true);
    await act(async () => commit.click());
    expect(committed).toEqual([]);
    await act(async () => reply({ reply: "the answer" }));
    await flush();
    expect(commit.disabled).toBe(false);
    await act(async () => commit.click());
    await flush();
    expect(committed).toHaveLength(1);
    expect(committed[0]).toContain("the question");
    expect(committed[0]).toContain("the answer");
  });

  it("keeps a late answer in the thread it was asked in", async () => {
    threads.set("B", [{ role: "user", content: "b's question" }]);
    render("A");
    await flush();
    let reply!: (v: unknown) => void;
    answer = () => new Promise((r) => (reply = r));
    await type("for A");
    render("B");
    await flush();
    await act(async () => reply({ reply: "A's answer" }));
    await flush();
    expect(threads.get("A")).toEqual([
      { role: "user", content: "for A" },
      { role: "assistant", content: "A's answer" },
    ]);
    expect(host.textContent).toContain("b's question");
    expect(host.textContent).not.toContain("A's answer");
  });
});
