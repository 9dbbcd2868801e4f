import { useEffect, useRef, useState, type ReactNode } from "react";
import type { NoteSummary, Space } from "../types";
import { UNTITLED } from "./noteTitle";
import { groupNotesByRecency, noteTime, noteTimeLabel } from "./recency";
import { TempNoteBadge } from "./TempNoteBadge";

export interface RenameState {
  id: string;
  text: string;
}

/** What a note's row shows and does, wherever the row appears: the notes rail and the notes
 *  linked to a CRM record. */
export interface NoteRowActions {
  currentNoteId: string | null;
  rename: RenameState | null;
  onOpen: (id: string) => void;
  onDelete: (id: string) => void;
  onContextMenu: (x: number, y: number, id: string) => void;
  onRenameText: (text: string) => void;
  onRenameCommit: () => void;
  onRenameCancel: () => void;
}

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

export function NoteItem(props: { note: NoteSummary; now: Date; actions: NoteRowActions }) {
  const { note, actions } = props;
  const renaming = actions.rename?.id === note.id;
  const title = note.title || UNTITLED;
  return (
    <div
      className={note.id === actions.currentNoteId ? "note-item active" : "note-item"}
      data-note-id={note.id}
      onClick={() => !renaming && actions.onOpen(note.id)}
      onContextMenu={(e) => {
        e.preventDefault();
        actions.onContextMenu(e.clientX, e.clientY, note.id);
      }}
    >
      <div className="note-main">
        {renaming ? (
          <RenameBox
            rename={actions.rename!}
            placeholder={title}
            onText={actions.onRenameText}
            onCommit={actions.onRenameCommit}
            onCancel={actions.onRenameCancel}
          />
        ) : (
          <div className="note-title">{title}</div>
        )}
        <div className="note-time">
          {note.expires > 0 && <TempNoteBadge expires={note.expires} />}
          <span>{noteTimeLabel(noteTime(note), props.now)}</span>
        </div>
      </div>
      <button
        className="note-delete"
        title="Delete note"
        onClick={(e) => {
          e.stopPropagation();
          actions.onDelete(note.id);
        }}
      >
        ×
      </button>
    </div>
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
  if (props.spaces.length === 0 && !props.adding) return null;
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

export function NotesRail(props: {
  notes: NoteSummary[];
  rows: NoteRowActions;
  spaces: SpacesRowProps;
  onNewNote: () => void;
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
  const now = new Date();
  const { currentSpace } = props.spaces;
  const shown = props.notes.filter((n) => currentSpace === null || n.space === currentSpace);
  const item = (note: NoteSummary) => <NoteItem key={note.id} note={note} now={now} actions={props.rows} />;

  let list: ReactNode;
  if (props.searchResults) list = props.searchResults;
  else if (props.entityView) list = props.entityView;
  else if (shown.length === 0) list = <div className="rail-empty">No notes here yet.</div>;
  else
    list = groupNotesByRecency(shown, now).map((group) => (
      <div key={group.label} className="note-group">
        <div className="group-head">{group.label}</div>
        {group.notes.map(item)}
      </div>
    ));

  return (
    <aside className="notesrail">
      <div className="new-note-row">
        <button className="btn primary new-note" onClick={props.onNewNote}>
          New note
        </button>
        {props.onOpenTemplates && (
          <button className="btn primary new-note-more new-tmpl-toggle" title="New from a template" onClick={props.onOpenTemplates}>
            ▾
          </button>
        )}
        {props.templateMenu}
      </div>
      {props.searchBox}
      <SpacesRow {...props.spaces} />
      <div className="view-toggle">
        <button className={props.entityView ? "view-chip" : "view-chip active"} onClick={props.onShowRecent}>
          Recent
        </button>
        {props.viewToggles}
      </div>
      <div className="note-list">{list}</div>
    </aside>
  );
}
