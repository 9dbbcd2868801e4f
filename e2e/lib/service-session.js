// One journey's app with its own home and fake service, and the sign-in steps on its page.
import fs from "node:fs";
import { App, freshHome } from "./app.js";
import { FakeService } from "./fake-service.js";
import { ENTER, ui } from "./ui.js";

/** One app with its own home and its own fake service for the length of `fn`. */
export async function withService(name, fn, env = {}) {
  const service = await FakeService.start();
  const home = freshHome(name);
  let app;
  try {
    app = await App.launch({ home, env: { ...service.env, ...env } });
    const page = ui(app);
    await page.waitForEditor();
    try {
      await fn({ app, page, service, home });
    } catch (error) {
      const shot = await page.screenshot(`failed-${name}-${Date.now()}`).catch(() => null);
      throw new Error(`${error.message}\n  screenshot: ${shot}\n--- app ---\n${app.log.join("").slice(-4000)}`);
    }
  } finally {
    if (app) await app.quit();
    await service.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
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

