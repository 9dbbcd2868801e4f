// Real input through the X server with xdotool: the pointer moves and clicks, keys are pressed
// and text typed as a user's would arrive, so focus, hover, selection and the window's own
// event handling all take part (WebDriver's element actions skip them). The display is the
// one in DISPLAY, the same the app was started under.
//
// Where an element is on screen: the app window's position (xdotool getwindowgeometry) plus
// the element's getBoundingClientRect() in the page. The page fills the window with no border
// or title bar (no window manager runs under Xvfb) at a device-pixel ratio of 1.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { sleep, waitFor } from "./app.js";

const here = path.dirname(fileURLToPath(import.meta.url));

export const APP_WINDOW_NAME = "^Lumenfold Quillary$";

/** Runs xdotool and returns its output. X errors about windows going away stay quiet unless asked. */
export function xdotool(args, { quiet = true } = {}) {
  return execFileSync("xdotool", args, { encoding: "utf8", stdio: ["ignore", "pipe", quiet ? "ignore" : "inherit"] });
}

/** The app's top-level windows (none when it has gone; xdotool fails when none match). */
export function appWindows({ visible = false } = {}) {
  try {
    return xdotool(["search", ...(visible ? ["--onlyvisible"] : []), "--name", APP_WINDOW_NAME]).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/** The visible app window: its id and on-screen geometry {id, x, y, width, height}. GTK's
 *  own helper windows may carry the same name once mapped; the app's window is the first listed. */
export function appWindow() {
  const ids = appWindows({ visible: true });
  if (ids.length === 0) throw new Error("the app's window is not on the display");
  return windowGeometry(ids[0]);
}

/** A window's position and size on the screen. */
export function windowGeometry(id) {
  const out = xdotool(["getwindowgeometry", "--shell", String(id)]);
  const value = (key) => Number(out.match(new RegExp(`^${key}=(-?\\d+)$`, "m"))?.[1]);
  return { id: String(id), x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

/** Where an element of the page is on the screen: {x, y} of a point inside it (its centre, or
 *  `at` = {x, y} from its top-left corner) and the element's rect in the page. Fails when no
 *  element matches or when the element has no size. */
export async function screenPoint(app, css, at) {
  const rect = await app.execute(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
     const r = el.getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    css,
  );
  if (!rect) throw new Error(`no element ${css} on the page`);
  if (rect.width === 0 || rect.height === 0) throw new Error(`${css} has no size on the page`);
  const win = appWindow();
  const dx = at ? at.x : rect.width / 2;
  const dy = at ? at.y : rect.height / 2;
  return { x: Math.round(win.x + rect.x + dx), y: Math.round(win.y + rect.y + dy), rect, window: win };
}

/** Moves the pointer to a screen position and waits until it is there. */
export function moveTo(x, y) {
  xdotool(["mousemove", "--sync", String(x), String(y)]);
}

/** Gives the app window the keyboard focus (there is no window manager to do it on a click). */
export function focusApp() {
  xdotool(["windowfocus", "--sync", appWindow().id]);
}

/** Clicks an element where it is on screen with a real pointer: moves there, presses `button`
 *  (1 left, 3 right) `count` times. Returns the screen point. */
export async function clickElement(app, css, { button = 1, count = 1, at } = {}) {
  const point = await screenPoint(app, css, at);
  focusApp();
  moveTo(point.x, point.y);
  xdotool(["click", "--repeat", String(count), "--delay", "80", String(button)]);
  await sleep(100);
  return point;
}

/** Types text into whatever holds the keyboard focus, one key event per character. */
export async function typeText(text, { delayMs = 30 } = {}) {
  xdotool(["type", "--delay", String(delayMs), "--", text]);
  await sleep(50);
}

/** Presses keys by X names, each a chord such as "Return", "ctrl+a", "shift+Tab". These reach
 *  the display as a whole, so the app's global hotkeys hear them too. */
export async function key(...keys) {
  xdotool(["key", "--delay", "40", ...keys]);
  await sleep(50);
}

/** Asks windows to close as a window manager's close button would (WM_DELETE_WINDOW); the
 *  app answers in its own time. */
export function closeWindows(ids) {
  execFileSync("python3", [path.join(here, "close-window.py"), ...ids]);
}

/** One app window for a journey that works on it throughout: clicks by selector (and text) or
 *  at page coordinates, keys and typing, its size and its process. */
export class XWindow {
  constructor(app, id) {
    this.app = app;
    this.id = id;
  }

  /** The app's window, once it is mapped, with the keyboard given to it. */
  static async of(app) {
    const id = await waitFor("the app's window", () => appWindows({ visible: true })[0], 15000);
    xdotool(["windowfocus", "--sync", id]);
    return new XWindow(app, id);
  }

  pid() {
    return Number(xdotool(["getwindowpid", this.id]).trim());
  }

  geometry() {
    const { x, y, width, height } = windowGeometry(this.id);
    return { x, y, width, height };
  }

  /** Resizes the window and waits until the page has the new size. */
  async resize(width, height) {
    xdotool(["windowsize", "--sync", this.id, String(width), String(height)]);
    await waitFor(
      `a ${width}×${height} page`,
      () => this.app.execute("return window.innerWidth === arguments[0] && window.innerHeight === arguments[1]", width, height),
      10000,
    );
  }

  /** A click at page coordinates (CSS pixels from the page's top left). */
  async clickAt(x, y, button = 1) {
    const g = this.geometry();
    moveTo(Math.round(g.x + x), Math.round(g.y + y));
    xdotool(["click", String(button)]);
    await sleep(120);
  }

  /** The centre of the first visible element matching css (and, when given, with exactly this
   *  text), in page coordinates; waits for it. Where that centre lies outside the page's view (a
   *  long note's editor reaches below the window), the centre of the part in view. */
  async centreOf(css, text) {
    return waitFor(
      `${css}${text ? ` "${text}"` : ""} on screen`,
      () =>
        this.app.execute(
          `const [css, text] = arguments;
           const el = [...document.querySelectorAll(css)].find((e) => {
             const r = e.getBoundingClientRect();
             return r.width > 0 && r.height > 0 && (text == null || e.innerText.trim() === text);
           });
           if (!el) return null;
           const r = el.getBoundingClientRect();
           const centre = (from, to, end) => {
             const mid = (from + to) / 2;
             return mid >= 0 && mid < end ? mid : (Math.max(from, 0) + Math.min(to, end)) / 2;
           };
           return { x: centre(r.left, r.right, window.innerWidth), y: centre(r.top, r.bottom, window.innerHeight) };`,
          css,
          text ?? null,
        ),
      15000,
    );
  }

  async click(css, text) {
    const at = await this.centreOf(css, text);
    await this.clickAt(at.x, at.y);
    return at;
  }

  /** Types as a keyboard does, key by key. */
  async type(text) {
    await typeText(text, { delayMs: 40 });
    await sleep(100);
  }

  async key(...keys) {
    await key(...keys);
    await sleep(100);
  }
}
