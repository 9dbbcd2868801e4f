// The arithmetic of time logging: the entry date, minutes from seconds or hours, and the project
// that a log goes to.

/** Today's date in the user's own time zone, YYYY-MM-DD. The panel promises "Logs against
 *  today"; the UTC date would put a Sydney morning's time on the day before. */
export function todayEntryDate(now: Date = new Date()): string {
  const y = String(now.getFullYear()).padStart(4, "0");
  const m = String(now.getMonth() + 1).padStart(2, "0");
  const d = String(now.getDate()).padStart(2, "0");
  return `${y}-${m}-${d}`;
}

/** Whole minutes of a recording, halves up. */
export function minutesOfSeconds(seconds: number): number {
  return Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds / 60 + 0.5) : 0;
}

/** A capture is offered for logging from two minutes on, and only while there are projects. */
export function captureOffer(seconds: number, projectCount: number): { minutes: number } | null {
  const minutes = minutesOfSeconds(seconds);
  return minutes >= 2 && projectCount > 0 ? { minutes } : null;
}

/** The hours field's leading number; NaN when it holds none. */
export function parseHours(text: string): number {
  const m = text.trim().match(/^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/);
  return m ? Number(m[0]) : NaN;
}

export type HoursCheck = { ok: true; hours: number; minutes: number } | { ok: false; message: string | null };

export const TOO_FEW_MINUTES = "That's less than a minute — enter at least 0.01 hours.";

/** What "Log" would send for the field's text. A number that rounds to no minute is refused
 *  with a message: logging "0 min" would report success and record nothing. */
export function checkHours(text: string): HoursCheck {
  const hours = parseHours(text);
  if (!Number.isFinite(hours) || hours <= 0) return { ok: false, message: null };
  const minutes = Math.floor(hours * 60 + 0.5);
  if (minutes < 1) return { ok: false, message: TOO_FEW_MINUTES };
  return { ok: true, hours, minutes };
}

export const CHOOSE_PROJECT = "Choose a project to log time against.";

/** The project a log goes to: the chosen one while it is still listed, else none. Falling back
 *  to another project would book the hours where the user never meant them. */
export function projectForLog(chosen: string, projects: { id: string }[]): string {
  return projects.some((p) => p.id === chosen) ? chosen : "";
}

/** The choice after the project list is loaded again. The first project stands in only while
 *  nothing was ever chosen; a choice that left the list becomes no choice, and stays none
 *  (`mustChoose`) until the user picks a project. */
export function choiceAfterReload(
  chosen: string,
  mustChoose: boolean,
  projects: { id: string }[],
): { chosen: string; mustChoose: boolean } {
  if (chosen !== "") {
    if (projects.some((p) => p.id === chosen)) return { chosen, mustChoose: false };
    return { chosen: "", mustChoose: true };
  }
  if (mustChoose) return { chosen: "", mustChoose: true };
  return { chosen: projects[0]?.id ?? "", mustChoose: false };
}
