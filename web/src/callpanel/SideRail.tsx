// The call panel: its tab row and the selected tab's panel.
import type { ReactNode } from "react";
import type { CallPanelTab } from "../shell/appState";

export function SideRail(props: {
  tab: CallPanelTab;
  onTab: (tab: CallPanelTab) => void;
  notesDot: boolean;
  extractDot: boolean;
  /** Present only while the meeting tab is offered. */
  meetingTab?: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  const tab = (id: CallPanelTab, label: string, dot = false, title?: string) => (
    <button className={props.tab === id ? "rail-tab active" : "rail-tab"} title={title} onClick={() => props.onTab(id)}>
      {label}
      {dot && <span className="rail-dot" />}
    </button>
  );
  return (
    <aside className="siderail">
      <div className="rail-tabs">
        {tab("transcript", "Transcript")}
        {tab("notes", "Notes", props.notesDot)}
        {tab("send", "Extract", props.extractDot)}
        {props.meetingTab && tab("meeting", "Meeting", false, "Committee meeting — roll, motions and minutes")}
        <span className="rail-tabs-spacer" />
        <button
          className="rail-close"
          title="Hide the call panel"
          aria-label="Hide the call panel"
          onClick={props.onClose}
        >
          ×
        </button>
      </div>
      <div className="rail-body">{props.children}</div>
    </aside>
  );
}
