// A call through the page on the real app: the recording-consent rule of the time zone, a
// capture under a headless sound server with a stand-in speech program, and the demo's road
// from the sample call to clean notes in the note, the CRM send and a draft quote.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, freshHome, removeHome, HeadlessPulse, key, sleep, waitFor, withApp as withJourneyApp, writeSpeechWav, writeStubSpeechProgram } from "../lib/index.js";

/** The journey's app with the consent row up; `fn(app, home)`. */
const withApp = (name, env, fn) =>
  withJourneyApp(
    name,
    async ({ app, home }) => {
      await waitFor("the consent row", () => app.execute("return !!document.querySelector('.consent-wrap .consent')"), 10000);
      await fn(app, home);
    },
    { env },
  );

const shoot = (app, name) => app.screenshot(name);

const statusText = (app) => app.execute("return document.querySelector('.statusbar .status-text')?.innerText ?? ''");

/** Clicks the first button whose text is `label` (inside `scope`, a CSS selector). */
async function clickButton(app, label, scope = "body") {
  const clicked = await app.execute(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.innerText.trim() === arguments[1] && !b.disabled);
     if (b) b.click();
     return !!b;`,
    scope,
    label,
  );
  assert.ok(clicked, `an enabled button "${label}" in ${scope}`);
}

const waitForText = (app, what, css, pattern, ms = 15000) =>
  waitFor(
    what,
    async () => {
      const text = await app.execute(`return [...document.querySelectorAll(arguments[0])].map(e => e.matches('textarea, input') ? e.value : e.innerText).join('\\n')`, css);
      return pattern.test(text) ? text : null;
    },
    ms,
  );

/** The status row reads `pattern`: for a status that nothing else in the journey replaces, which the
 *  page may set a moment after the state the journey waited for. */
const waitForStatus = (app, what, pattern) => waitForText(app, what, ".statusbar .status-text", pattern);

/** A capture runs: the Stop button is up. */
const waitForRecording = (app) =>
  waitFor("the capture to start", () => app.execute("return !!document.querySelector('.capture-controls .btn.stop')"), 30000);

/** The stop flow (or a retry) has ended: the capture button reads "Start listening" again. */
const waitForIdle = (app, what) =>
  waitFor(what, () => app.execute("return document.querySelector('.capture-controls .btn.primary')?.innerText === 'Start listening'"), 30000);

const startButton = (app) =>
  app.execute(`const b = document.querySelector('.capture-controls .btn.primary');
    return b ? { text: b.innerText, disabled: b.disabled, title: b.title } : null;`);

/** Ticks the consent box, again if a render swallowed the first click, until the row shows
 *  the confirmation. */
async function confirmConsent(app) {
  await waitFor(
    "the confirmed consent row",
    () =>
      app.execute(`const box = document.querySelector('.consent.attn-row .consent-ack input');
        if (box) { box.click(); return false; }
        return /✓ Consent confirmed/.test(document.querySelector('.consent-wrap .consent')?.innerText ?? '');`),
    8000,
    300,
  );
}

/** The global listen hotkey, pressed on the X display: the native side answers "toggle-listen". */
async function pressListenHotkey() {
  await key("--clearmodifiers", "ctrl+alt+l");
}

test("consent in Perth: the attention row holds Start until everyone knows", async (t) => {
  await withApp("consent-perth", { TZ: "Australia/Perth" }, async (app) => {
    const row = await app.execute(`const r = document.querySelector('.consent-wrap .consent');
      return { cls: r.className, text: r.innerText, loc: r.querySelector('.consent-select').value };`);
    assert.equal(row.cls, "consent slim all attn-row");
    assert.equal(row.loc, "WA");
    assert.match(row.text, /All-party consent/);
    assert.match(row.text, /Everyone must agree before you record\./);
    assert.match(row.text, /Everyone here knows I'm using an AI notetaker/);
    assert.deepEqual(await startButton(app), {
      text: "Start listening",
      disabled: true,
      title: "Western Australia requires everyone's consent — tick consent",
    });
    assert.equal(
      await app.execute("return document.querySelector('.capture-controls .consent-lock')?.innerText"),
      "🔒 confirm consent below to start",
    );

    // The listen hotkey is refused with the rule's own words, and no capture starts.
    await pressListenHotkey(app);
    // The refusal is the only word anything can say here, so the status is what to wait for.
    const refusal = await waitForText(app, "the consent refusal", ".statusbar .status-text", /./, 10000).catch(() => null);
    if (refusal === null) {
      t.diagnostic("the listen hotkey did not reach the app: no global hotkeys on this display");
    } else {
      assert.equal(refusal, "⚠️ Western Australia needs everyone's consent — confirm the consent box below first.");
    }
    assert.equal((await startButton(app)).text, "Start listening");
    await shoot(app, "call-5-consent-perth");

    await confirmConsent(app);
    await waitFor("Start enabled", async () => !(await startButton(app)).disabled, 5000);
    const confirmed = await app.execute("return document.querySelector('.consent-wrap .consent').innerText");
    assert.match(confirmed, /✓ Consent confirmed/);
    assert.equal((await startButton(app)).title, "Start listening (Ctrl+Alt+L)");

    // Confirmed, the same hotkey asks for a capture: this journey has no sound server, so the
    // native side's refusal is what comes back, and never the consent's.
    if (refusal !== null) {
      await app.execute("document.querySelector('.status-dismiss')?.click()");
      await pressListenHotkey(app);
      const started = await waitForText(app, "the hotkey's start", ".statusbar .status-text", /^(🎙️ Capturing|❌ )/, 30000);
      assert.doesNotMatch(started, /consent/);
      if (started.startsWith("🎙️")) await clickButton(app, "Stop listening", ".capture-controls");
    }
  });
});

test("consent in Brisbane: the one-party row and Start enabled", async () => {
  await withApp("consent-brisbane", { TZ: "Australia/Brisbane" }, async (app) => {
    const row = await app.execute(`const r = document.querySelector('.consent-wrap .consent');
      return { cls: r.className, text: r.innerText, loc: r.querySelector('.consent-select').value, box: !!r.querySelector('input[type=checkbox]') };`);
    assert.equal(row.cls, "consent slim one");
    assert.equal(row.loc, "QLD");
    assert.match(row.text, /One-party consent/);
    assert.equal(row.box, false);
    assert.equal((await startButton(app)).disabled, false);
    await shoot(app, "call-5-consent-brisbane");
  });
});

test("capture streams live chunks into the transcript and ends with the final status", async () => {
  const pulse = await HeadlessPulse.start();
  const tools = freshHome("speech-stub");
  try {
    const stub = writeStubSpeechProgram(tools);
    const wav = path.join(tools, "voice.wav");
    writeSpeechWav(
      wav,
      "Hi Callum, it's Priya from Mossgate Digital. Is now still a good time? Yes, all good. " +
        "So you filled in the form on our site about a new website for Kestrel Joinery.",
      12,
    );
    const env = {
      ...pulse.env,
      TZ: "Australia/Melbourne",
      QUILLARY_WHISPER_CLI: stub.program,
      QUILLARY_WHISPER_MODEL: stub.model,
      QUILLARY_CHUNK_PERIOD_MS: "1500",
    };
    await withApp("capture", env, async (app) => {
      await clickButton(app, "Start listening", ".capture-controls");
      await waitForRecording(app);
      // The status follows the Stop button: the page asks the speech set-up first.
      await waitForStatus(app, "the capturing status", /^🎙️ Capturing/);
      const playing = pulse.play(wav, "spk");
      await waitForText(app, "the live transcript heading", ".siderail h3", /Live transcript/);
      await waitForText(app, "a live chunk", ".siderail .transcript-edit", /chunk 1 words/, 30000);
      await waitForText(app, "a second chunk", ".siderail .transcript-edit", /chunk 2 words/, 30000);
      const timer = await app.execute("return document.querySelector('.capture-controls .timer')?.innerText ?? ''");
      assert.match(timer, /\d\d:\d\d/);
      assert.equal(await app.execute("return document.querySelector('.transcript-edit').readOnly"), true);
      await shoot(app, "call-6-capture-live");

      await clickButton(app, "Stop listening", ".capture-controls");
      await waitForIdle(app, "the stop's end");
      await waitForStatus(app, "the stop's status", /^✅ .* · native on-device Whisper, streamed live\. Nothing left this machine\.$/);
      const transcript = await app.execute("return document.querySelector('.transcript-edit').value");
      assert.match(transcript, /^chunk 1 words chunk 2 words/);
      assert.equal(await app.execute("return document.querySelector('.siderail h3').innerText"), "Transcript");
      assert.equal(await app.execute("return document.querySelector('.transcript-edit').readOnly"), false);
      await shoot(app, "call-6-capture-stopped");
      await Promise.race([playing, sleep(1)]);
    });
  } finally {
    await pulse.stop();
    fs.rmSync(tools, { recursive: true, force: true });
  }
});

test("capture kept: audio the speech program failed on waits in the transcript tab for a retry", async () => {
  const pulse = await HeadlessPulse.start();
  const tools = freshHome("speech-failing");
  try {
    const stub = writeStubSpeechProgram(tools, { failing: true });
    const wav = path.join(tools, "voice.wav");
    writeSpeechWav(wav, "Callum needs a written quote by Thursday.", 6);
    const env = {
      ...pulse.env,
      TZ: "Australia/Darwin",
      QUILLARY_WHISPER_CLI: stub.program,
      QUILLARY_WHISPER_MODEL: stub.model,
      QUILLARY_CHUNK_PERIOD_MS: "1500",
    };
    await withApp("capture-kept", env, async (app) => {
      // Darwin is all-party: confirm first.
      await confirmConsent(app);
      await waitFor("Start enabled", async () => !(await startButton(app)).disabled, 5000);
      await clickButton(app, "Start listening", ".capture-controls");
      await waitForRecording(app);
      await pulse.play(wav, "spk");
      await clickButton(app, "Stop listening", ".capture-controls");
      // No model files are packaged here: the page keeps the recording and says why.
      await waitForIdle(app, "the fallback's end");
      const kept = await waitForText(app, "the kept recording", ".siderail .kept-recording", /s of audio without a transcript/);
      await waitForStatus(app, "the fallback's status", /^❌ The in-page speech model is not installed/);
      assert.match(kept, /Retry/);
      assert.equal(await app.execute("return document.querySelector('.transcript-edit').value"), "");
      assert.equal((await startButton(app)).text, "Start listening");
      await shoot(app, "call-6-capture-kept");

      // The retry says the same as the stop did: clear the row first so its own word is seen.
      await app.execute("document.querySelector('.status-dismiss')?.click()");
      await waitFor("the status dismissed", async () => (await statusText(app)) === "", 10000);
      await clickButton(app, "Retry", ".siderail .kept-recording");
      await waitForText(app, "the retry's end", ".statusbar .status-text", /^❌ The in-page speech model is not installed/, 30000);
      await waitForIdle(app, "the retry's end");
      assert.equal(await app.execute("return document.querySelectorAll('.siderail .kept-recording').length"), 1);
    });
  } finally {
    await pulse.stop();
    fs.rmSync(tools, { recursive: true, force: true });
  }
});

/** The app's own process: the child that WebKitWebDriver started. */
function appPid(app) {
  const children = fs.readFileSync(`/proc/${app.driver.pid}/task/${app.driver.pid}/children`, "utf8").trim().split(/\s+/);
  const pid = children.map(Number).find((p) => p > 0 && fs.readFileSync(`/proc/${p}/cmdline`, "utf8").includes("quillary"));
  assert.ok(pid, "the app's process under the driver");
  return pid;
}

test("capture recovered: a recording the app was killed in is offered at the next start and retried", async () => {
  const tools = freshHome("speech-recovered");
  const home = freshHome("capture-recovered");
  const spools = path.join(home, "lf-quillary", "accounts", "local", "recordings");
  try {
    // Fake sound and no speech program: the recording is whole, on disk as it goes.
    const first = await App.launch({ home, env: { TZ: "Australia/Melbourne", QUILLARY_AUDIO: "fake" } });
    try {
      await waitFor("the editor", () => first.execute("return !!document.querySelector('.notebook [contenteditable=true]')"), 30000);
      await clickButton(first, "Start listening", ".capture-controls");
      await waitForRecording(first);
      await sleep(5000); // five seconds of recording

      process.kill(appPid(first), "SIGKILL");
    } finally {
      await first.quit();
    }
    assert.equal(fs.readdirSync(spools).length, 1, "the interrupted recording's spool");

    const stub = writeStubSpeechProgram(tools);
    const env = { TZ: "Australia/Melbourne", QUILLARY_AUDIO: "fake", QUILLARY_WHISPER_CLI: stub.program, QUILLARY_WHISPER_MODEL: stub.model };
    const app = await App.launch({ home, env });
    try {
      const kept = await waitForText(app, "the recovered recording", ".siderail .kept-recording", /s of audio without a transcript\. It was interrupted/, 30000);
      await waitForStatus(app, "the recovery's status", /A recording that was interrupted has been kept/);
      const seconds = Number(/([\d.]+)s of audio/.exec(kept)[1]);
      assert.ok(seconds >= 2 && seconds <= 8, `about five seconds recovered, not ${seconds}`);
      assert.match(kept, /Discard/);
      await shoot(app, "call-8-capture-recovered");
      await clickButton(app, "Retry", ".siderail .kept-recording");
      await waitForText(app, "the recovered transcript", ".siderail .transcript-edit", /chunk 1 words/, 30000);
      await waitFor("the recording taken in", () => app.execute("return document.querySelectorAll('.siderail .kept-recording').length === 0"), 30000);
      await waitForStatus(app, "the retry's status", /^✅ The interrupted recording is transcribed/);
      assert.deepEqual(fs.readdirSync(spools), [], "the spool is gone once transcribed");
    } catch (error) {
      const shot = await shoot(app, "failed-capture-recovered").catch(() => null);
      throw new Error(`${error.message}\n  status: ${await statusText(app).catch(() => "")}\n  screenshot: ${shot}\n--- app ---\n${app.log.join("").slice(-3000)}`);
    } finally {
      await app.quit();
    }
  } finally {
    await removeHome(home);
    fs.rmSync(tools, { recursive: true, force: true });
  }
});

test("demo road: fuse the sample call, add it to the note, send the contact, draft a quote", async () => {
  await withApp("demo", { TZ: "Australia/Sydney" }, async (app, home) => {
    // Signed out, "Sign in to send" leads to the sign-in screen and its way into the demo.
    await clickButton(app, "Sign in to send", ".topbar");
    await waitFor("the sign-in screen", () => app.execute("return !!document.querySelector('.login-demo')"), 10000);
    await app.execute("document.querySelector('.login-demo').click()");
    await waitForText(app, "the online buttons", ".topbar button", /Fuse notes/, 20000);
    await waitForText(app, "the sample call in the transcript", ".transcript-edit", /Kestrel Joinery/);

    await clickButton(app, "Fuse notes", ".topbar");
    await waitForText(app, "the clean notes", ".siderail div.out", /Kestrel/, 20000);
    await clickButton(app, "Add to note", ".siderail");
    await waitForText(app, "the added section", ".notebook", /Meeting notes — /);
    const notes = path.join(home, "lf-quillary", "accounts", "demo", "notes");
    await waitFor(
      "the section in the note on disk",
      () => fs.existsSync(notes) && fs.readdirSync(notes).some((f) => fs.readFileSync(path.join(notes, f), "utf8").includes("Meeting notes — ")),
      10000,
    );
    await shoot(app, "call-7-demo-clean-notes");

    await clickButton(app, "→ Send to Lumenfold", ".topbar");
    await waitForText(app, "the extraction", ".siderail .lfpanel", /Found 1 person, 3 to-dos, 1 opportunity\./, 20000);
    await waitForText(app, "the contact", ".siderail .ent-t", /Callum/);
    await clickButton(app, "Confirm & create", ".siderail");
    await waitForText(app, "the demo send", ".siderail .lfconfirm .landed", /^✓ Demo: added 1 contact to the demo client list\. In a real workspace, they land in your Lumenfold contacts\.$/, 15000);
    await shoot(app, "call-7-demo-extract");

    await clickButton(app, "Draft a quote", ".siderail");
    await waitForText(app, "the drafted quote", ".siderail .landed", /✓ Draft quote ready in Lumenfold/, 20000);
    await clickButton(app, "Review it →", ".siderail");
    const quote = await waitForText(app, "the quote preview", ".quote-panel", /Total/);
    assert.match(quote, /\$8,500/);
    assert.match(quote, /\$5,200/);
    assert.match(quote, /\$120\/month/);
    await shoot(app, "call-7-demo-quote");
  });
});
