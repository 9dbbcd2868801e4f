// Time logging against the service's projects: the loader, the capture offer, hours by hand
// and the live timer. Each action runs once at a time, so a double click logs once.
import { useRef, useState } from "react";
import { call } from "../commands";
import { useAppState } from "../shell/appState";
import {
  captureOffer,
  checkHours,
  CHOOSE_PROJECT,
  choiceAfterReload,
  projectForLog,
  todayEntryDate,
} from "./timeRules";

export interface TimeProject {
  id: string;
  title: string;
}

export const CAPTURED_DESCRIPTION = "Meeting — captured in Quillary";

function readProjects(value: unknown): TimeProject[] | null {
  const list = value && typeof value === "object" ? (value as { projects?: unknown }).projects : undefined;
  if (!Array.isArray(list)) return null;
  const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
  return list.filter((p) => p && typeof p === "object").map((p) => ({ id: text(p.id), title: text(p.title) }));
}

const entryOf = (value: unknown): unknown =>
  value && typeof value === "object" ? ((value as { entry?: unknown }).entry ?? null) : null;

export function useTime() {
  const { setStatusMessage, beginAction } = useAppState();
  const [timeProjects, setTimeProjects] = useState<TimeProject[]>([]);
  const [chosenProjectId, setChosenId] = useState("");
  const [runningTimer, setRunningTimer] = useState<unknown>(null);
  const [timeLogOffer, setTimeLogOffer] = useState<{ minutes: number } | null>(null);
  const [timePanelOpen, setTimePanelOpen] = useState(false);
  const [hoursText, setHoursText] = useState("");
  const [inFlight, setInFlight] = useState(false);
  const busy = useRef(false);
  const projectsRef = useRef<TimeProject[]>([]);
  const chosenRef = useRef("");
  const mustChooseRef = useRef(false);
  projectsRef.current = timeProjects;
  chosenRef.current = chosenProjectId;

  /** Runs one action at a time; a press while one runs does nothing. */
  const once = async (action: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setInFlight(true);
    try {
      await action();
    } finally {
      busy.current = false;
      setInFlight(false);
    }
  };

  /** The project a log goes to; with none chosen, the page asks for one and nothing is sent. */
  const project = () => {
    const id = projectForLog(chosenRef.current, projectsRef.current);
    if (!id && projectsRef.current.length > 0) setStatusMessage(CHOOSE_PROJECT);
    return id;
  };

  /** The user's own choice. */
  const setChosenProjectId = (id: string) => {
    mustChooseRef.current = false;
    chosenRef.current = id;
    setChosenId(id);
  };

  const loadTimeState = async () => {
    try {
      const projects = readProjects(await call("time_projects"));
      if (projects) {
        projectsRef.current = projects;
        setTimeProjects(projects);
        // A choice that is no longer listed would log against a project that is gone.
        const next = choiceAfterReload(chosenRef.current, mustChooseRef.current, projects);
        mustChooseRef.current = next.mustChoose;
        chosenRef.current = next.chosen;
        setChosenId(next.chosen);
      }
    } catch {
      /* list and choice unchanged */
    }
    try {
      setRunningTimer(entryOf(await call("timer_current")));
    } catch {
      setRunningTimer(null);
    }
  };

  const offerForCapture = (seconds: number) => {
    const offer = captureOffer(seconds, projectsRef.current.length);
    if (offer) setTimeLogOffer(offer);
  };

  /** The offer for a capture whose minutes are already known to qualify. */
  const offerMinutes = (minutes: number) => {
    if (minutes >= 2 && projectsRef.current.length > 0) setTimeLogOffer({ minutes });
  };

  const logCapturedTime = () =>
    once(async () => {
      const projectId = project();
      const offer = timeLogOffer;
      if (!projectId || !offer) return;
      const status = beginAction();
      try {
        await call("time_log", {
          projectId,
          entryDate: todayEntryDate(),
          durationMinutes: offer.minutes,
          description: CAPTURED_DESCRIPTION,
        });
        status.say(`Logged ${offer.minutes} min to your timesheet.`);
        setTimeLogOffer(null);
      } catch (e) {
        status.say("Couldn't log time: " + String(e));
      }
    });

  const logHours = () =>
    once(async () => {
      const projectId = project();
      const check = checkHours(hoursText);
      if (!projectId) return;
      if (!check.ok) {
        if (check.message) setStatusMessage(check.message);
        return;
      }
      const status = beginAction();
      try {
        await call("time_log", {
          projectId,
          entryDate: todayEntryDate(),
          durationMinutes: check.minutes,
          description: "",
        });
        status.say(`Logged ${check.hours}h to your timesheet.`);
        setHoursText("");
      } catch (e) {
        status.say("Couldn't log time: " + String(e));
      }
    });

  const startTimer = () =>
    once(async () => {
      const projectId = project();
      if (!projectId) return;
      const status = beginAction();
      try {
        const answer = await call("timer_start", { projectId, entryDate: todayEntryDate(), description: "" });
        setRunningTimer(entryOf(answer));
      } catch (e) {
        status.say("Couldn't start timer: " + String(e));
      }
    });

  const stopTimer = () =>
    once(async () => {
      const status = beginAction();
      try {
        const entry = entryOf(await call("timer_stop"));
        setRunningTimer(null);
        const m =
          entry && typeof entry === "object" ? (entry as { durationMinutes?: unknown }).durationMinutes : undefined;
        if (typeof m === "number" && m !== 0) status.say(`Timer stopped — logged ${m} min.`);
      } catch (e) {
        status.say("Couldn't stop timer: " + String(e));
      }
    });

  return {
    timeProjects,
    chosenProjectId,
    setChosenProjectId,
    runningTimer,
    timeLogOffer,
    setTimeLogOffer,
    timePanelOpen,
    setTimePanelOpen,
    hoursText,
    setHoursText,
    inFlight,
    loadTimeState,
    offerForCapture,
    offerMinutes,
    logCapturedTime,
    logHours,
    startTimer,
    stopTimer,
  };
}

export type TimeState = ReturnType<typeof useTime>;
