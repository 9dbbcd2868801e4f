// A small W3C WebDriver client over fetch: the handful of endpoints the journeys use.

export class WebDriverError extends Error {
  constructor(method, path, status, body) {
    const value = body && body.value;
    super(`${method} ${path}: ${status} ${value && value.error ? `${value.error}: ${value.message}` : JSON.stringify(body)}`);
    this.status = status;
    this.body = body;
  }
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverClient {
  constructor(baseUrl) {
    this.baseUrl = baseUrl;
    this.sessionId = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.baseUrl + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let parsed;
    try {
      parsed = text ? JSON.parse(text) : {};
    } catch {
      parsed = { raw: text };
    }
    if (!response.ok) throw new WebDriverError(method, path, response.status, parsed);
    return parsed.value;
  }

  session(path) {
    if (!this.sessionId) throw new Error("no WebDriver session");
    return `/session/${this.sessionId}${path}`;
  }

  async status() {
    return this.request("GET", "/status");
  }

  async newSession(capabilities) {
    const value = await this.request("POST", "/session", { capabilities });
    this.sessionId = value.sessionId;
    return value;
  }

  async deleteSession() {
    if (!this.sessionId) return;
    const path = this.session("");
    this.sessionId = null;
    await this.request("DELETE", path);
  }

  async execute(script, args = []) {
    return this.request("POST", this.session("/execute/sync"), { script, args });
  }

  async executeAsync(script, args = []) {
    return this.request("POST", this.session("/execute/async"), { script, args });
  }

  async setTimeouts(timeouts) {
    return this.request("POST", this.session("/timeouts"), timeouts);
  }

  /** Runs later scripts in the frame of the iframe element `elementId`, or in the top page again
   *  when it is null. */
  async switchToFrame(elementId) {
    return this.request("POST", this.session("/frame"), { id: elementId === null ? null : { [ELEMENT]: elementId } });
  }

  async url() {
    return this.request("GET", this.session("/url"));
  }

  async title() {
    return this.request("GET", this.session("/title"));
  }

  async refresh() {
    return this.request("POST", this.session("/refresh"), {});
  }

  async windowRect() {
    return this.request("GET", this.session("/window/rect"));
  }

  async screenshot() {
    return Buffer.from(await this.request("GET", this.session("/screenshot")), "base64");
  }

  async findElement(css) {
    const value = await this.request("POST", this.session("/element"), { using: "css selector", value: css });
    return value[ELEMENT];
  }

  async findElements(css) {
    const value = await this.request("POST", this.session("/elements"), { using: "css selector", value: css });
    return value.map((v) => v[ELEMENT]);
  }

  async click(elementId) {
    return this.request("POST", this.session(`/element/${elementId}/click`), {});
  }

  async sendKeys(elementId, text) {
    return this.request("POST", this.session(`/element/${elementId}/value`), { text });
  }

  async elementText(elementId) {
    return this.request("GET", this.session(`/element/${elementId}/text`));
  }
}
