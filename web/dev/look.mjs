import { session, sleep } from "./wd.mjs";
const b = await session();
try {
  await b.setRect(1320, 800).catch(() => {});
  await b.go(process.argv[2] ?? "http://127.0.0.1:5179/");
  await sleep(2500);
  const ed = await b.find("[contenteditable=true]");
  await b.click(ed);
  await b.type(ed, "# Plan\nFirst line of text");
  await sleep(1200);
  await b.shot("/tmp/look1.png");
  console.log(JSON.stringify(await b.exec("return window.__FAKE_LOG__.map(c => c.cmd).join(' ')")));
  console.log(await b.exec("return document.querySelector('.note-list').innerText"));
} finally {
  await b.quit();
}
