// "Speak Assist": the conversation kept with the open note, its turns with the service, and the
// commit of the whole conversation into the transcript.
import { useEffect, useRef, useState } from "react";
import { call } from "../commands";
import { conversationText, readThread, scratchThreadId, takeOverDictation, type ThreadMessage } from "./assistantText";
import "./assistant.css";

const EXAMPLES = [
  "I just got off a call with Acme, let me think through it…",
  "Help me plan my week",
  "What did I commit to last week?",
  "Prep me for my meeting with [a contact]",
];

export function AssistantPanel(props: {
  noteId: string | null;
  getNoteMarkdown: () => string;
  entities: string;
  onCommit: (text: string) => Promise<void>;
  dictating: boolean;
  dictationBuffer: string;
  onToggleDictate: () => void;
  onDictationConsumed: () => void;
  canDictate: boolean;
}) {
  const key = props.noteId || scratchThreadId;
  const [messages, setMessages] = useState<ThreadMessage[]>([]);
  const [input, setInput] = useState("");
  const [pending, setPending] = useState(false);
  const [committing, setCommitting] = useState(false);
  const [error, setError] = useState("");
  const keyNow = useRef(key);
  keyNow.current = key;
  // A turn belongs to the key it was sent under; the list it extends is tracked per key.
  const messagesNow = useRef<ThreadMessage[]>([]);
  const pendingNow = useRef(false);
  const committingNow = useRef(false);
  const thread = useRef<HTMLDivElement>(null);

  const show = (list: ThreadMessage[]) => {
    messagesNow.current = list;
    setMessages(list);
  };

  useEffect(() => {
    let live = true;
    show([]);
    call("load_thread", { noteId: key }).then(
      (value) => live && show(readThread(value)),
      () => live && show([]),
    );
    return () => {
      live = false;
    };
  }, [key]);

  useEffect(() => {
    thread.current?.lastElementChild?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [messages, pending]);

  // The dictated text becomes typed text once the dictation has stopped.
  useEffect(() => {
    if (props.dictating || props.dictationBuffer.trim() === "") return;
    setInput((typed) => takeOverDictation(typed, props.dictationBuffer));
    props.onDictationConsumed();
    // Runs when dictation ends and on the first showing, as the buffer is only read then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.dictating]);

  const store = (threadKey: string, list: ThreadMessage[]) =>
    void call("save_thread", { noteId: threadKey, messages: list }).catch(() => {});

  const send = async () => {
    const text = input.trim();
    if (!text || pendingNow.current) return;
    const sentKey = key;
    setError("");
    const withQuestion = [...messagesNow.current, { role: "user" as const, content: text }];
    show(withQuestion);
    setInput("");
    pendingNow.current = true;
    setPending(true);
    let note = "";
    try {
      note = props.getNoteMarkdown();
    } catch {
      note = "";
    }
    let after = withQuestion;
    try {
      const answer = await call("assistant_turn", { messages: withQuestion, note, entities: props.entities });
      const raw = answer && typeof answer === "object" ? (answer as { reply?: unknown }).reply : undefined;
      const reply = (typeof raw === "string" ? raw : "").trim() || "…";
      after = [...withQuestion, { role: "assistant", content: reply }];
      store(sentKey, after);
    } catch (e) {
      store(sentKey, withQuestion);
      if (keyNow.current === sentKey) setError(String(e));
    }
    // The open note may have changed meanwhile; the answer then only goes to its own thread.
    if (keyNow.current === sentKey) show(after);
    pendingNow.current = false;
    setPending(false);
  };

  const commit = async () => {
    if (committingNow.current || pendingNow.current || messagesNow.current.length === 0) return;
    committingNow.current = true;
    setCommitting(true);
    try {
      await props.onCommit(conversationText(messagesNow.current));
    } finally {
      committingNow.current = false;
      setCommitting(false);
    }
  };

  const clear = () => {
    show([]);
    store(key, []);
  };

  const shownText = props.dictating ? (input.trim() ? input.trim() + " " : "") + props.dictationBuffer : input;
  const sendDisabled = pending || (input.trim() === "" && props.dictationBuffer.trim() === "");

  return (
    <div className="asst">
      <div className="asst-thread" ref={thread}>
        {messages.length === 0 && !pending ? (
          <div className="asst-empty">
            <div className="asst-empty-title">Think out loud with me —</div>
            <p>
              talk it through however you like (type or hit <b>Voice</b>), then <b>Commit to transcript</b> and I'll
              drop it into your transcript. Tidy it, hit Fuse for clean notes, and any contacts, tasks and deals go to
              Lumenfold.
            </p>
            <ul>
              {EXAMPLES.map((x) => (
                <li key={x}>"{x}"</li>
              ))}
            </ul>
          </div>
        ) : (
          messages.map((m, i) => (
            <div key={i} className={`asst-msg ${m.role}`}>
              <div className="asst-bubble">{m.content}</div>
            </div>
          ))
        )}
        {pending && (
          <div className="asst-msg assistant">
            <div className="asst-bubble asst-typing">…</div>
          </div>
        )}
      </div>
      {error && <div className="asst-error">{error}</div>}
      {messages.length >= 4 && !committing && !pending && (
        <button className="asst-nudge" onClick={() => void commit()}>
          Done thinking? Commit this to your transcript →
        </button>
      )}
      {messages.length > 0 && (
        // While a reply is on its way the conversation is not whole yet: a commit now would leave
        // the reply out of the transcript.
        <button className="asst-distil" disabled={committing || pending} onClick={() => void commit()}>
          {committing ? "Committing…" : "Commit to transcript"}
        </button>
      )}
      <div className="asst-composer">
        <textarea
          className="asst-input"
          rows={2}
          // Opening the panel is asking to talk: the typing goes here, not to the button.
          autoFocus
          placeholder={props.dictating ? "Listening…" : "Think out loud, ask, or plan…"}
          readOnly={props.dictating}
          disabled={pending}
          value={shownText}
          onChange={(e) => !props.dictating && setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <div className="asst-actions">
          <button
            className={props.dictating ? "asst-mic on" : "asst-mic"}
            disabled={!props.dictating && !props.canDictate}
            title={
              props.canDictate || props.dictating
                ? "Rather talk? Dictate — transcribed on-device"
                : "Stop the meeting recorder to dictate"
            }
            onClick={props.onToggleDictate}
          >
            {props.dictating ? "● Stop" : "Voice"}
          </button>
          <button className="asst-send" disabled={sendDisabled} onClick={() => void send()}>
            Send
          </button>
        </div>
      </div>
      {messages.length > 0 && (
        <button className="asst-clear" onClick={clear}>
          Clear conversation
        </button>
      )}
    </div>
  );
}
