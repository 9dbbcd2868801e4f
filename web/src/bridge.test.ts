import { afterEach, describe, expect, it } from "vitest";
import { errorText, invoke, listenEvent, NO_BRIDGE } from "./bridge";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "./testing/fakeBridge";

// The shared stand-in for the native side, with listen answers held until the test releases
// them, so the order of confirmation and cancellation can be chosen.
function install(): FakeBridge {
  const fake = installFakeBridge();
  fake.holdListens = true;
  return fake;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => removeFakeBridge());

describe("errorText", () => {
  it.each([
    ["Command Foo not found", "Command Foo not found"],
    [new Error("boom"), "boom"],
    [null, "Unknown error"],
    [{ a: 1 }, '{"a":1}'],
  ])("%j gives %j", (input, want) => {
    expect(errorText(input)).toBe(want);
  });
});

describe("invoke", () => {
  it("sends the command with an empty object when it has no arguments", async () => {
    const fake = install();
    await invoke("list_notes");
    expect(fake.calls).toEqual([{ cmd: "list_notes", args: {} }]);
  });

  it("rejects with the native error text", async () => {
    const fake = install();
    fake.answer("nope", () => Promise.reject("Command nope not found"));
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("rejects with a clear text outside the app", async () => {
    await expect(invoke("list_notes")).rejects.toBe(NO_BRIDGE);
  });
});

describe("listenEvent", () => {
  it.each([
    // [when the cancel comes, events the handler sees, unlisten sent]
    ["never", ["a", "b"], false],
    ["after confirmation", ["a"], true],
    ["before confirmation", [], true],
  ])("cancelled %s", async (when, seen, unlistened) => {
    const fake = install();
    const got: unknown[] = [];
    const cancel = await listenEvent<string>("notes-expired", (e) => got.push(e.payload));
    if (when === "before confirmation") cancel();
    fake.confirmListens();
    await flush();
    fake.emit("notes-expired", "a");
    if (when === "after confirmation") cancel();
    fake.emit("notes-expired", "b");
    await flush();

    expect(got).toEqual(seen);
    const unlisten = fake.calls.filter((c) => c.cmd === "plugin:event|unlisten");
    expect(unlisten.length).toBe(unlistened ? 1 : 0);
    if (unlistened) expect(unlisten[0].args).toEqual({ event: "notes-expired", eventId: 100 });
    expect(fake.callbackCount).toBe(unlistened ? 0 : 1);
  });

  it("subscribes for any target with the callback id", async () => {
    const fake = install();
    await listenEvent("temp-note", () => {});
    expect(fake.calls[0]).toEqual({
      cmd: "plugin:event|listen",
      args: { event: "temp-note", target: { kind: "Any" }, handler: 1 },
    });
  });

  it("an event that arrives after cancel but before confirmation is not delivered", async () => {
    const fake = install();
    const got: unknown[] = [];
    const cancel = await listenEvent("x", (e) => got.push(e.payload));
    cancel();
    fake.emit("x", 1);
    fake.confirmListens();
    await flush();
    expect(got).toEqual([]);
  });

  it("a refused subscription is silent and cancelling it is harmless", async () => {
    const fake = install();
    const cancel = await listenEvent("x", () => {});
    fake.refuseListens("Command plugin:event|listen not allowed by ACL");
    await flush();
    expect(fake.callbackCount).toBe(0);
    cancel();
    expect(fake.calls.some((c) => c.cmd === "plugin:event|unlisten")).toBe(false);
  });

  it("cancelling twice sends one unlisten", async () => {
    const fake = install();
    const cancel = await listenEvent("x", () => {});
    fake.confirmListens();
    await flush();
    cancel();
    cancel();
    expect(fake.calls.filter((c) => c.cmd === "plugin:event|unlisten").length).toBe(1);
  });
});
