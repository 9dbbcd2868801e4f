// The page's only stored account datum: the last address that a code was sent to.

export const LAST_EMAIL_KEY = "lf_last_email";

export function readLastEmail(): string {
  try {
    return window.localStorage.getItem(LAST_EMAIL_KEY) ?? "";
  } catch {
    return "";
  }
}

export function storeLastEmail(email: string) {
  try {
    window.localStorage.setItem(LAST_EMAIL_KEY, email.trim());
  } catch {
    /* storage refused: the field simply starts empty next time */
  }
}
