// The page under a real pointer and keyboard (xdotool), signed in against the fake service with
// the service's timer running, the committee meeting's tab shown, clean notes and an extraction
// in the call panel and a captured call's time on offer. At 1000×600 and at 1600×1000 every
// visible button lies inside the window and a click at its centre reaches it; the green and the
// red buttons keep their colours under the pointer; the capture button stays where it is from
// state to state; Escape closes each dialog; Enter in "Log hours" logs them; the time dialog
// stays put while its timer stops and starts. In the notes rail, the new-space box moves no row, a
// note made in a chosen space shows in its list, Escape in the search box empties it (after a
// dialog's Escape), and the self-destruct line and "Note restored." go once they no longer apply.
// Screenshots: e2e/artifacts/hand-*.png.
//
// E2E_BEFORE=1 walks an older build (QUILLARY_APP) for comparison: the screenshots are named
// before-hand-* and the problems are printed instead of failing the journey.
import assert from "node:assert/strict";
import { test } from "node:test";

import { App, FakeService, freshHome, removeHome, sleep, storedNotes, waitFor, XWindow } from "../lib/index.js";

const BEFORE = process.env.E2E_BEFORE === "1";

const MEETING = {
  meeting: { title: "March committee", kind: "committee", scheduledAt: "2026-03-05T18:00:00Z", quorumRequired: 2 },
  agenda: [{ id: "ag-1", title: "Apologies", status: "discussed" }],
  roster: [
    { contactId: "c-1", name: "Priya" },
    { contactId: "c-2", name: "Tom" },
  ],
  attendance: [],
  quorumPresent: 0,
  motions: [],
};

// Every button a person can see, with what a click at its centre reaches. A button inside a
// scrolling box counts where the box shows it; one scrolled out of sight is not visible.
const BUTTONS = String.raw`
const vw = window.innerWidth, vh = window.innerHeight;
const out = [];
const label = (b) => (b.className ? "." + String(b.className).trim().split(/\s+/).join(".") : "button") + ' "' + (b.innerText || b.getAttribute("aria-label") || b.title || "").trim().slice(0, 40) + '"';
for (const b of document.querySelectorAll("button, select, input[type=number]")) {
  const s = getComputedStyle(b);
  if (s.visibility === "hidden" || b.closest("[hidden], [aria-hidden=true]")) continue;
  let r = b.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) continue;
  // Only a box that scrolls hides a button rightly; one cut by a box that does not scroll (the
  // page itself included) is a button a person cannot reach.
  let left = r.left, top = r.top, right = r.right, bottom = r.bottom, scrolled = false, hidden = false;
  for (let e = b.parentElement; e; e = e.parentElement) {
    const es = getComputedStyle(e);
    if (es.display === "none" || Number(es.opacity) < 0.05) { hidden = true; break; }
    if (/(auto|scroll)/.test(es.overflowX + es.overflowY)) {
      const c = e.getBoundingClientRect();
      scrolled = true;
      left = Math.max(left, c.left); top = Math.max(top, c.top); right = Math.min(right, c.right); bottom = Math.min(bottom, c.bottom);
    }
  }
  if (hidden || right - left < 1 || bottom - top < 1) continue;
  const inside = scrolled ? true : r.left >= -0.5 && r.top >= -0.5 && r.right <= vw + 0.5 && r.bottom <= vh + 0.5;
  left = Math.max(left, 0); top = Math.max(top, 0); right = Math.min(right, vw - 1); bottom = Math.min(bottom, vh - 1);
  const x = (left + right) / 2, y = (top + bottom) / 2;
  const hit = document.elementFromPoint(x, y);
  const reached = !!hit && (hit === b || b.contains(hit) || (b.tagName === "SELECT" && hit === b));
  out.push({ what: label(b), inside, reached, hit: hit ? label(hit) : "nothing", box: [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)] });
}
return out;`;

test("under the hand: nothing grey, covered, cut or moving; Escape and Enter work", async (t) => {
  const service = await FakeService.start();
  await service.users({ "al@x.io": { email: "al@x.io", orgs: [{ id: "org-1", name: "Harbour Works", slug: "hw", role: "owner" }] } });
  await service.script({ call: "/time/projects", json: { projects: [{ id: "p-1", title: "Harbour fit-out" }] }, times: 0 });
  await service.script({ call: "/time/timer/current", json: { entry: { id: "te-9", durationMinutes: 0 } }, times: 0 });
  await service.script({
    call: "/governance/meetings",
    json: { governanceEnabled: true, meetings: [{ id: "m-1", title: "March committee", kind: "committee", scheduledAt: "2026-03-05T18:00:00Z", siteName: "Hall" }] },
    times: 0,
  });
  await service.script({ call: "/governance/meeting", json: MEETING, times: 0 });
  await service.script({
    call: "/ai/extract",
    json: {
      contacts: [{ name: "Ann Lee", role: "Owner", company: "Lee Cafe", email: "ann@lee.cafe", phone: "", context: "" }],
      tasks: [{ title: "Send the lease", owner: "Al", due: "Friday" }],
      deal_signals: [{ summary: "Fit-out of the cafe", value: "$12,000", stage: "proposal" }],
    },
    times: 0,
  });
  await service.script({
    call: "/corvel/draft",
    json: {
      reviewUrl: null,
      demo: true,
      quote: { title: "Cafe fit-out", client: "Lee Cafe", lines: [{ item: "Joinery", amount: 9000 }], total: 9000, optional: [], note: "Draft" },
    },
    times: 0,
  });

  const home = freshHome("hand");
  const app = await App.launch({ home, env: { ...service.env, QUILLARY_AUDIO: "fake", TZ: "Australia/Perth" } });
  const failures = [];
  const check = async (what, fn) => {
    try {
      await fn();
    } catch (error) {
      failures.push(`${what}: ${error.message}`);
      t.diagnostic(`${what}: ${error.message}`);
    }
  };
  const shot = (name) => app.screenshot(`${BEFORE ? "before-" : ""}hand-${name}`);
  const js = (script, ...args) => app.execute(script, ...args);
  const present = (css) => js("return !!document.querySelector(arguments[0])", css);
  const gone = (what, css) => waitFor(what, async () => !(await present(css)), 5000);
  const captureButton = () =>
    js("const b = document.querySelector('.capture-controls .btn'); const r = b.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)]");

  try {
    await waitFor("the editor", () => present(".notebook [contenteditable=true]"), 30000);
    const win = await XWindow.of(app);
    await win.resize(1000, 600);

    // Signed in with real keys; the service's timer is running.
    await win.click(".topbar .hotkey-chip", "Sign in");
    await waitFor("the sign-in screen", () => present(".login-input"), 5000);
    await win.click(".login-input");
    await win.type("al@x.io");
    await win.key("Return");
    await waitFor("the code step", () => present(".otp-row"), 10000);
    await sleep(200);
    await win.type("123456");
    await waitFor("signed in", () => js("return !document.querySelector('.login-screen') && !!document.querySelector('.time-chip-running')"), 15000);

    // The capture button keeps its place: locked, allowed, recording.
    const locked = await captureButton();
    await win.click(".consent-ack input");
    await waitFor("Start enabled", () => js("return !document.querySelector('.capture-controls .btn.primary').disabled"), 5000);
    const allowed = await captureButton();
    await win.click(".capture-controls .btn", "Start listening");
    await waitFor("the recording", () => present(".capture-controls .btn.stop"), 10000);
    const startedAt = Date.now();
    const recordingAt = await captureButton();
    await check("the capture button stays put", async () => {
      assert.deepEqual(allowed, locked);
      assert.deepEqual(recordingAt, locked);
    });
    // The pointer still rests where it clicked: on "Stop listening".
    await check("Stop listening stays red under the pointer", async () => {
      const look = await js("const b = document.querySelector('.capture-controls .btn.stop'); return [b.matches(':hover'), getComputedStyle(b).backgroundImage]");
      assert.equal(look[0], true, "the pointer is on the button");
      assert.match(look[1], /gradient/);
    });
    await shot("1-recording");

    // Something to fuse and to extract while the call runs.
    await win.click(".notebook [contenteditable=true]");
    await win.type("Call with Ann about the cafe fit-out");
    await win.click(".topbar .btn", "Fuse notes");
    await waitFor("the clean notes", () => js("return document.querySelector('.cleannotes-panel .out')?.innerText.includes('Fake clean notes') ?? false"), 15000);
    await win.click(".topbar .btn.lf");
    await waitFor("the extraction", () => present(".lfpanel .found"), 15000);
    await check("Send stays green under the pointer", async () => {
      const look = await js("const b = document.querySelector('.topbar .btn.lf'); return [b.matches(':hover'), getComputedStyle(b).backgroundImage]");
      assert.equal(look[0], true, "the pointer is on the button");
      assert.match(look[1], /gradient/);
    });

    // The draft quote: it shows where the pointer is, and Escape closes it.
    await win.click(".lfpanel button", "Draft a quote");
    await waitFor("the quote's line", () => present(".lfpanel .landed .link-btn, .lfpanel .landed button"), 15000);
    await check("the quote's line is in view", async () => {
      const r = await js("const l = document.querySelector('.lfpanel .landed').getBoundingClientRect(); const c = document.querySelector('.rail-body').getBoundingClientRect(); return [l.top, l.bottom, c.top, c.bottom]");
      assert.ok(r[0] >= r[2] - 1 && r[1] <= r[3] + 1, `line ${r[0]}–${r[1]} in the panel's ${r[2]}–${r[3]}`);
    });
    await win.click(".lfpanel .landed .link-btn, .lfpanel .landed button");
    await waitFor("the quote", () => present(".quote-panel"), 5000);
    await shot("2-quote");
    await win.key("Escape");
    await check("Escape closes the quote", () => gone("the quote closed", ".quote-panel"));
    if (await present(".quote-panel")) await win.click(".quote-panel .sp-close");

    // The meeting: its tab beside the dots, a meeting chosen.
    await win.click(".rail-tab", "Meeting");
    await waitFor("the meeting list", () => present(".meeting-pick"), 10000);
    await win.click(".meeting-pick");
    await waitFor("the meeting", () => js("return document.querySelectorAll('.roll-chip').length === 2"), 10000);

    // A call of two minutes: the offer to log it.
    // 90 seconds round to the two minutes from which the offer is made.
    await sleep(Math.max(0, startedAt + 93_000 - Date.now()));
    await win.click(".capture-controls .btn.stop");
    await waitFor("the offer", () => present(".timelog-banner"), 30000);
    await waitFor("the capture ended", () => js("return document.querySelector('.capture-controls .btn')?.innerText === 'Start listening'"), 30000);
    await check("the capture button stays put after the call", async () => assert.deepEqual(await captureButton(), locked));
    await win.click(".rail-tab", "Meeting");
    await waitFor("the meeting again", () => present(".meeting-pick, .roll-chip"), 10000);
    if (await present(".meeting-pick")) await win.click(".meeting-pick");
    await waitFor("the meeting shown", () => js("return document.querySelectorAll('.roll-chip').length === 2"), 10000);

    const everyButton = async (size) => {
      await sleep(300);
      const buttons = await js(BUTTONS);
      const bad = buttons.filter((b) => !b.inside || !b.reached);
      for (const b of bad) t.diagnostic(`${size}: ${b.what} ${b.box} inside=${b.inside} hit=${b.hit}`);
      await check(`${size}: every button inside the window and reached at its centre`, async () =>
        assert.deepEqual(bad.map((b) => b.what), []),
      );
      await check(`${size}: the top bar is one row`, async () => {
        const tops = await js("return [...document.querySelectorAll('.topbar .btn, .topbar .hotkey-chip')].map(b => { const r = b.getBoundingClientRect(); return Math.round(r.top + r.height / 2); })");
        assert.ok(Math.max(...tops) - Math.min(...tops) <= 1, `centres ${tops}`);
        assert.ok((await js("return document.querySelector('.topbar').getBoundingClientRect().height")) <= 60);
      });
      await check(`${size}: the offer is a row of the page`, async () => {
        const r = await js("const o = document.querySelector('.timelog-banner').getBoundingClientRect(); const s = document.querySelector('.statusbar').getBoundingClientRect(); const c = document.querySelector('.consent-wrap').getBoundingClientRect(); return [o.left, o.right, o.top, o.bottom, s.bottom, c.top]");
        assert.ok(r[0] <= 0.5 && r[1] >= (await js("return window.innerWidth")) - 0.5, "full width");
        assert.ok(Math.abs(r[2] - r[4]) <= 1 && Math.abs(r[3] - r[5]) <= 1, "between the status row and the consent row");
      });
    };
    await everyButton("1000×600");
    await shot("3-small-offer-meeting");
    await win.click(".rail-tab", "Notes");
    await sleep(200);
    await shot("4-small-notes");

    // Escape closes the keyboard shortcuts.
    await check("Escape closes the shortcuts", async () => {
      await win.click(".kbd-btn");
      await waitFor("the shortcuts", () => present(".shortcuts-panel"), 5000);
      await win.key("Escape");
      await gone("the shortcuts closed", ".shortcuts-panel");
    });
    if (await present(".shortcuts-panel")) await win.click(".shortcuts-panel .sp-close");

    // The time dialog: it stays put while its timer stops and starts, Enter logs the hours,
    // Escape closes it.
    await win.click(".time-chip");
    await waitFor("the time dialog", () => present(".time-panel"), 5000);
    const hoursAt = () => js("const r = document.querySelector('.time-hours').getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)]");
    const running = await hoursAt();
    await win.click(".time-panel .btn", "Stop & log");
    await waitFor("the timer stopped", () => js("return [...document.querySelectorAll('.time-panel .btn')].some(b => b.innerText === 'Start timer')"), 10000);
    const stopped = await hoursAt();
    await win.click(".time-panel .btn", "Start timer");
    await waitFor("the timer started", () => js("return [...document.querySelectorAll('.time-panel .btn')].some(b => b.innerText === 'Stop & log')"), 10000);
    await check("the time dialog stays put", async () => {
      assert.deepEqual(stopped, running);
      assert.deepEqual(await hoursAt(), running);
    });
    await win.click(".time-hours");
    await win.type("1.5");
    await win.key("Return");
    await check("Enter logs the hours", () =>
      waitFor("the logged hours", async () => (await service.requests("/time/log")).some((r) => r.json?.durationMinutes === 90), 10000),
    );
    await shot("5-time");
    await win.key("Escape");
    await check("Escape closes the time dialog", () => gone("the time dialog closed", ".time-panel"));
    if (await present(".time-panel")) await win.click(".time-panel .sp-close");

    // The sign-in screen, from "+ Add account": Escape goes back to the notebook.
    await check("Escape closes the sign-in screen", async () => {
      await win.click(".acct-chip");
      await win.click(".acct-add");
      await waitFor("the sign-in screen", () => present(".login-input"), 5000);
      await win.key("Escape");
      await gone("the sign-in screen closed", ".login-screen");
    });
    if (await present(".acct-menu")) await js("document.querySelector('.acct-chip').click()");
    if (await present(".login-screen")) await win.click(".login-cancel");
    await waitFor("the notebook", () => present(".acct-chip"), 5000);

    // The notes rail. A few notes to look at.
    const rowsAt = () =>
      js("return [...document.querySelectorAll('.note-list .note-item')].map((e) => [e.dataset.noteId, Math.round(e.getBoundingClientRect().top)])");
    const titles = () => js("return [...document.querySelectorAll('.note-list .note-title')].map((e) => e.innerText)");
    const statusText = () => js("return document.querySelector('.statusbar .status-text')?.innerText ?? ''");
    const idOf = (title) =>
      js("return [...document.querySelectorAll('.note-list .note-item')].find((e) => e.querySelector('.note-title').innerText === arguments[0])?.dataset.noteId ?? null", title);
    for (const title of ["Lease for the cafe", "Joinery quote"]) {
      await win.click(".new-note");
      await win.type(title);
      await waitFor(`“${title}” listed`, async () => (await titles()).includes(title), 10000);
    }
    await check("the view chip reads “Recent”", async () => assert.equal(await js("return document.querySelector('.view-toggle .view-chip').innerText"), "Recent"));

    // The new-space box, from the note's menu while the notebook has no space yet, then from
    // "+ Space": neither it nor the first space moves a row of the list.
    const rows = await rowsAt();
    await win.click(".more-btn");
    await win.click(".note-more-menu button", "+ New space…");
    await waitFor("the new-space box", () => present(".space-new"), 5000);
    await shot("7-new-space-box");
    await check("opening the new-space box moves no row", async () => assert.deepEqual(await rowsAt(), rows));
    await win.type("Clients");
    await win.key("Return");
    await waitFor("the space", () => js("return [...document.querySelectorAll('.space-chip')].some((c) => c.innerText === 'Clients')"), 5000);
    await check("the first space moves no row", async () => assert.deepEqual(await rowsAt(), rows));
    const boxOf = (css) => js("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round)", css);
    const chip = await boxOf(".space-add");
    await win.click(".space-add");
    await waitFor("the new-space box again", () => present(".space-new"), 5000);
    await check("the box takes the chip's place under the pointer and moves no row", async () => {
      assert.deepEqual(await boxOf(".space-new"), chip);
      assert.deepEqual(await rowsAt(), rows);
    });
    await win.key("Escape");
    await gone("the new-space box closed", ".space-new");

    // A note made while the space is chosen shows in the space's list.
    await win.click(".space-chip", "Clients");
    await waitFor("the space's empty list", () => present(".rail-empty"), 5000);
    await win.click(".new-note");
    await win.type("Client kickoff");
    await check("a note made in a space shows in its list", async () => {
      await waitFor("the note in the space's list", async () => (await titles()).join("|") === "Client kickoff", 10000);
      const stored = storedNotes(home).find((n) => n.title === "Client kickoff");
      assert.match(String(stored?.note.space), /^sp-/);
    });
    await shot("8-space-note");
    await win.click(".space-chip", "All");
    await waitFor("every note listed", async () => (await titles()).length >= 4, 5000);

    // Escape in the search box: a dialog's Escape first, then the box's, which empties it.
    await win.click(".notes-search");
    await win.type("cafe");
    await waitFor("the hits", () => present(".search-hit"), 10000);
    await win.click(".kbd-btn");
    await waitFor("the shortcuts", () => present(".shortcuts-panel"), 5000);
    await win.key("Escape");
    await check("Escape closes the shortcuts over a search", async () => {
      await gone("the shortcuts closed", ".shortcuts-panel");
      assert.equal(await js("return document.querySelector('.notes-search').value"), "cafe");
      assert.equal(await present(".search-hit"), true);
    });
    if (await present(".shortcuts-panel")) await win.click(".shortcuts-panel .sp-close");
    await win.click(".notes-search");
    await shot("9-search");
    await win.key("Escape");
    await check("Escape empties the search box and brings the list back", async () => {
      await waitFor("the list back", () => js("return document.querySelector('.notes-search').value === '' && !document.querySelector('.search-hit') && !!document.querySelector('.note-list .note-item')"), 5000);
      assert.equal(await js("return document.activeElement === document.querySelector('.notes-search')"), true, "the box keeps the keyboard");
    });
    if (await js("return document.querySelector('.notes-search').value !== ''")) {
      await win.click(".notes-search");
      await win.key("ctrl+a", "BackSpace");
    }

    // Words that no longer apply go: the self-destruct line once an ordinary note is open, and
    // "Note restored." a while after.
    await win.click(".new-tmpl-toggle");
    await win.click(".tmpl-menu button", "💣 Temp note");
    await waitFor("the temporary note open", () => present(".note-item.active .note-temp-badge"), 10000);
    await check("the self-destruct line shows with the temporary note", async () => assert.match(await statusText(), /self-destruct 30 minutes/));
    await win.click(".note-title", "Joinery quote");
    await check("the self-destruct line goes with an ordinary note", () =>
      waitFor("no self-destruct line", async () => !/self-destruct/.test(await statusText()), 5000),
    );
    const lease = await idOf("Lease for the cafe");
    await win.click(`.note-item[data-note-id="${lease}"] .note-delete`);
    await win.click(".undo-toast .undo-btn");
    await waitFor("the note restored", () => present(`.note-item[data-note-id="${lease}"]`), 10000);
    await check("“Note restored.” goes", () => waitFor("no restored notice", async () => (await statusText()) !== "Note restored.", 20000));
    await shot("10-rail");

    await win.resize(1600, 1000);
    await win.click(".rail-tab", "Meeting");
    await waitFor("the meeting again", () => present(".meeting-pick, .roll-chip"), 10000);
    if (await present(".meeting-pick")) await win.click(".meeting-pick");
    await waitFor("the meeting shown", () => js("return document.querySelectorAll('.roll-chip').length === 2"), 10000);
    await everyButton("1600×1000");
    await shot("6-large-offer-meeting");

    if (!BEFORE) assert.deepEqual(failures, []);
  } finally {
    await app.quit();
    await service.stop();
    await removeHome(home);
  }
});
