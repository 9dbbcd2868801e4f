// The six code boxes hold one packed code: digits from the left with no gaps. These rules turn a
// keystroke or a paste into the new code and the box that gets the focus next.

export const CODE_LENGTH = 6;

const digitsOf = (text: string) => text.replace(/[^0-9]/g, "");

/** A box's value changed. Null when the value holds no digit (nothing changes). */
export function typeIntoBox(code: string, box: number, value: string): { code: string; focus: number | null } | null {
  const digits = digitsOf(value);
  if (digits === "") return null;
  const next = (code.slice(0, box) + digits[digits.length - 1] + code.slice(box + 1)).slice(0, CODE_LENGTH);
  return { code: next, focus: box < CODE_LENGTH - 1 ? box + 1 : null };
}

/** Backspace in a box: removes the digit there, or the one before when the box is empty. */
export function backspaceInBox(code: string, box: number): { code: string; focus: number | null } {
  if (box < code.length) return { code: code.slice(0, box) + code.slice(box + 1), focus: null };
  if (box > 0) return { code: code.slice(0, box - 1) + code.slice(box), focus: box - 1 };
  return { code, focus: null };
}

/** The digits of a pasted text, at most six; empty when it holds none. */
export function pastedCode(text: string): string {
  return digitsOf(text).slice(0, CODE_LENGTH);
}
