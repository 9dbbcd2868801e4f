// The one or two letters on an account's avatar, taken from the e-mail's local part.

export function accountInitials(email: string): string {
  const at = email.indexOf("@");
  const local = at > 0 ? email.slice(0, at) : email;
  const trimmed = local.trim();
  const pieces = trimmed.split(/[.\-_+]+/).filter((p) => p !== "");
  // Code points, not UTF-16 units: half of a surrogate pair is no letter.
  const first = [...(pieces[0] ?? trimmed)][0] ?? "?";
  const second = pieces.length > 1 ? ([...pieces[1]][0] ?? "") : "";
  return (first + second).toUpperCase();
}
