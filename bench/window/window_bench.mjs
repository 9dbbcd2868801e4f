// The real window with a large notebook, measured as a user waits for it: launch until the rail
// shows notes, the rows in the page, keystroke to paint while autosaves run, a common word's
// search (last key to the first hit, and the longest frame meanwhile), and the memory (PSS) of
// all the app's processes. Prints the figures beside the goals; it asserts nothing.
//
//   node bench/window/window_bench.mjs [--launch-only] HOME NOTES COMMON_WORD
// under a display (run.sh starts Xvfb and generates the notebooks).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { App, focusApp, sleep, waitFor, xdotool, XWindow } from "../../e2e/lib/index.js";

const args = process.argv.slice(2);
// --launch-only: the launch's figures alone, for comparing launches in turn.
const launchOnly = args.includes("--launch-only");
const [home, notesArg, word = "the"] = args.filter((a) => a !== "--launch-only");
const notes = Number(notesArg);
if (!home || !notes) {
  console.error("usage: window_bench.mjs [--launch-only] HOME NOTES [COMMON_WORD]");
  process.exit(2);
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN;
};

/** PSS in MB of a process and everything it started, with its anonymous and its file-backed parts
 *  (the libraries' pages are shared with every process that maps them, other programs' too, so
 *  their part changes with what else runs). */
function pssOfTree(root) {
  const children = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const parts = [];
  const visit = (pid) => {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const mb = (field) => Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+)`, "m"))?.[1] ?? 0) / 1024;
      const comm = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      parts.push({ pid, comm, mb: mb("Pss"), anon: mb("Pss_Anon"), file: mb("Pss_File") });
    } catch {
      // gone meanwhile
    }
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(root);
  return parts;
}

/** When a process started, on the wall clock (ms): its start in clock ticks after boot, from
 *  /proc/PID/stat, set against the time since boot now. Good to a tick (10 ms). */
function processStart(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const ticks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const perSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
  const now = Date.now();
  const uptime = Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return now - (uptime - ticks / perSecond) * 1000;
}

const PROBES = `
  const b = (window.__bench = { keys: [], painted: [], gaps: [], lastKey: 0, firstHit: 0 });
  document.addEventListener("keydown", (e) => {
    const t0 = e.timeStamp;
    b.lastKey = performance.now();
    requestAnimationFrame(() =>
      setTimeout(() => {
        b.keys.push(performance.now() - t0);
        b.painted.push(performance.timeOrigin + performance.now());
      }, 0),
    );
  }, true);
  let last = performance.now();
  const frame = (t) => { b.gaps.push(t - last); last = t; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  // The first hits of the whole word: the hits of a shorter prefix may be on screen before the
  // last key (a common word's prefix matches the same notes), so the results must say which
  // text they answer. A page that does not say so is taken at its first hits after the last key.
  new MutationObserver(() => {
    if (b.firstHit || !b.word) return;
    const results = document.querySelector(".search-results");
    const hit = results?.hasAttribute("data-query")
      ? results.getAttribute("data-query") === b.word && results.querySelector(".search-hit")
      : b.lastKey > 0 && b.typed === b.word && document.querySelector(".search-hit");
    if (hit) b.firstHit = performance.now();
  }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-query"] });
  document.addEventListener("input", (e) => {
    if (e.target.classList?.contains("notes-search")) b.typed = e.target.value.trim();
  }, true);
`;

class LaunchOnly extends Error {}

const figures = {};
/** The note the typing went into, as it was before: written back after the run. */
let restoreNote = null;
const launched = Date.now();
const app = await App.launch({ home, timeoutMs: 300000 });
try {
  await waitFor("the rail's notes", () => app.execute("return document.querySelector('.note-list .note-item') !== null"), 600000, 20);
  const polled = Date.now();
  figures.rail = (polled - launched) / 1000;
  // The page marks its first frame with notes just after the rows are in it (an older page does
  // not mark it at all).
  await waitFor("the rail's mark", () => app.execute("return performance.getEntriesByName('listing:shown').length > 0"), 1000, 20).catch(() => {});
  // Where the launch went: the page's start and its first listing's steps, after the app's own
  // start (what a user waits for; the benchmark's launch is before it starts WebKitWebDriver,
  // which then starts the app). The page's times are set on the wall clock through its own.
  const timeline = await app.execute(
    "return { skew: Date.now() - (performance.timeOrigin + performance.now()), origin: performance.timeOrigin, loaded: performance.getEntriesByType('navigation')[0]?.domContentLoadedEventEnd ?? NaN, marks: performance.getEntriesByType('mark').filter((m) => m.name.startsWith('listing:')).map((m) => [m.name.slice(8), m.startTime]) }",
  );
  const win = await XWindow.of(app);
  const started = processStart(win.pid());
  figures.appStart = (started - launched) / 1000;
  // The rail's first frame with notes, as the page marks it; else when the driver saw a row.
  const shown = timeline.marks.find(([n]) => n === "shown");
  figures.railMarked = Boolean(shown);
  const onWall = (ms) => timeline.origin + timeline.skew + ms;
  figures.railFromApp = ((shown ? onWall(shown[1]) : polled) - started) / 1000;
  const after = (ms) => ((onWall(ms) - started) / 1000).toFixed(2);
  figures.timeline = [`page ${after(0)}`, `loaded ${after(timeline.loaded)}`, ...timeline.marks.map(([n, t]) => `${n} ${after(t)}`)].join(", ");
  figures.polledFromApp = (polled - started) / 1000;
  if (launchOnly) throw new LaunchOnly();
  await app.execute(PROBES);
  figures.rows = await app.execute("return document.querySelectorAll('.note-list .note-item').length");
  figures.elements = await app.execute("return document.getElementsByTagName('*').length");

  // The memory along the way: after the launch, after the typing and at the end.
  const anonOf = (parts = pssOfTree(win.pid())) => parts.map((p) => `${p.comm.slice(0, 9)} ${p.anon.toFixed(0)}`).join(", ");
  figures.anonSteps = [`launched: ${anonOf()}`];

  // Typing at a steady pace, with pauses that let the autosave (a save and a listing of the
  // whole notebook) run between bursts. The note typed into is put back as it was once the app
  // has ended, so that every run types into the same note.
  const typedId = await app.execute("return document.querySelector('.note-list .note-item.active')?.getAttribute('data-note-id') ?? null");
  if (typedId) {
    const file = path.join(home, "lf-quillary", "accounts", "local", "notes", `${typedId}.json`);
    const stat = fs.statSync(file);
    restoreNote = { file, bytes: fs.readFileSync(file), atime: stat.atime, mtime: stat.mtime };
  }
  await win.click(".notebook [contenteditable=true]");
  focusApp();
  await app.execute("window.__bench.keys = []; window.__bench.painted = []; window.__bench.gaps = [];");
  // Each key is sent on its own, every 60 ms, and the wall clock read once the X server has it,
  // so that a key held up anywhere on its way counts from when it was sent. (The key event's own
  // time stamp, the other figure, drifts from the clock by tens of milliseconds and, under load,
  // by hundreds.)
  const BURST = " typing along through the saves";
  const sent = [];
  const wall = () => performance.timeOrigin + performance.now();
  for (let burst = 0; burst < 6; burst++) {
    for (const key of BURST) {
      const start = wall();
      xdotool(["type", "--", key]);
      sent.push(wall());
      await sleep(Math.max(0, 60 - (wall() - start)));
    }
    await sleep(1200);
  }
  // Every key typed has reached the page before the search box is clicked: a key still on its
  // way would land in the box.
  await waitFor("the typed keys", () => app.execute("return window.__bench.keys.length >= arguments[0]", 6 * BURST.length), 600000, 50);
  await sleep(1000);
  const typing = await app.execute("return { keys: window.__bench.keys, painted: window.__bench.painted, gaps: window.__bench.gaps }");
  figures.keyP50 = quantile(typing.keys, 0.5);
  figures.keyP99 = quantile(typing.keys, 0.99);
  if (typing.painted.length === sent.length) {
    const fromSend = typing.painted.map((t, i) => t - sent[i]);
    figures.sendP50 = quantile(fromSend, 0.5);
    figures.sendP99 = quantile(fromSend, 0.99);
  }
  figures.keys = typing.keys.length;
  figures.typingFrame = Math.max(...typing.gaps);

  figures.anonSteps.push(`typed: ${anonOf()}`);

  // A common word typed at a normal pace into the search box.
  await win.click(".notes-search");
  await app.execute("const b = window.__bench; b.gaps = []; b.firstHit = 0; b.lastKey = 0; b.word = arguments[0];", word);
  xdotool(["type", "--delay", "150", "--", word]);
  await waitFor("the first hits", () => app.execute("return window.__bench.firstHit > 0"), 600000, 20);
  await sleep(3000);
  const search = await app.execute(
    "const b = window.__bench; return { first: b.firstHit - b.lastKey, gaps: b.gaps, hits: document.querySelectorAll('.search-hit').length, count: document.querySelector('.search-results .group-head')?.innerText };",
  );
  figures.searchFirst = search.first / 1000;
  figures.searchFrame = Math.max(...search.gaps);
  figures.hitsInPage = search.hits;
  figures.count = search.count;

  const parts = pssOfTree(win.pid());
  figures.pss = parts.reduce((sum, p) => sum + p.mb, 0);
  figures.pssParts = parts.map((p) => `${p.comm} ${p.mb.toFixed(0)}`).join(", ");
  figures.pssAnon = parts.reduce((sum, p) => sum + p.anon, 0);
  figures.pssKinds = parts.map((p) => `${p.comm} ${p.anon.toFixed(0)} + ${p.file.toFixed(0)}`).join(", ");
  figures.anonSteps.push(`searched: ${anonOf(parts)}`);
} catch (error) {
  if (!(error instanceof LaunchOnly)) throw error;
} finally {
  await app.quit();
  if (restoreNote) {
    fs.writeFileSync(restoreNote.file, restoreNote.bytes);
    fs.utimesSync(restoreNote.file, restoreNote.atime, restoreNote.mtime);
  }
}

const f = (v, d = 0) => (Number.isFinite(v) ? v.toFixed(d) : String(v));
console.log(`window, ${notes} notes`);
console.log(`  launch to rail          ${f(figures.railFromApp, 2)} s from the app's start${figures.railMarked ? "" : " (the driver's poll)"}   goal ≤ 2 s at 50k`);
console.log(
  `    (the driver saw a row ${f(figures.polledFromApp, 2)} s after the app's start, ${f(figures.rail, 2)} s after the benchmark's launch; the app started ${f(figures.appStart, 2)} s after it)`,
);
console.log(`    (s after the app's start: ${figures.timeline})`);
if (launchOnly) process.exit(0);
console.log(`  note rows in the page   ${figures.rows} (${figures.elements} elements)   goal ≤ 300`);
console.log(`  keystroke to paint      p50 ${f(figures.sendP50)} ms, p99 ${f(figures.sendP99)} ms over ${figures.keys} keys, from the send   goal p50 ≤ 30, p99 ≤ 100`);
console.log(`    (from the key event's time stamp: p50 ${f(figures.keyP50)} ms, p99 ${f(figures.keyP99)} ms)`);
console.log(`  longest frame typing    ${f(figures.typingFrame)} ms`);
console.log(`  search "${word}"           first hits ${f(figures.searchFirst, 3)} s after the last key, longest frame ${f(figures.searchFrame)} ms   goal ≤ 0.5 s, ≤ 100 ms`);
console.log(`                          ${figures.count}, ${figures.hitsInPage} hit rows in the page`);
console.log(`  PSS, all processes      ${f(figures.pss)} MB (${figures.pssParts})   goal ≤ 600 MB`);
console.log(`    (anonymous ${f(figures.pssAnon)} MB; by process, anonymous + files: ${figures.pssKinds})`);
if (figures.anonSteps) console.log(`    (anonymous MB on the way: ${figures.anonSteps.join("; ")})`);
