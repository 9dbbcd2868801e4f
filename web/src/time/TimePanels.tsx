// The Time chip of the top bar, the offer to log a captured call, and the time panel.
import { Overlay } from "../shell/Overlay";
import type { TimeState } from "./useTime";
import "./time.css";

export const NO_PROJECTS = "No projects yet — add one in Lumenfold Tallyworks, then log time here.";

export function TimeChip(props: { time: TimeState }) {
  const running = props.time.runningTimer !== null && props.time.runningTimer !== undefined;
  return (
    <button
      className={running ? "hotkey-chip time-chip time-chip-running" : "hotkey-chip time-chip"}
      data-hold="● Timer running"
      title="Log time against a project"
      onClick={() => props.time.setTimePanelOpen(true)}
    >
      {running ? "● Timer running" : "Time"}
    </button>
  );
}

function ProjectSelect(props: { time: TimeState; className?: string }) {
  const { time } = props;
  // Without an entry for "none", a list would show its first project as if it were chosen.
  const chosen = time.timeProjects.some((p) => p.id === time.chosenProjectId);
  return (
    <select
      className={props.className}
      value={chosen ? time.chosenProjectId : ""}
      onChange={(e) => time.setChosenProjectId(e.target.value)}
    >
      {!chosen && (
        <option value="" disabled>
          Choose a project…
        </option>
      )}
      {time.timeProjects.map((p) => (
        <option key={p.id} value={p.id}>
          {p.title}
        </option>
      ))}
    </select>
  );
}

export function TimeLogBanner(props: { time: TimeState }) {
  const { time } = props;
  if (!time.timeLogOffer) return null;
  return (
    <div className="timelog-banner">
      <span>
        You captured <b className="tlb-minutes">{time.timeLogOffer.minutes} min</b> — log it as billable time?
      </span>
      {time.timeProjects.length > 0 && <ProjectSelect time={time} className="tlb-select" />}
      <button className="btn primary sm" disabled={time.inFlight} onClick={() => void time.logCapturedTime()}>
        Log time
      </button>
      <button className="tlb-dismiss" onClick={() => time.setTimeLogOffer(null)}>
        Dismiss
      </button>
    </div>
  );
}

export function TimePanel(props: { time: TimeState }) {
  const { time } = props;
  const running = time.runningTimer !== null && time.runningTimer !== undefined;
  const close = () => time.setTimePanelOpen(false);
  return (
    <Overlay onClose={close}>
      <div className="shortcuts-panel time-panel" role="dialog" aria-label="Time">
        <div className="sp-head">
          <h3>Time</h3>
          <button className="sp-close" aria-label="Close" onClick={close}>
            ×
          </button>
        </div>
        {time.timeProjects.length === 0 ? (
          <p className="rail-hint">{NO_PROJECTS}</p>
        ) : (
          <>
            <label className="time-field">
              <span>Project</span>
              <ProjectSelect time={time} />
            </label>
            <div className="time-row">
              <span className="time-row-label">Live timer</span>
              {running ? (
                <button className="btn primary sm" disabled={time.inFlight} onClick={() => void time.stopTimer()}>
                  Stop & log
                </button>
              ) : (
                <button className="btn primary sm" disabled={time.inFlight} onClick={() => void time.startTimer()}>
                  Start timer
                </button>
              )}
            </div>
            {/* The line's place is held while no timer runs, so the dialog keeps its size and the
                fields below stay under the pointer when the timer starts or stops. */}
            <p className={running ? "time-running-note" : "time-running-note held"} aria-hidden={!running}>
              ● Running — syncs with your Lumenfold timesheet.
            </p>
            <form
              className="time-row"
              onSubmit={(e) => {
                e.preventDefault();
                if (time.hoursText !== "") void time.logHours();
              }}
            >
              <span className="time-row-label">Log hours</span>
              <input
                className="time-hours"
                type="number"
                step={0.25}
                min={0}
                placeholder="0.0"
                value={time.hoursText}
                onChange={(e) => time.setHoursText(e.target.value)}
              />
              <button type="submit" className="btn ghost sm" disabled={time.hoursText === "" || time.inFlight}>
                Log
              </button>
            </form>
            <p className="rail-hint">Logs against today · review & submit in Lumenfold.</p>
          </>
        )}
      </div>
    </Overlay>
  );
}
