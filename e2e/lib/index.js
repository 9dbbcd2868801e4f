// The journeys' one harness: every journey imports from here.
//
// A journey runs under a display (the test step starts Xvfb and sets DISPLAY) with node's test
// runner, one journey file at a time. Usage:
//
//   import { withApp, ENTER, clickElement, typeText, key, XWindow } from "../lib/index.js";
//   test("…", () => withApp("my-journey", async ({ app, page, home, service }) => {
//     await page.typeInEditor(`Title${ENTER}body`);   // WebDriver steps: page.* (ui.js)
//     await clickElement(app, ".new-note");            // real pointer and keys: xinput.js
//     const win = await XWindow.of(app); await win.click(".note-title", "Plan");
//     await typeText("Hello"); await key("ctrl+a", "BackSpace");
//     await page.screenshot("my-journey-1");           // into E2E_SHOTS or e2e/artifacts
//   }, { service: true, env: { TZ: "Australia/Perth" } }));
//
// withApp starts build/quillary (QUILLARY_APP overrides it) under its own WebKitWebDriver with a
// fresh HOME and no XDG folders of the caller's, waits for the editor, and ends it all after.
// Pass `home` to keep one across two runs (a restart); `service: true` starts the fake maker
// service (fake-service.js) and points the app at it. For finer control, App.launch({home, env})
// gives one app process; app.invoke(cmd, args) calls a command through the page's bridge and
// answers {ok, value} or {ok: false, error}. HeadlessPulse (pulse.js) is a sound server of the
// journey's own for capture; layoutProblems(app) (layout-check.js) lists text on the page that a
// person could not read whole.
export { App, appBinary, freshHome, removeHome, repoRoot, shotsDir, sleep, waitFor } from "./app.js";
export { FakeService } from "./fake-service.js";
export { layoutProblems } from "./layout-check.js";
export { HeadlessPulse, writeSpeechWav, writeStubSpeechProgram } from "./pulse.js";
export { pasteCode, signIn, withApp, withService } from "./session.js";
export { ENTER, noteFile, storedNotes, ui } from "./ui.js";
export { APP_WINDOW_NAME, appWindow, appWindows, clickElement, closeWindows, focusApp, key, moveTo, screenPoint, typeText, windowGeometry, xdotool, XWindow } from "./xinput.js";
