// Keys typed around the choice of another note. The choice takes a save, a listing and a load,
// and a typist goes on meanwhile. Worse, the window's key events and its pointer events reach the
// page through separate queues, and behind a busy window keys arrive late (seconds, at worst),
// so keys pressed before the click on a note can arrive well after it. Each key is therefore
// placed by when it was pressed (its event time), not by when it arrived: it belongs to the note
// chosen last before it was pressed. A key whose note is on screen goes into the editor as
// usual; any other is held, and typed into its note when that note is on screen.

/** Whether a key press is typing that the editor would have taken as text. */
function typedText(e: KeyboardEvent): boolean {
  return e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing;
}

function backspace(e: KeyboardEvent): boolean {
  return e.key === "Backspace" && !e.ctrlKey && !e.altKey && !e.metaKey;
}

/** Keys pressed in a text box of the page (the search box, a rename) are that box's own. */
function inTextBox(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("input, textarea, select") !== null;
}

/** The keys of one note: pressed at or after `at`, before the next choice. */
export interface Choice {
  at: number;
  text: string;
}

const QUIET_MS = 150;
const QUIET_LIMIT_MS = 3000;
const SETTLE_LIMIT_MS = 8000;

export class TypeAhead {
  // The note on screen before any choice still under way, then each choice in order.
  private choices: Choice[] = [{ at: -Infinity, text: "" }];
  private shown = 0;
  private lastArrival = -Infinity;
  private lastLag = 0;
  private lastPressed = -Infinity;

  /** Follows the keys while the notebook is on the page; answers the stop. */
  listen(): () => void {
    const onKey = (e: KeyboardEvent) => this.onKey(e);
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }

  /** A choice of note made at `at` (an event time). */
  choose(at: number): Choice {
    const choice = { at, text: "" };
    this.choices.push(choice);
    return choice;
  }

  /** Resolves once the keys pressed before `choice` have arrived, as far as can be told: a key
   *  pressed after it arrived, or no key came for a while (longer while keys arrive late). */
  async settled(choice: Choice): Promise<void> {
    const start = performance.now();
    // Keys queued behind a busy window come about as late as the last one did.
    const quiet = () => Math.min(QUIET_LIMIT_MS, Math.max(QUIET_MS, this.lastLag + QUIET_MS));
    while (
      this.lastPressed < choice.at &&
      performance.now() - this.lastArrival < quiet() &&
      performance.now() - start < SETTLE_LIMIT_MS
    ) {
      await new Promise((done) => window.setTimeout(done, 20));
    }
  }

  /** The held keys of the note on screen (and any of notes already left that came too late
   *  for them, so nothing typed is lost); taken once. */
  takeShown(): string {
    let text = "";
    for (let i = 0; i <= this.shown; i++) {
      text += this.choices[i].text;
      this.choices[i].text = "";
    }
    return text;
  }

  /** `choice`'s note is on screen now. */
  showing(choice: Choice) {
    const index = this.choices.indexOf(choice);
    if (index < 0) return;
    this.shown = index;
    // Choices before the one on screen whose keys have all arrived are done with.
    if (index > 0 && this.lastPressed >= choice.at && this.choices.slice(0, index).every((c) => c.text === "")) {
      this.choices.splice(0, index);
      this.shown = 0;
    }
  }

  private onKey(e: KeyboardEvent) {
    this.lastArrival = performance.now();
    this.lastLag = Math.max(0, this.lastArrival - e.timeStamp);
    this.lastPressed = Math.max(this.lastPressed, e.timeStamp);
    if (inTextBox(e.target) || !(typedText(e) || backspace(e))) return;
    let index = this.choices.length - 1;
    while (index > 0 && e.timeStamp < this.choices[index].at) index--;
    const choice = this.choices[index];
    // The note on screen takes its keys itself, unless some of its keys are still held.
    if (index === this.shown && choice.text === "") return;
    if (typedText(e)) choice.text += e.key;
    else choice.text = choice.text.slice(0, -1);
    e.preventDefault();
    e.stopPropagation();
  }
}
