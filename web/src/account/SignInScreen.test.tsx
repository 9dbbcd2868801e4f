// @vitest-environment jsdom
// The sign-in screen against a fake bridge: the stored address, a pasted code checked once, a
// failed check that empties the boxes, and a cancel after a good code.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type BridgeCall, type FakeBridge } from "../testing/fakeBridge";
import { LAST_EMAIL_KEY } from "./lastEmail";
import { SignInScreen } from "./SignInScreen";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: ReturnType<typeof createRoot>;
let calls: BridgeCall[];
let bridge: FakeBridge;

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge();
  calls = bridge.calls;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const flush = async () => {
  for (let i = 0; i < 5; i++) await act(async () => {});
};
const setInput = async (el: HTMLInputElement, value: string) => {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
};
const paste = async (text: string) => {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  event.clipboardData = { getData: () => text };
  await act(async () => host.querySelector(".otp-box")!.dispatchEvent(event));
};
const button = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;

function render(handlers: Partial<Parameters<typeof SignInScreen>[0]> = {}) {
  const props = { onDone: vi.fn(), onCancel: vi.fn(), onDemo: vi.fn(), ...handlers };
  act(() => root.render(<SignInScreen {...props} />));
  return props;
}

async function toCodeStep(email = "  ann@example.com ") {
  await setInput(host.querySelector(".login-input")!, email);
  await act(async () => button("Continue").click());
  await flush();
}

describe("SignInScreen", () => {
  it("keeps the address only after a code was sent, and offers it next time", async () => {
    bridge.answer("quillary_send_code", () => Promise.reject("request failed: timeout"));
    render();
    await toCodeStep();
    expect(host.querySelector(".login-error")?.textContent).toBe("request failed: timeout");
    expect(localStorage.getItem(LAST_EMAIL_KEY)).toBeNull();
    bridge.answer("quillary_send_code", () => null);
    await act(async () => button("Continue").click());
    await flush();
    expect(localStorage.getItem(LAST_EMAIL_KEY)).toBe("ann@example.com");
    expect(calls.filter((c) => c.cmd === "quillary_send_code").map((c) => c.args)).toEqual([
      { email: "ann@example.com" },
      { email: "ann@example.com" },
    ]);
    act(() => root.unmount());
    root = createRoot(host);
    render();
    expect((host.querySelector(".login-input") as HTMLInputElement).value).toBe("ann@example.com");
  });

  it("checks a pasted code once and finishes with one workspace", async () => {
    const props = render();
    await toCodeStep();
    let release!: (v: unknown) => void;
    bridge.answer("quillary_verify", () => new Promise((r) => (release = r)));
    await paste("code: 12 34 56");
    await paste("123456");
    await act(async () => release({ token: "t", orgs: [{ id: "o", name: "One", role: "owner" }] }));
    await flush();
    expect(calls.filter((c) => c.cmd === "quillary_verify").map((c) => c.args)).toEqual([
      { email: "ann@example.com", code: "123456" },
    ]);
    expect(props.onDone).toHaveBeenCalledTimes(1);
  });

  it("empties the boxes after a wrong code and shows the error", async () => {
    render();
    await toCodeStep();
    bridge.answer("quillary_verify", () => Promise.reject("Invalid or expired code."));
    await paste("999999");
    await flush();
    expect(host.querySelector(".login-error")?.textContent).toBe("Invalid or expired code.");
    expect([...host.querySelectorAll<HTMLInputElement>(".otp-box")].map((b) => b.value).join("")).toBe("");
  });

  it("offers several workspaces; a cancel there only closes the screen", async () => {
    const props = render();
    await toCodeStep();
    bridge.answer("quillary_verify", () => ({
      orgs: [
        { id: "a", name: "Alpha", role: "owner" },
        { id: "b", name: "Beta", role: "member" },
      ],
    }));
    await paste("123456");
    await flush();
    expect([...host.querySelectorAll(".login-org")].map((b) => b.textContent)).toEqual(["Alphaowner", "Betamember"]);
    await act(async () => button("Cancel — back to Quillary").click());
    expect(props.onCancel).toHaveBeenCalledTimes(1);
    expect(props.onDone).not.toHaveBeenCalled();
  });

  it("closes on Escape from any step, unless another handler took the key", async () => {
    const props = render();
    const escape = (taken: boolean) =>
      act(async () => {
        const e = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
        if (taken) e.preventDefault();
        window.dispatchEvent(e);
      });
    await escape(true);
    expect(props.onCancel).not.toHaveBeenCalled();
    await escape(false);
    expect(props.onCancel).toHaveBeenCalledTimes(1);
    await toCodeStep();
    await escape(false);
    expect(props.onCancel).toHaveBeenCalledTimes(2);
    expect(props.onDone).not.toHaveBeenCalled();
  });

  it("saves the open note before the code is checked", async () => {
    const order: string[] = [];
    render({ onBeforeVerify: async () => void order.push("save") });
    await toCodeStep();
    bridge.answer("quillary_verify", () => {
      order.push("verify");
      return { orgs: [] };
    });
    await paste("123456");
    await flush();
    expect(order).toEqual(["save", "verify"]);
  });
});
