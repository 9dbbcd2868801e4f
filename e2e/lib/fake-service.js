// Runs the fake maker service for one journey and talks to its control endpoints.
import { spawn } from "node:child_process";
import path from "node:path";
import readline from "node:readline";
import { PATIENCE, repoRoot, waitFor } from "./app.js";

export class FakeService {
  constructor(child, port) {
    this.child = child;
    this.port = port;
    this.base = `http://127.0.0.1:${port}`;
  }

  /** Starts the service on a free port; resolves once it accepts connections. */
  static async start() {
    const script = path.join(repoRoot, "e2e", "fake-service", "fake_service.py");
    const child = spawn("python3", [script, "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
    const lines = readline.createInterface({ input: child.stdout });
    const port = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the fake service did not start")), 10000 * PATIENCE);
      child.once("exit", (code) => reject(new Error(`the fake service ended (${code})`)));
      lines.on("line", (line) => {
        const m = line.match(/^PORT (\d+)$/);
        if (m) {
          clearTimeout(timer);
          resolve(Number(m[1]));
        }
      });
    });
    return new FakeService(child, port);
  }

  /** The environment that points the app at this service. */
  get env() {
    return { QUILLARY_API_BASE: this.base };
  }

  async control(method, p, body) {
    const r = await fetch(this.base + p, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    return text ? JSON.parse(text) : null;
  }

  users(map) {
    return this.control("POST", "/__users", map);
  }

  /** Queues answers: {call, json, times, …} as the service's control protocol describes. */
  script(answer) {
    return this.control("POST", "/__script", answer);
  }

  /** The recorded requests of one call ("/templates/use"), oldest first. */
  async requests(call) {
    const all = await this.control("GET", "/__requests");
    return call ? all.filter((r) => r.call === call) : all;
  }

  /** Waits until the service has recorded `count` requests of one call; answers them. A request
   *  is recorded as it arrives, before it is answered. */
  async waitForRequests(call, count = 1, timeoutMs = 30000) {
    return waitFor(`${count} request(s) to ${call}`, async () => {
      const found = await this.requests(call);
      return found.length >= count && found;
    }, timeoutMs);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    this.child.kill("SIGTERM");
    await new Promise((resolve) => {
      const timer = setTimeout(resolve, 3000);
      this.child.once("exit", () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
}
