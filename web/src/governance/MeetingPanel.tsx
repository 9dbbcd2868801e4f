// The Meeting tab: pick the meeting, mark the roll, follow the agenda, confirm the motions that
// the detector hears in the live transcript, and send the fused notes as the draft minutes.
import { useEffect, useRef, useState } from "react";
import { call } from "../commands";
import {
  detectorTail,
  formatMeetingDate,
  kindLabel,
  mergeCards,
  motionCheckInterval,
  nextAttendance,
  normaliseMotionText,
  quorumMet,
} from "./meetingRules";
import "./governance.css";

export const NOT_ENABLED =
  "Committee meeting capture is part of the Gatherwell plan on Lumenfold — minutes, motions and attendance kept as a proper record.";
export const NO_MEETINGS =
  "No meetings scheduled around today. Create one in Lumenfold → Website → Community → Governance, and it'll appear here.";
export const MOTION_RECORDED = "Motion recorded — names and votes can be tidied in Lumenfold.";
export const FUSE_FIRST = "Fuse your notes first — that's what gets sent as the draft minutes.";
export const MINUTES_SENT = "Draft minutes sent — the secretary reviews and confirms them in Lumenfold.";
export const MINUTES_FAILED = "Could not save the minutes.";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);

export interface MeetingSummary {
  id: string;
  title: string;
  kind: string;
  scheduledAt: string;
  siteName: string;
}

export interface DetectedMotion {
  motionText?: unknown;
  movedBy?: unknown;
  secondedBy?: unknown;
  outcome?: unknown;
  votesFor?: unknown;
  votesAgainst?: unknown;
  votesAbstain?: unknown;
  agendaItemTitle?: unknown;
  confidence?: unknown;
}

function readMeetings(v: unknown): MeetingSummary[] {
  return objs(v).map((m) => ({
    id: text(m.id),
    title: text(m.title),
    kind: text(m.kind),
    scheduledAt: text(m.scheduledAt),
    siteName: text(m.siteName),
  }));
}

const outcomeText = (o: unknown) => text(o).replace(/_/g, " ");

export function MeetingPanel(props: { transcript: string; recording: boolean; notes: string }) {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [meetings, setMeetings] = useState<MeetingSummary[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [detail, setDetail] = useState<Obj | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [cards, setCards] = useState<DetectedMotion[]>([]);
  const [detecting, setDetecting] = useState(false);
  const dismissed = useRef(new Set<string>());
  // The timer reads the newest transcript and selection through these.
  const transcriptNow = useRef(props.transcript);
  transcriptNow.current = props.transcript;
  const selectedNow = useRef(selected);
  selectedNow.current = selected;
  const detailNow = useRef(detail);
  detailNow.current = detail;
  const busyNow = useRef(false);

  const loadMeetings = async () => {
    try {
      const a = await call("governance_meetings");
      const v = isObj(a) ? a : {};
      setEnabled(v.governanceEnabled === true);
      setMeetings(readMeetings(v.meetings));
    } catch {
      setEnabled(false);
    }
  };

  const loadMeeting = async (id: string) => {
    try {
      const a = await call("governance_meeting", { meetingId: id });
      // An answer for a meeting the user has left is dropped.
      if (selectedNow.current === id && isObj(a)) setDetail(a);
    } catch (e) {
      if (selectedNow.current === id) setStatus(String(e));
    }
  };

  useEffect(() => {
    void loadMeetings();
  }, []);

  useEffect(() => {
    if (selected) void loadMeeting(selected);
    else setDetail(null);
  }, [selected]);

  const write = async (payload: Obj, after?: (answer: unknown) => void) => {
    const id = selectedNow.current;
    if (!id || busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    try {
      const answer = await call("governance_capture", { meetingId: id, payload });
      after?.(answer);
      await loadMeeting(id);
    } catch (e) {
      setStatus(String(e));
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  const detectMotions = async () => {
    const id = selectedNow.current;
    if (!id) return;
    const tail = detectorTail(transcriptNow.current);
    if (tail === null) return;
    setDetecting(true);
    try {
      const a = await call("governance_detect", { meetingId: id, transcript: tail });
      const v = isObj(a) ? a : {};
      const found = objs(v.motions) as DetectedMotion[];
      setCards((c) => mergeCards(c, found, dismissed.current));
      const covered = Array.isArray(v.coveredAgendaTitles)
        ? v.coveredAgendaTitles.filter((t) => typeof t === "string")
        : [];
      const current = detailNow.current;
      if (covered.length && current) {
        const items = objs(current.agenda).filter((i) => i.status === "pending" && covered.includes(text(i.title)));
        if (items.length) {
          await call("governance_capture", {
            meetingId: id,
            payload: { agendaStatus: items.map((i) => ({ id: i.id, status: "discussed" })) },
          });
          await loadMeeting(id);
        }
      }
    } catch {
      /* the next tick tries again with the then-current transcript */
    } finally {
      setDetecting(false);
    }
  };
  const detectNow = useRef(detectMotions);
  detectNow.current = detectMotions;

  useEffect(() => {
    if (!props.recording || !selected) return;
    const timer = window.setInterval(() => void detectNow.current(), motionCheckInterval);
    return () => window.clearInterval(timer);
  }, [props.recording, selected, detail]);

  const confirm = (m: DetectedMotion) => {
    const agenda = objs(detailNow.current?.agenda);
    const item = agenda.find((i) => text(i.title) === text(m.agendaItemTitle));
    void write(
      {
        motions: [
          {
            motionText: m.motionText,
            outcome: m.outcome,
            votesFor: m.votesFor,
            votesAgainst: m.votesAgainst,
            votesAbstain: m.votesAbstain,
            agendaItemId: item ? item.id : null,
            confidence: m.confidence,
          },
        ],
      },
      () => {
        const k = normaliseMotionText(text(m.motionText));
        dismissed.current.add(k);
        // This card goes; another card of the same motion text stays until it is decided too.
        setCards((c) => c.filter((x) => x !== m));
        setStatus(MOTION_RECORDED);
      },
    );
  };

  const reject = (m: DetectedMotion) => {
    const k = normaliseMotionText(text(m.motionText));
    dismissed.current.add(k);
    setCards((c) => c.filter((x) => x !== m));
  };

  const sendMinutes = () => {
    const body = props.notes.trim();
    if (!body) {
      setStatus(FUSE_FIRST);
      return;
    }
    void write({ minutesBody: body }, (answer) => {
      const a = isObj(answer) ? answer : {};
      const errors = Array.isArray(a.errors) ? a.errors.filter((e) => typeof e === "string") : [];
      setStatus(a.minutesSaved === true ? MINUTES_SENT : (errors[0] ?? MINUTES_FAILED));
    });
  };

  if (enabled === null)
    return (
      <div className="panel">
        <h4 className="panel-h">Meeting</h4>
        <p className="muted">Checking…</p>
      </div>
    );
  if (!enabled)
    return (
      <div className="panel">
        <h4 className="panel-h">Meeting</h4>
        <p>{NOT_ENABLED}</p>
      </div>
    );
  if (!selected || !detail)
    return (
      <div className="panel">
        <div className="meeting-headrow">
          <h4 className="panel-h">Meeting</h4>
          <button className="btn sm ghost" onClick={() => void loadMeetings()}>
            Refresh
          </button>
        </div>
        {meetings.length === 0 ? (
          <p>{NO_MEETINGS}</p>
        ) : (
          <>
            <p>Which meeting are you in?</p>
            <div className="meeting-list">
              {meetings.map((m) => (
                <button key={m.id} className="meeting-pick" onClick={() => setSelected(m.id)}>
                  <b>{m.title}</b>
                  <span className="muted">
                    {kindLabel(m.kind)} · {formatMeetingDate(m.scheduledAt)}
                    {m.siteName ? ` · ${m.siteName}` : ""}
                  </span>
                </button>
              ))}
            </div>
          </>
        )}
        {status && <p className="muted">{status}</p>}
      </div>
    );

  const meeting = isObj(detail.meeting) ? detail.meeting : {};
  const agenda = objs(detail.agenda);
  const roster = objs(detail.roster);
  const marks = objs(detail.attendance);
  const attendance = new Map(marks.map((a) => [text(a.contactId), text(a.status)]));
  const marked = new Set(marks.map((a) => text(a.contactId))).size;
  const motions = objs(detail.motions);
  const required = meeting.quorumRequired;
  const met = quorumMet(detail.quorumPresent, required);
  const hasQuorum = typeof required === "number";
  const awaiting = isObj(detail.awaitingConfirmation) ? detail.awaitingConfirmation : null;
  const minutes = isObj(detail.minutes) ? detail.minutes : null;
  const pendingItems = agenda.filter((i) => i.status === "pending").length;

  return (
    <div className="panel meeting-panel">
      <div className="meeting-headrow">
        <h4 className="panel-h">{text(meeting.title)}</h4>
        <button className="btn sm ghost" onClick={() => setSelected(null)}>
          Change
        </button>
      </div>
      <p className="muted">
        {kindLabel(text(meeting.kind))} · {formatMeetingDate(text(meeting.scheduledAt))}
        {hasQuorum && (
          <>
            {" · "}
            <span className={met ? "quorum-ok" : "quorum-short"}>
              quorum {text(detail.quorumPresent) || "0"}/{text(required)}
              {met ? " ✓" : ""}
            </span>
          </>
        )}
      </p>
      {awaiting && (
        <p className="muted meeting-note">
          First item: confirm the minutes of {formatMeetingDate(text(awaiting.scheduledAt))}. Do it in Lumenfold — it
          records the motion and locks that record.
        </p>
      )}
      <section className="meeting-section">
        <h5>Roll call</h5>
        {roster.length === 0 ? (
          <p className="muted">No members on the register yet.</p>
        ) : (
          <div className="roll-row">
            {roster.map((r) => {
              const id = text(r.contactId);
              const s = attendance.get(id);
              return (
                <button
                  key={id}
                  className={`roll-chip ${s || "unmarked"}`}
                  title="Tap to cycle present → apology → absent"
                  disabled={busy}
                  onClick={() => void write({ attendance: [{ contactId: id, status: nextAttendance(s) }] })}
                >
                  {text(r.name)}
                  {s === "present" ? " ✓" : s === "apology" ? " (apology)" : ""}
                </button>
              );
            })}
          </div>
        )}
        <p className="tiny">
          {marked} of {roster.length} marked.
        </p>
      </section>
      {agenda.length > 0 && (
        <section className="meeting-section">
          <h5>Agenda</h5>
          <ol className="agenda-live">
            {agenda.map((i) => {
              const pendingItem = i.status === "pending";
              return (
                <li key={text(i.id)} className={pendingItem ? "pending" : "covered"}>
                  {pendingItem ? "○ " : "● "}
                  {text(i.title)}
                </li>
              );
            })}
          </ol>
          {props.recording && pendingItems > 0 && <p className="tiny">Still to cover: {pendingItems} item(s).</p>}
        </section>
      )}
      <section className="meeting-section">
        <div className="meeting-headrow">
          <h5>Motions</h5>
          {props.recording && (
            <button className="btn sm ghost" disabled={detecting} onClick={() => void detectMotions()}>
              {detecting ? "Listening…" : "Check now"}
            </button>
          )}
        </div>
        {cards.map((m, i) => (
          <div key={`${normaliseMotionText(text(m.motionText))}-${i}`} className="motion-card">
            <p>“{text(m.motionText)}”</p>
            <p className="tiny">
              {text(m.movedBy) ? `Moved: ${text(m.movedBy)}` : "Mover not caught"}
              {text(m.secondedBy) ? ` · Seconded: ${text(m.secondedBy)}` : ""}
              {text(m.outcome) ? ` · ${outcomeText(m.outcome)}` : " · outcome not caught"}
            </p>
            <div className="motion-buttons">
              <button className="btn primary sm" disabled={busy} onClick={() => confirm(m)}>
                That's right — record it
              </button>
              <button className="btn sm" onClick={() => reject(m)}>
                Not a motion
              </button>
            </div>
          </div>
        ))}
        {motions.length === 0 && cards.length === 0 && (
          <p className="muted">
            {props.recording
              ? "Listening for motions — “I move that…”, “all those in favour”."
              : "No motions recorded yet."}
          </p>
        )}
        {motions.length > 0 && (
          <ul className="motion-list">
            {motions.map((m, i) => (
              <li key={text(m.id) || i}>
                {text(m.resolutionNumber) && <code className="motion-no">{text(m.resolutionNumber)}</code>}{" "}
                {text(m.motionText)}
                <span className="tiny muted">
                  {text(m.outcome) ? ` — ${outcomeText(m.outcome)}` : ""}
                  {m.source === "quillary" && !text(m.confirmedAt) ? " · needs confirming in LF" : ""}
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>
      <section className="meeting-section">
        <h5>Minutes</h5>
        {minutes && text(minutes.lockedAt) ? (
          <p>These minutes are confirmed and locked.</p>
        ) : (
          <>
            <button className="btn primary sm" disabled={busy || props.notes.trim() === ""} onClick={sendMinutes}>
              Send fused notes as the draft minutes
            </button>
            <p className="tiny">
              The secretary reviews and confirms them in Lumenfold — nothing is final until they do.
            </p>
          </>
        )}
      </section>
      {status && <p className="muted meeting-status">{status}</p>}
    </div>
  );
}
