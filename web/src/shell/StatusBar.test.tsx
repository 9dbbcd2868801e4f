// @vitest-environment jsdom
// The status row holds its place with or without a message, so nothing below it moves.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { StatusBar } from "./StatusBar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function render(statusMessage: string, recording = false) {
  const host = document.createElement("div");
  const root = createRoot(host);
  await act(async () =>
    root.render(
      <StatusBar statusMessage={statusMessage} modelDownload={null} recording={recording} onDismiss={() => {}} />,
    ),
  );
  return host;
}

describe("the status row", () => {
  it.each([
    ["", "statusbar idle", false],
    ["Saved.", "statusbar", true],
  ])("message %j: the row is there (%s), dismiss offered: %s", async (message, className, dismiss) => {
    const host = await render(message);
    expect(host.querySelector(".statusbar")?.className).toBe(className);
    expect(!!host.querySelector(".status-dismiss")).toBe(dismiss);
  });

  it("a click on a message opens it whole and a second closes it", async () => {
    const host = await render("A long message ".repeat(20));
    const text = host.querySelector<HTMLElement>(".status-text")!;
    await act(async () => text.click());
    expect(text.className).toBe("status-text open");
    await act(async () => text.click());
    expect(text.className).toBe("status-text");
  });
});
