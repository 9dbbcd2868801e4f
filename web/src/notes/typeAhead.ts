// Keys typed around the choice of another note. The choice takes a save, a listing and a load,
// and with a large notebook or a busy host a typist goes on meanwhile. Worse, the window's key
// events and its pointer events reach the page through separate queues, so keys pressed before
// the click on a note can arrive after it. Each key is therefore placed by when it was pressed
// (its event time), not by when it arrived: keys pressed before the choice belong to the note
// being left, and are typed into it before it goes; keys pressed after it go into the chosen
// note once that is shown. Without this they would land in the wrong note or, once the click
// has taken the focus from the editor, nowhere at all.

/** Whether a key press is typing that the editor would have taken as text. */
function typedText(e: KeyboardEvent): boolean {
  return e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing;
}

/** Keys pressed in a text box of the page (the search box, a rename) are that box's own. */
function inTextBox(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("input, textarea, select") !== null;
}

// When the last key arrived and how late it was: keys that queue up behind a busy window arrive
// late and close together, and the window shows no more than this of what is still queued.
let lastArrival = -Infinity;
let lastLag = 0;
let clockOn = false;
function keyClock(e: KeyboardEvent) {
  lastArrival = performance.now();
  lastLag = Math.max(0, lastArrival - e.timeStamp);
}
/** Follows the keys' arrival while the notebook is on the page; answers the stop. */
export function startKeyClock(): () => void {
  if (clockOn) return () => {};
  clockOn = true;
  window.addEventListener("keydown", keyClock, true);
  return () => {
    window.removeEventListener("keydown", keyClock, true);
    clockOn = false;
    lastArrival = -Infinity;
    lastLag = 0;
  };
}

const QUIET_MS = 100;
const SETTLE_LIMIT_MS = 3000;

export interface TypingHold {
  /** Resolves once the keys pressed before the choice have arrived, as far as can be told: a
   *  key pressed after it arrived, or no key came for a while (longer when keys are arriving
   *  late). Until then those keys go on into the note on screen, whose note they are. */
  settled(): Promise<void>;
  /** The keys pressed before the choice that have arrived so far; taken once. */
  takeEarlier(): string;
  /** Stops holding and hands over every key held (once). */
  release(insert: (text: string) => void): void;
}

// One hold listens at a time: a key arriving later is placed by the latest choice's time.
let listening: { stop: () => void } | null = null;

/** Starts holding the typing for a choice made at `at` (an event time), and ends the listening
 *  of any earlier hold (whose keys stay its own). */
export function holdTyping(at: number): TypingHold {
  listening?.stop();
  let earlier = "";
  let later = "";
  let settling = true;
  let caughtUp = false;
  const onKey = (e: KeyboardEvent) => {
    if (inTextBox(e.target)) return;
    const before = e.timeStamp < at;
    if (!before) caughtUp = true;
    // The note on screen is still the one left: its keys are its own.
    if (before && settling) return;
    if (typedText(e)) {
      if (before) earlier += e.key;
      else later += e.key;
    } else if (e.key === "Backspace" && !e.ctrlKey && !e.altKey && !e.metaKey) {
      if (before) earlier = earlier.slice(0, -1);
      else later = later.slice(0, -1);
    } else return;
    // Neither the note on screen nor anything else gets the key now.
    e.preventDefault();
    e.stopPropagation();
  };
  window.addEventListener("keydown", onKey, true);
  const hold = {
    stop: () => {
      window.removeEventListener("keydown", onKey, true);
      if (listening === hold) listening = null;
    },
  };
  listening = hold;
  let released = false;
  return {
    async settled() {
      const start = performance.now();
      const quiet = () => Math.min(1000, Math.max(QUIET_MS, 2 * lastLag + 50));
      while (!caughtUp && performance.now() - lastArrival < quiet() && performance.now() - start < SETTLE_LIMIT_MS) {
        await new Promise((done) => window.setTimeout(done, 20));
      }
      settling = false;
    },
    takeEarlier() {
      const text = earlier;
      earlier = "";
      return text;
    },
    release(insert) {
      if (released) return;
      released = true;
      hold.stop();
      // Keys of the note left that came too late for it still go somewhere the user sees.
      const text = earlier + later;
      if (text) insert(text);
    },
  };
}
