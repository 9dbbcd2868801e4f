// One journey's app for the length of a function: a fresh home (or the one given, kept for a
// restart), the fake service when asked, page steps, and on failure a screenshot, the status
// line, the note list and the app's last output in the error. Also the sign-in steps on its page.
import fs from "node:fs";
import { App, freshHome, removeHome } from "./app.js";
import { FakeService } from "./fake-service.js";
import { ENTER, ui } from "./ui.js";

/** Runs `fn({app, page, home, service})` on a launched app whose editor is up.
 *  Options: `home` (kept afterwards; otherwise a fresh one is made and removed), `env` for the
 *  app, `service` (true: a fake service of its own; or a running FakeService to share). */
export async function withApp(name, fn, { home, env = {}, service } = {}) {
  const ownService = service === true ? await FakeService.start() : null;
  const svc = ownService ?? service ?? null;
  const ownHome = !home;
  const dir = home ?? freshHome(name);
  let app;
  try {
    app = await App.launch({ home: dir, env: { ...(svc ? svc.env : {}), ...env } });
    const page = ui(app);
    try {
      await page.waitForEditor();
      return await fn({ app, page, service: svc, home: dir });
    } catch (error) {
      const shot = await page.screenshot(`failed-${name}-${Date.now()}`).catch(() => null);
      const status = await page.status().catch(() => "");
      const list = await page.noteItems().catch(() => null);
      throw new Error(
        `${error.message}\n  status: ${status}\n  list: ${JSON.stringify(list)}\n  screenshot: ${shot}\n--- app ---\n${app.log.join("").slice(-4000)}`,
        { cause: error },
      );
    }
  } finally {
    if (app) await app.quit();
    if (ownService) await ownService.stop();
    if (ownHome) await removeHome(dir);
  }
}

/** One app with its own home and its own fake service for the length of `fn`. */
export function withService(name, fn, env = {}) {
  return withApp(name, fn, { env, service: true });
}

/** Pastes a text into the row of code boxes as a user's paste would arrive. */
export async function pasteCode(page, text) {
  await page.exec(
    `const dt = new DataTransfer(); dt.setData('text/plain', arguments[0]);
     document.querySelector('.otp-box').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));`,
    text,
  );
}

/** From the open sign-in screen: address, code by paste, then the workspace when asked. */
export async function signIn(page, email, workspace) {
  await page.waitFor("the sign-in screen", "return !!document.querySelector('.login-input')");
  await page.exec("const i = document.querySelector('.login-input'); i.select();");
  await page.type(".login-input", email + ENTER);
  await page.waitFor("the code step", "return !!document.querySelector('.otp-row')");
  await pasteCode(page, "Your code: 123 456");
  if (workspace) {
    await page.waitFor("the workspace step", "return document.querySelectorAll('.login-org').length > 1");
    await page.screenshot("accounts-2-workspaces");
    await page.clickText(".login-org span:first-child", workspace);
  }
  await page.waitFor("the notebook again", "return !document.querySelector('.login-screen')");
}
