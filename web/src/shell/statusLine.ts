// What the status row says, and whose word it is. Every message belongs to one action of the
// user's (a press, a hotkey, a save); actions are numbered as they begin. A message of an action
// goes to the row unless an action begun after it has said something already: the user's latest
// action keeps the row, and a late word of an earlier one (the in-page transcription failing
// seconds after the user logged time, say) is not shown there. Such a failure still reaches the
// user where it belongs, e.g. the kept recording in the Transcript tab.
import { errorText } from "../bridge";

/** How every failure is put to the user: "❌ ", what failed when it is named, the error's text. */
export function failureText(error: unknown, what = ""): string {
  return `❌ ${what}${errorText(error)}`;
}

/** One action's voice in the status row. */
export interface StatusVoice {
  say(text: string): void;
  /** Says the failure of this action (`failureText`). */
  fail(error: unknown, what?: string): void;
}

/** The numbering of actions and the one decision: may this action's word be shown now. */
export class StatusOrder {
  private begun = 0;
  private newestSpoken = 0;

  begin(): number {
    return ++this.begun;
  }

  /** Whether action `id` may speak now; if it may, it becomes the newest to have spoken. */
  speak(id: number): boolean {
    if (id < this.newestSpoken) return false;
    this.newestSpoken = id;
    return true;
  }
}
