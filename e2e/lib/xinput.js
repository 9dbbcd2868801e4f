// Real mouse and keyboard on the app's X11 window through xdotool: the events a person makes,
// which go through the window system, the web view and the page exactly as theirs would. The
// page is only read (element places, texts); nothing here calls an element directly.
import { execFileSync } from "node:child_process";
import { sleep, waitFor } from "./app.js";

const TITLE = "^Lumenfold Quillary$";

function xdotool(...args) {
  // A window going away makes xdotool print X errors; the answer is what counts.
  return execFileSync("xdotool", args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
}

/** The app's visible top-level windows. */
export function appWindows() {
  try {
    return xdotool("search", "--onlyvisible", "--name", TITLE).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

export class XWindow {
  constructor(app, id) {
    this.app = app;
    this.id = id;
  }

  /** The app's window, once it is mapped, with the keyboard given to it as a window manager
   *  would on a click (Xvfb runs none). */
  static async of(app) {
    const id = await waitFor("the app's window", () => appWindows()[0], 15000);
    const win = new XWindow(app, id);
    xdotool("windowfocus", "--sync", id);
    return win;
  }

  pid() {
    return Number(xdotool("getwindowpid", this.id));
  }

  geometry() {
    const out = xdotool("getwindowgeometry", "--shell", this.id);
    const v = Object.fromEntries(out.split("\n").map((l) => l.split("=")));
    return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
  }

  /** Resizes the window and waits until the page has the new size. */
  async resize(width, height) {
    xdotool("windowsize", "--sync", this.id, String(width), String(height));
    await waitFor(
      `a ${width}×${height} page`,
      () => this.app.execute("return window.innerWidth === arguments[0] && window.innerHeight === arguments[1]", width, height),
      10000,
    );
  }

  /** A click at page coordinates (CSS pixels from the page's top left). */
  async clickAt(x, y, button = 1) {
    const g = this.geometry();
    xdotool("mousemove", "--sync", String(Math.round(g.x + x)), String(Math.round(g.y + y)));
    xdotool("click", String(button));
    await sleep(120);
  }

  /** The centre of the first visible element matching css (and, when given, with exactly this
   *  text), in page coordinates; waits for it. */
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
           return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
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
    xdotool("type", "--delay", "40", "--", text);
    await sleep(150);
  }

  async key(...keys) {
    xdotool("key", ...keys);
    await sleep(150);
  }
}
