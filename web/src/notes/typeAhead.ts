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

export interface TypingHold {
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
  const onKey = (e: KeyboardEvent) => {
    if (inTextBox(e.target)) return;
    const before = e.timeStamp < at;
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
