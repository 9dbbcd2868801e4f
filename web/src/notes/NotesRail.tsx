import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { NoteSummary, Space } from "../types";
import type { NoteRowActions, NoteRowHandlers, RenameState } from "./noteRows";
import { UNTITLED } from "./noteTitle";
import { groupNotesByRecency, noteTime, noteTimeLabel, RECENCY_GROUPS, type RecencyGroup } from "./recency";
import { TempNoteBadge } from "./TempNoteBadge";
import { useNotebookPage } from "./NotebookProvider";
import { UnreadableNotesLine } from "./UnreadableNotes";
import { useHeldRows } from "./heldRows";
import { RailScroll, VirtualRows } from "./VirtualRows";

export type { NoteRowActions, NoteRowHandlers, RenameState } from "./noteRows";

function RenameBox(props: {
  rename: RenameState;
  placeholder: string;
  onText: (text: string) => void;
  onCommit: () => void;
  onCancel: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  // Enter commits and then the box loses the focus; the rename must run once.
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) props.onCommit();
    else props.onCancel();
  };
  return (
    <input
      ref={input}
      className="note-rename"
      value={props.rename.text}
      placeholder={props.placeholder}
      onChange={(e) => props.onText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") finish(false);
      }}
      onBlur={() => finish(true)}
    />
  );
}

const inTextBox = (target: EventTarget) => target instanceof Element && target.closest("input") !== null;

/** One row of the notes list. Drawn again only when its own summary, its label or its state
 *  (open, being renamed) changed: a save that changes one note redraws one row. */
const NoteRow = memo(function NoteRow(props: {
  note: NoteSummary;
  label: string;
  active: boolean;
  /** The rename box's state while this row is being renamed. */
  rename: RenameState | null;
  /** A temporary note's badge counts down: its row is drawn again at each tick of the list's
   *  countdown (a changed number here). */
  drawn: number;
  handlers: NoteRowHandlers;
}) {
  const { note, handlers, rename } = props;
  const title = note.title || UNTITLED;
  return (
    <div
      className={props.active ? "note-item active" : "note-item"}
      data-note-id={note.id}
      // The editor keeps the keyboard through the press: keys typed just before it still reach
      // the note they were typed in.
      onMouseDown={(e) => !inTextBox(e.target) && e.preventDefault()}
      onClick={(e) => !rename && handlers.onOpen(note.id, e.timeStamp)}
      onContextMenu={(e) => {
        e.preventDefault();
        handlers.onContextMenu(e.clientX, e.clientY, note.id);
      }}
    >
      <div className="note-main">
        {rename ? (
          <RenameBox
            rename={rename}
            placeholder={title}
            onText={handlers.onRenameText}
            onCommit={handlers.onRenameCommit}
            onCancel={handlers.onRenameCancel}
          />
        ) : (
          <div className="note-title">{title}</div>
        )}
        <div className="note-time">
          {note.expires > 0 && <TempNoteBadge expires={note.expires} />}
          <span>{props.label}</span>
        </div>
      </div>
      <button
        className="note-delete"
        title="Delete note"
        onClick={(e) => {
          e.stopPropagation();
          handlers.onDelete(note.id);
        }}
      >
        ×
      </button>
    </div>
  );
});

/** A note's row outside the rail's list (a CRM record's linked notes). */
export function NoteItem(props: { note: NoteSummary; now: Date; actions: NoteRowActions }) {
  const { note, actions } = props;
  return (
    <NoteRow
      note={note}
      label={noteTimeLabel(noteTime(note), props.now)}
      active={note.id === actions.currentNoteId}
      rename={actions.rename?.id === note.id ? actions.rename : null}
      drawn={0}
      handlers={actions}
    />
  );
}

/** The spaces above the list: the one chosen, and a new one being named. */
export interface SpacesRowProps {
  spaces: Space[];
  currentSpace: string | null;
  onChoose: (id: string | null) => void;
  adding: boolean;
  onAdding: (open: boolean) => void;
  onAdd: (name: string) => void;
}

function SpacesRow(props: SpacesRowProps) {
  const [text, setText] = useState("");
  const done = useRef(false);
  useEffect(() => {
    done.current = false;
  }, [props.adding]);
  // The row keeps its line while it has nothing to show, so the list below stays where it is
  // when the new-space box or the first space appears under the pointer.
  if (props.spaces.length === 0 && !props.adding) return <div className="spaces-row" aria-hidden="true" />;
  const finish = (add: boolean) => {
    if (done.current) return;
    done.current = true;
    const name = text;
    setText("");
    props.onAdding(false);
    if (add) props.onAdd(name);
  };
  return (
    <div className="spaces-row">
      <button
        className={props.currentSpace === null ? "space-chip active" : "space-chip"}
        onClick={() => props.onChoose(null)}
      >
        All
      </button>
      {props.spaces.map((s) => (
        <button
          key={s.id}
          className={props.currentSpace === s.id ? "space-chip active" : "space-chip"}
          onClick={() => props.onChoose(s.id)}
        >
          {s.name}
        </button>
      ))}
      {props.adding ? (
        <input
          className="space-new"
          autoFocus
          placeholder="name…"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") finish(true);
            else if (e.key === "Escape") finish(false);
          }}
          onBlur={() => finish(true)}
        />
      ) : (
        <button className="space-chip space-add" onClick={() => props.onAdding(true)}>
          + Space
        </button>
      )}
    </div>
  );
}

/** A note's row is the note's summary itself, and a group's heading one object for each group:
 *  a listing of tens of thousands of notes makes no object for each of its rows. */
type RailHead = { kind: "head"; label: RecencyGroup };
type RailRow = RailHead | NoteSummary;
const HEADS = new Map<RecencyGroup, RailHead>(RECENCY_GROUPS.map((label) => [label, { kind: "head", label }]));
const isHead = (row: RailRow): row is RailHead => "kind" in row;
const railRowId = (row: RailRow) => (isHead(row) ? null : row.id);

const HEAD_HEIGHT = 30;
const ROW_HEIGHT = 46;
const BADGE_TICK_MS = 60_000;

/** The notes of the chosen space grouped by recency, as one run of rows: each group's heading,
 *  then its notes. */
function railRows(notes: NoteSummary[], currentSpace: string | null, now: Date): RailRow[] {
  const shown = currentSpace === null ? notes : notes.filter((n) => n.space === currentSpace);
  const rows: RailRow[] = [];
  for (const group of groupNotesByRecency(shown, now)) {
    rows.push(HEADS.get(group.label)!);
    for (const note of group.notes) rows.push(note);
  }
  return rows;
}

function NoteList() {
  const { notebook, rows: actions, handlers } = useNotebookPage();
  const { noteList, currentSpace } = notebook;
  // The list is drawn again each minute while a temporary note counts down.
  const [tick, setTick] = useState(0);
  // Looked for once per listing, not with every draw of the rail.
  const counting = useMemo(() => noteList.some((n) => n.expires > 0), [noteList]);
  useEffect(() => {
    if (!counting) return;
    const timer = window.setInterval(() => setTick((t) => t + 1), BADGE_TICK_MS);
    return () => window.clearInterval(timer);
  }, [counting]);
  const now = new Date();
  const day = now.toDateString();
  // The grouping changes with the list, the space and the calendar day, not with each draw.
  // `day` is the key that renews the grouping when the date changes.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const listed = useMemo(() => railRows(noteList, currentSpace, new Date()), [noteList, currentSpace, day]);
  const rows = useHeldRows(listed, railRowId);

  if (rows.length === 0) return <div className="rail-empty">No notes here yet.</div>;
  return (
    <VirtualRows
      items={rows}
      keyOf={(row) => (isHead(row) ? `group:${row.label}` : row.id)}
      estimate={(row) => (isHead(row) ? HEAD_HEIGHT : ROW_HEIGHT)}
      render={(row) =>
        isHead(row) ? (
          <div className="group-head">{row.label}</div>
        ) : (
          <NoteRow
            note={row}
            label={noteTimeLabel(noteTime(row), now)}
            active={row.id === actions.currentNoteId}
            rename={actions.rename?.id === row.id ? actions.rename : null}
            drawn={row.expires > 0 ? tick : 0}
            handlers={handlers}
          />
        )
      }
    />
  );
}

export function NotesRail(props: {
  /** The template menu, when templates are available. */
  onOpenTemplates?: () => void;
  templateMenu?: ReactNode;
  searchBox: ReactNode;
  /** Shown instead of the list while the search box holds a query. */
  searchResults: ReactNode | null;
  /** The entity views beside "Recent", and the chosen view in place of the list. */
  viewToggles?: ReactNode;
  entityView?: ReactNode | null;
  onShowRecent?: () => void;
}) {
  const { notebook, addingSpace, setAddingSpace } = useNotebookPage();
  // The scrolling area is known only once it is in the page, after the lists inside it were
  // drawn: kept as state, its arrival draws them again so that they measure it (a rail drawn
  // anew, as after the assistant closes, would otherwise stay empty until its notes changed).
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const scrollElement = useCallback(() => scroller, [scroller]);

  let list: ReactNode;
  if (props.searchResults) list = props.searchResults;
  else if (props.entityView) list = props.entityView;
  else list = <NoteList />;

  return (
    <aside className="notesrail">
      <div className="new-note-row">
        <button
          className="btn primary new-note"
          onMouseDown={(e) => e.preventDefault()}
          onClick={(e) => void notebook.newNote(e.timeStamp)}
        >
          New note
        </button>
        {props.onOpenTemplates && (
          <button
            className="btn primary new-note-more new-tmpl-toggle"
            title="New from a template"
            onClick={props.onOpenTemplates}
          >
            ▾
          </button>
        )}
        {props.templateMenu}
      </div>
      {props.searchBox}
      <SpacesRow
        spaces={notebook.spaces}
        currentSpace={notebook.currentSpace}
        onChoose={notebook.setCurrentSpace}
        adding={addingSpace}
        onAdding={setAddingSpace}
        onAdd={(name) => void notebook.addSpace(name)}
      />
      <div className="view-toggle">
        <button className={props.entityView ? "view-chip" : "view-chip active"} onClick={props.onShowRecent}>
          Recent
        </button>
        {props.viewToggles}
      </div>
      <div className="note-list" ref={setScroller}>
        <RailScroll.Provider value={scrollElement}>{list}</RailScroll.Provider>
      </div>
      <UnreadableNotesLine />
    </aside>
  );
}
