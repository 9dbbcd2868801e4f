// Starts the real app under WebKitWebDriver with its own HOME and drives it. Each App is one
// process of the program; quit() ends it as closing its window would, and launching again
// with the same home is a restart that keeps what is on disk.

import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { WebDriverClient } from "./webdriver.js";

/** See App.screenshot: a transparent pixel whose colour changes on every frame until removed. */
const SHOT_TICK = `
  const tick = document.createElement("div");
  tick.id = "quillary-shot-tick";
  tick.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
  document.documentElement.appendChild(tick);
  let on = false;
  const draw = () => {
    if (!tick.isConnected) return;
    on = !on;
    tick.style.backgroundColor = on ? "rgba(1,1,1,0)" : "rgba(2,2,2,0)";
    requestAnimationFrame(draw);
  };
  draw();`;

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
// Screenshots go to E2E_SHOTS when the step names a folder, else to e2e/artifacts.
export const shotsDir = process.env.E2E_SHOTS ? path.resolve(process.env.E2E_SHOTS) : path.join(repoRoot, "e2e", "artifacts");
export const appBinary = process.env.QUILLARY_APP ?? path.join(repoRoot, "build", "quillary");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A new, empty home folder for one journey. */
export function freshHome(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `quillary-e2e-${name}-`));
}

/** Removes a journey's home. A helper process of the web view can still be writing its cache
 *  there for a moment after the app ends; removal is tidying, so it retries for a while and at
 *  worst leaves the folder behind with a warning instead of failing the journey. */
export async function removeHome(dir) {
  for (let attempt = 0; ; attempt++) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch (error) {
      if (attempt >= 40) {
        process.stderr.write(`warning: could not remove ${dir}: ${error.message}\n`);
        return;
      }
      await sleep(250);
    }
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A journey's timeouts are written as a quiet machine needs them. Every wait allows this many
// times as long, so that a busy machine or one of two cores passes as well; a wait still ends
// as soon as its state is there, so the factor costs nothing on a fast machine.
// E2E_PATIENCE overrides it.
export const PATIENCE = Number(process.env.E2E_PATIENCE) > 0 ? Number(process.env.E2E_PATIENCE) : 3;

async function waitFor(what, check, timeoutMs, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs * PATIENCE;
  let last;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what} (${Math.round((timeoutMs * PATIENCE) / 1000)} s)${last ? `: ${last.message}` : ""}`);
}

/** The processes `pid` started (the driver's: the app). */
function childProcesses(pid) {
  const out = [];
  try {
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      const list = fs.readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (list) out.push(...list.split(/\s+/).map(Number));
    }
  } catch {
    // Gone already.
  }
  return out;
}

/** Every process below `pid`: the app and the web view's own helper processes. */
function descendants(pid) {
  const out = [];
  for (const child of childProcesses(pid)) out.push(child, ...descendants(child));
  return out;
}

/** Whether a process still runs (an ended one its parent has not reaped yet does not). */
function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^\d+ \(.*\) [ZX]/s.test(stat);
  } catch {
    return false;
  }
}

// Writes down, in order, every hotkey event the page hears; the page's own listeners stay.
const RECORD_HOTKEY_EVENTS = `
  const done = arguments[arguments.length - 1];
  const ipc = window.__QUILLARY_IPC__;
  window.__e2eHeard = [];
  Promise.all(["toggle-listen", "temp-note"].map((event) => {
    const handler = ipc.transformCallback(() => window.__e2eHeard.push(event));
    return ipc.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
  })).then(() => done(true), (e) => done(String(e)));`;

export class App {
  constructor(driver, client, home, log) {
    this.driver = driver;
    this.client = client;
    this.home = home;
    this.log = log;
  }

  /** Launches the app with `home` as HOME (and no XDG folders of the caller's) and waits until
   *  its page has loaded with the bridge. `env` adds variables (QUILLARY_API_BASE, …). */
  static async launch({ home, env = {}, timeoutMs = 60000 } = {}) {
    if (!fs.existsSync(appBinary)) throw new Error(`${appBinary} is missing: build the app first`);
    const port = await freePort();
    const childEnv = { ...process.env, HOME: home, NO_AT_BRIDGE: "1", ...env };
    for (const key of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "APPDATA"]) {
      if (!(key in env)) delete childEnv[key];
    }
    const log = [];
    const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=local"], {
      env: childEnv,
      stdio: ["ignore", "pipe", "pipe"],
    });
    const keep = (chunk) => {
      log.push(chunk.toString());
      if (process.env.QUILLARY_E2E_VERBOSE) process.stderr.write(chunk);
    };
    driver.stdout.on("data", keep);
    driver.stderr.on("data", keep);
    const client = new WebDriverClient(`http://127.0.0.1:${port}`);
    const app = new App(driver, client, home, log);
    try {
      await waitFor("WebKitWebDriver", async () => (await client.status()).ready !== undefined, 15000);
      await client.newSession({
        alwaysMatch: { "webkitgtk:browserOptions": { binary: appBinary, args: ["--automation"] } },
      });
      await client.setTimeouts({ script: 30000 * PATIENCE });
      await app.waitForPage(timeoutMs);
    } catch (error) {
      await app.quit();
      throw new Error(`${error.message}\n--- driver and app output ---\n${log.join("")}`);
    }
    return app;
  }

  /** Waits for a loaded document with the bridge in it. */
  async waitForPage(timeoutMs = 30000) {
    await waitFor(
      "the page and its bridge",
      () => this.client.execute("return document.readyState === 'complete' && typeof window.__QUILLARY_IPC__ === 'object';"),
      timeoutMs,
    );
  }

  async execute(script, ...args) {
    return this.client.execute(script, args);
  }

  /** Calls a command through the page's bridge: {ok: true, value} or {ok: false, error}. */
  async invoke(cmd, args = {}) {
    return this.client.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__QUILLARY_IPC__.invoke(cmd, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error, errorType: typeof error }));`,
      [cmd, args],
    );
  }

  /** Starts listening for "toggle-listen" and "temp-note" on the page; answers a function that
   *  reads the events heard so far, in order. */
  async recordHotkeyEvents() {
    const listening = await this.client.executeAsync(RECORD_HOTKEY_EVENTS);
    if (listening !== true) throw new Error(`the page could not listen for hotkey events: ${listening}`);
    return () => this.execute("return window.__e2eHeard.slice();");
  }

  async reload() {
    await this.client.refresh();
    await this.waitForPage();
  }

  /** Keeps a screenshot of the window's page as <shotsDir>/<name>.png; returns its path. */
  async screenshot(name) {
    fs.mkdirSync(shotsDir, { recursive: true });
    const file = path.join(shotsDir, `${name}.png`);
    // Drawn without compositing (a machine without a GPU), the web view takes its snapshot from
    // the next frame it draws, and a page that is still draws none. A clear pixel in a corner is
    // drawn anew on every frame meanwhile; what the screenshot shows is the page as it is.
    await this.execute(SHOT_TICK);
    try {
      fs.writeFileSync(file, await this.client.screenshot());
    } finally {
      await this.execute("document.getElementById('quillary-shot-tick')?.remove()");
    }
    return file;
  }

  /** Ends the app (closing its window ends the process) and its driver. The app is given the
   *  time to finish its own exit, as after a click on the window's close button, so what its
   *  unload handlers save is on disk before a relaunch reads it. */
  async quit() {
    const programs = this.driver.pid ? descendants(this.driver.pid) : [];
    try {
      await this.client.deleteSession();
    } catch {
      // The session may never have started.
    }
    await waitFor("the app to end", () => programs.every((pid) => !running(pid)), 15000).catch(() => {});
    if (this.driver.exitCode === null) {
      this.driver.kill("SIGTERM");
      await Promise.race([new Promise((resolve) => this.driver.once("exit", resolve)), sleep(5000)]);
      if (this.driver.exitCode === null) this.driver.kill("SIGKILL");
    }
    // What is left of the app after its time to end (a window that hangs, a helper process of
    // the web view) is ended too: nothing of one journey may outlive it, and a process left
    // holding the driver's output would keep the test runner waiting for that output's end.
    for (const pid of programs) {
      if (!running(pid)) continue;
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Gone meanwhile.
      }
    }
    this.driver.stdout?.destroy();
    this.driver.stderr?.destroy();
    this.keepLog();
  }

  /** Keeps what the driver and the app printed as <shotsDir>/app-<home's name>.log, for the test
   *  step to show when a journey fails. */
  keepLog() {
    try {
      fs.mkdirSync(shotsDir, { recursive: true });
      fs.writeFileSync(path.join(shotsDir, `app-${path.basename(this.home)}.log`), this.log.join(""));
    } catch {
      // Only an aid.
    }
  }
}

export { sleep, waitFor };
