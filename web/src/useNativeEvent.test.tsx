// @vitest-environment jsdom
// A native event heard while a component is drawn: one subscription for its life, the latest
// render's handler, and nothing heard once it is gone.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "./testing/fakeBridge";
import { useNativeEvent } from "./useNativeEvent";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: FakeBridge;
let root: ReturnType<typeof createRoot>;
let heard: string[];

function Listener(props: { label: string }) {
  useNativeEvent<number>("tick", (e) => void heard.push(`${props.label} ${e.payload}`));
  return null;
}

const sent = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).length;

beforeEach(async () => {
  heard = [];
  bridge = installFakeBridge();
  root = createRoot(document.createElement("div"));
  await act(async () => root.render(<Listener label="first" />));
});
afterEach(() => removeFakeBridge());

describe("useNativeEvent", () => {
  it("hears each event with the latest render's handler, on one subscription", async () => {
    await act(async () => bridge.emit("tick", 1));
    await act(async () => root.render(<Listener label="second" />));
    await act(async () => bridge.emit("tick", 2));
    expect(heard).toEqual(["first 1", "second 2"]);
    expect(sent("plugin:event|listen")).toBe(1);
    await act(async () => root.unmount());
  });

  it("ends the subscription on unmount and hears nothing after", async () => {
    await act(async () => root.unmount());
    await act(async () => bridge.emit("tick", 3));
    expect(heard).toEqual([]);
    expect(sent("plugin:event|unlisten")).toBe(1);
    expect(bridge.callbackCount).toBe(0);
  });
});
