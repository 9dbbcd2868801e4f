// Journeys through the assistant, time logging and the meeting panel on the real app against
// the fake service.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { ENTER, signIn, storedNotes, withService } from "../lib/index.js";

/** Today's date YYYY-MM-DD in a time zone (the app's own, when it was given one). */
const zoneDate = (timeZone) =>
  new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date());

/** The local date YYYY-MM-DD, as the page's own clock gives it. */
const localDate = (d = new Date()) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

const COMMITTED = "Your conversation is in the Transcript — edit it if you like, then Fuse to clean notes.";

/** Waits for a committed conversation in the call panel's transcript; the status then says so. */
async function waitForCommitted(page, line) {
  await page.waitFor(
    "the conversation in the transcript",
    "return document.querySelector('.siderail .transcript-edit')?.value.includes(arguments[0])",
    30000,
    line,
  );
  assert.equal(await page.status(), COMMITTED);
}

function threadFile(home, id) {
  const root = path.join(home, "lf-quillary", "accounts");
  for (const folder of fs.readdirSync(root)) {
    const file = path.join(root, folder, "threads", `${id}.json`);
    if (fs.existsSync(file)) return JSON.parse(fs.readFileSync(file, "utf8"));
  }
  return null;
}

test("assistant journey: a turn on note A, another note, back to A, commit to the transcript", async () => {
  await withService("assistant", async ({ page, service, home }) => {
    await page.clickText(".topbar .hotkey-chip", "Sign in");
    await signIn(page, "dana@example.com");
    await page.waitFor("the account chip", "return !!document.querySelector('.acct-chip')");
    await page.typeInEditor(`Alpha call${ENTER}Acme wants a quote`);
    await page.waitForTitle("Alpha call");
    await page.click(".new-note");
    await page.waitForTitle("Untitled");
    await page.typeInEditor("Bravo call");
    await page.waitForTitle("Bravo call");
    await page.exec("[...document.querySelectorAll('.note-list .note-item')].find(e => e.innerText.includes('Alpha call')).click()");
    await page.waitFor("note A", "return document.querySelector('.notebook')?.innerText.includes('Acme wants a quote')");
    const noteA = storedNotes(home).find((n) => n.title === "Alpha call").id;

    await service.script({ call: "/ai/assistant", json: { reply: "Send Acme the quote by Friday." } });
    await page.clickText(".speak-cta", "Speak Assist");
    await page.waitFor("the empty conversation", "return !!document.querySelector('.asst-empty')");
    assert.equal(await page.exec("return document.querySelector('.notesrail') === null"), true, "the rail is hidden");
    await page.type(".asst-input", "What do I owe Acme?" + ENTER);
    await page.waitFor("the reply", "return document.querySelector('.asst-msg.assistant .asst-bubble')?.innerText === 'Send Acme the quote by Friday.'");
    await page.screenshot("assistant-1-turn");
    const [turn] = await service.waitForRequests("/ai/assistant");
    assert.deepEqual(turn.json.messages, [{ role: "user", content: "What do I owe Acme?" }]);
    assert.match(turn.json.note, /Acme wants a quote/);
    let stored = null;
    for (let i = 0; i < 50 && !(stored && stored.length === 2); i++) {
      stored = threadFile(home, noteA);
      await page.sleep(100);
    }
    assert.deepEqual(
      stored.map((m) => m.role),
      ["user", "assistant"],
    );

    // Note B has a conversation of its own; A's stays on disk and comes back.
    await page.click(".speak-cta");
    await page.exec("[...document.querySelectorAll('.note-list .note-item')].find(e => e.innerText.includes('Bravo call')).click()");
    await page.waitFor("note B", "return document.querySelector('.notebook')?.innerText.includes('Bravo call')");
    await page.click(".speak-cta");
    await page.waitFor("B's empty conversation", "return !!document.querySelector('.asst-empty')");
    await page.click(".speak-cta");
    await page.exec("[...document.querySelectorAll('.note-list .note-item')].find(e => e.innerText.includes('Alpha call')).click()");
    await page.waitFor("note A", "return document.querySelector('.notebook')?.innerText.includes('Acme wants a quote')");
    await page.click(".speak-cta");
    await page.waitFor("A's conversation", "return document.querySelectorAll('.asst-msg').length === 2");
    assert.equal(threadFile(home, noteA).length, 2);

    await page.clickText(".asst-distil", "Commit to transcript");
    await waitForCommitted(page, "Me: What do I owe Acme?\n\nAssistant: Send Acme the quote by Friday.");
    assert.equal(await page.exec("return document.querySelector('.asst') === null"), true, "the panel closed");
    await page.screenshot("assistant-2-committed");
  });
});

test("time panel journey: hours by hand, the live timer", async () => {
  await withService("time", async ({ page, service }) => {
    await service.script({
      call: "/time/projects",
      json: { projects: [{ id: "p-web", title: "Website rebuild" }, { id: "p-sup", title: "Support" }] },
      times: 0,
    });
    await page.clickText(".topbar .hotkey-chip", "Sign in");
    await signIn(page, "erin@example.com");
    await page.clickText(".topbar .time-chip", "Time");
    await page.waitFor("the time panel", "return !!document.querySelector('.time-panel select')");
    await page.exec(
      "const s = document.querySelector('.time-panel select'); const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set; set.call(s, 'p-sup'); s.dispatchEvent(new Event('change', { bubbles: true }));",
    );
    await page.type(".time-hours", "1.5");
    // A double click logs once.
    await page.exec("const b = [...document.querySelectorAll('.time-panel button')].find(b => b.innerText === 'Log'); b.click(); b.click();");
    // The field empties once the service has taken the log.
    await page.waitFor("the hours field emptied", "return document.querySelector('.time-hours')?.value === ''");
    assert.equal(await page.status(), "Logged 1.5h to your timesheet.");
    await page.sleep(300); // room for a second log, which must not come
    const logs = await service.requests("/time/log");
    assert.equal(logs.length, 1, "a double click logs once");
    assert.deepEqual(logs[0].json, { projectId: "p-sup", entryDate: localDate(), durationMinutes: 90, description: "", orgId: "org-1" });

    await service.script({ call: "/time/timer/start", json: { entry: { id: "te-7", running: true } } });
    await page.clickText(".time-panel button", "Start timer");
    await page.waitFor("the running timer", "return document.querySelector('.time-chip')?.innerText === '● Timer running'");
    assert.equal(await page.text(".time-running-note"), "● Running — syncs with your Lumenfold timesheet.");
    await page.screenshot("time-1-running");
    await service.script({ call: "/time/timer/stop", json: { entry: { id: "te-7", durationMinutes: 25 } } });
    await page.clickText(".time-panel button", "Stop & log");
    await page.waitFor("the timer stopped", "return document.querySelector('.time-chip')?.innerText === 'Time'");
    assert.equal(await page.status(), "Timer stopped — logged 25 min.");
    assert.equal((await service.requests("/time/timer/stop")).length, 1);
    const [start] = await service.requests("/time/timer/start");
    assert.deepEqual(start.json, { projectId: "p-sup", entryDate: localDate(), description: "", orgId: "org-1" });
    await page.screenshot("time-2-stopped");
  });
});

const MEETING_DETAIL = (attendance, motions = []) => ({
  meeting: { title: "March committee", kind: "committee", scheduledAt: "2026-03-05T18:00:00Z", quorumRequired: 2 },
  agenda: [
    { id: "ag-1", title: "Apologies", status: "discussed" },
    { id: "ag-2", title: "Treasurer's report", status: "pending" },
  ],
  roster: [
    { contactId: "c-1", name: "Priya" },
    { contactId: "c-2", name: "Tom" },
  ],
  attendance,
  quorumPresent: attendance.filter((a) => a.status === "present").length,
  motions,
});

test("meeting journey: choose a meeting, mark attendance, confirm a detected motion", async () => {
  await withService(
    "meeting",
    async ({ page, service }) => {
      await service.script({
        call: "/governance/meetings",
        json: {
          governanceEnabled: true,
          meetings: [{ id: "m-1", title: "March committee", kind: "committee", scheduledAt: "2026-03-05T18:00:00Z", siteName: "Hall" }],
        },
        times: 0,
      });
      await service.script({ call: "/governance/meeting", json: MEETING_DETAIL([]) });
      await service.script({ call: "/governance/meeting", json: MEETING_DETAIL([{ contactId: "c-1", status: "present" }]), times: 0 });
      await service.script({
        call: "/ai/assistant",
        json: {
          reply:
            "Noted. Priya moved that the treasurer's report be accepted, Tom seconded, and all those in favour said aye — carried unanimously.",
        },
      });
      await service.script({
        call: "/governance/detect",
        json: {
          motions: [
            {
              motionText: "That the treasurer's report be accepted.",
              movedBy: "Priya",
              secondedBy: "Tom",
              outcome: "carried_unanimously",
              votesFor: 2,
              votesAgainst: 0,
              votesAbstain: 0,
              agendaItemTitle: "Treasurer's report",
              confidence: 0.9,
            },
          ],
          coveredAgendaTitles: [],
        },
      });
      await service.script({ call: "/governance/capture", json: { ok: true }, times: 0 });
      await page.clickText(".topbar .hotkey-chip", "Sign in");
      await signIn(page, "gina@example.com");

      // The meeting is recorded; what is said reaches the transcript through the assistant.
      await page.clickText(".capture-controls button", "Start listening");
      await page.waitFor("the recording", "return !!document.querySelector('.capture-controls .btn.stop')");
      await page.clickText(".speak-cta", "Speak Assist");
      await page.type(".asst-input", "Capture the motion on the treasurer's report." + ENTER);
      await page.waitFor("the reply", "return document.querySelectorAll('.asst-msg.assistant .asst-bubble:not(.asst-typing)').length === 1");
      await page.clickText(".asst-distil", "Commit to transcript");
      await waitForCommitted(page, "Me: Capture the motion on the treasurer's report.");

      await page.clickText(".rail-tab", "Meeting");
      await page.waitFor("the meeting list", "return !!document.querySelector('.meeting-pick')");
      await page.click(".meeting-pick");
      await page.waitFor("the roll call", "return document.querySelectorAll('.roll-chip').length === 2");
      assert.equal(await page.text(".quorum-short"), "quorum 0/2");
      await page.clickText(".roll-chip", "Priya");
      await page.waitFor("Priya present", "return document.querySelector('.roll-chip.present')?.innerText === 'Priya ✓'");
      const marks = await service.requests("/governance/capture");
      assert.deepEqual(marks[0].json, { meetingId: "m-1", attendance: [{ contactId: "c-1", status: "present" }], orgId: "org-1" });

      await page.clickText(".meeting-panel button", "Check now");
      await page.waitFor("the motion card", "return !!document.querySelector('.motion-card')");
      const [detect] = await service.requests("/governance/detect");
      assert.match(detect.json.transcript, /treasurer's report be accepted/);
      assert.match(await page.text(".motion-card"), /Moved: Priya · Seconded: Tom · carried unanimously/);
      await page.screenshot("meeting-1-card");
      await page.clickText(".motion-card button", "That's right — record it");
      await page.waitFor("the motion recorded", "return document.querySelector('.meeting-status')?.innerText.startsWith('Motion recorded')");
      const writes = await service.requests("/governance/capture");
      const motion = writes.find((w) => w.json.motions);
      assert.deepEqual(motion.json.motions, [
        {
          motionText: "That the treasurer's report be accepted.",
          outcome: "carried_unanimously",
          votesFor: 2,
          votesAgainst: 0,
          votesAbstain: 0,
          agendaItemId: "ag-2",
          confidence: 0.9,
        },
      ]);
      assert.equal(await page.exec("return document.querySelector('.motion-card') === null"), true);
      await page.screenshot("meeting-2-recorded");
      await page.click(".capture-controls .btn.stop");
    },
    { QUILLARY_AUDIO: "fake", TZ: "Australia/Brisbane" },
  );
});

test("captured time journey: a call of two minutes is offered and logged once", async () => {
  await withService(
    "captured",
    async ({ page, service }) => {
      await service.script({
        call: "/time/projects",
        json: { projects: [{ id: "p-web", title: "Website rebuild" }, { id: "p-sup", title: "Support" }] },
        times: 0,
      });
      await page.clickText(".topbar .hotkey-chip", "Sign in");
      await signIn(page, "finn@example.com");
      await page.waitFor("the Time chip", "return !!document.querySelector('.time-chip')");
      await page.clickText(".capture-controls button", "Start listening");
      await page.waitFor("the recording", "return !!document.querySelector('.capture-controls .btn.stop')");
      // 90 seconds round to the two minutes from which the offer is made.
      await page.sleep(92_000);
      await page.click(".capture-controls .btn.stop");
      await page.waitFor("the offer", "return document.querySelector('.timelog-banner .tlb-minutes')?.innerText === '2 min'", 30000);
      assert.match(await page.text(".timelog-banner"), /You captured 2 min — log it as billable time\?/);
      await page.screenshot("time-3-offer");
      await page.exec("const b = [...document.querySelectorAll('.timelog-banner button')].find(b => b.innerText === 'Log time'); b.click(); b.click();");
      // The banner goes once the service has taken the log. The in-page transcription of the
      // recording fails meanwhile (no model is packaged here), before or after the log: the
      // status keeps the log's word either way, and the recording waits in the Transcript tab.
      await page.waitFor("the banner gone", "return document.querySelector('.timelog-banner') === null", 30000);
      await service.waitForRequests("/time/log");
      await page.waitFor("the kept recording", "return !!document.querySelector('.siderail .kept-recording')", 30000);
      assert.equal(await page.status(), "Logged 2 min to your timesheet.");
      await page.screenshot("time-4-logged");
      await page.sleep(300); // room for a second log, which must not come
      const logs = await service.requests("/time/log");
      assert.equal(logs.length, 1, "a double click logs once");
      assert.deepEqual(logs[0].json, {
        projectId: "p-web",
        entryDate: zoneDate("Australia/Brisbane"),
        durationMinutes: 2,
        description: "Meeting — captured in Quillary",
        orgId: "org-1",
      });
    },
    { QUILLARY_AUDIO: "fake", TZ: "Australia/Brisbane" },
  );
});
