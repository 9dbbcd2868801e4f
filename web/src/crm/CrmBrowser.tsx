// The second view of the notes rail: organisations, people, projects and deals, with drill-down
// and the notes linked to the record shown.
import { NoteItem, type NoteRowActions } from "../notes/NotesRail";
import type { NoteSummary } from "../types";
import {
  backLabel,
  entityGroups,
  KIND_LABELS,
  linkedNotes,
  topKind,
  type CrmEntities,
  type DrillStep,
} from "./crmRecords";
import "./crm.css";

export function CrmViewToggle(props: { entities: CrmEntities; active: boolean; onShow: () => void }) {
  const top = topKind(props.entities);
  if (!top) return null;
  return (
    <button className={props.active ? "view-chip active" : "view-chip"} onClick={props.onShow}>
      {KIND_LABELS[top]}
    </button>
  );
}

export function CrmBrowser(props: {
  entities: CrmEntities;
  path: DrillStep[];
  notes: NoteSummary[];
  onDrill: (step: DrillStep) => void;
  onBack: () => void;
  /** The linked notes are the rail's own rows, with the rail's actions. */
  rows: NoteRowActions;
}) {
  const top = topKind(props.entities);
  const groups = entityGroups(props.entities, props.path);
  const last = props.path[props.path.length - 1];
  const linked = last ? linkedNotes(props.notes, last.label) : [];
  const now = new Date();
  return (
    <div className="entity-view">
      {last && (
        <>
          <button className="drill-back" onClick={props.onBack}>
            {"‹ " + backLabel(props.path, top)}
          </button>
          <div className="entity-title">{last.label}</div>
        </>
      )}
      {groups.map((group) => (
        <div key={group.label} className="entity-group">
          <div className="notes-group">{group.label}</div>
          {group.rows.map((row) => (
            <div
              key={`${row.type}-${row.id}`}
              className="note-item drillable"
              onClick={() => props.onDrill({ type: row.type, id: row.id, label: row.label })}
            >
              <div className="note-main">
                <div className="note-title">{row.label}</div>
                {row.sub && <div className="note-time">{row.sub}</div>}
              </div>
              <span className="drill-arrow">›</span>
            </div>
          ))}
        </div>
      ))}
      {last && linked.length > 0 && (
        <div className="entity-group">
          <div className="notes-group">Notes</div>
          {linked.map((note) => (
            <NoteItem key={note.id} note={note} now={now} actions={props.rows} />
          ))}
        </div>
      )}
      {last && groups.length === 0 && linked.length === 0 && (
        <div className="notes-empty">No linked records or notes yet.</div>
      )}
    </div>
  );
}
