// The one stand-in for the native side that the page's tests install in place of the bridge the
// app injects. It records every command, answers each from a table the test fills (null when
// the table has nothing), keeps event subscriptions so a test can emit events, and renders the
// page's hooks and panels inside the app state they read.
import type { ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { QuillaryIpc } from "../bridge";
import { AppStateProvider } from "../shell/appState";

export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** A command's answer: a value or a promise of one; a throw or a rejected promise is the
 *  command's failure. */
export type Answer = (args: Record<string, unknown>) => unknown;

export class FakeBridge implements QuillaryIpc {
  /** Every command in the order sent, event subscriptions ("plugin:event|…") among them. */
  calls: BridgeCall[] = [];
  answers = new Map<string, Answer>();
  /** Answers what the table has no answer for (a model of the native store, say). */
  otherwise: ((cmd: string, args: Record<string, unknown>) => unknown) | null = null;
  /** While set, subscriptions wait for confirmListens(), so a test can choose the order of a
   *  confirmation and a cancellation. */
  holdListens = false;
  private pendingListens: { resolve: (id: number) => void; reject: (error: string) => void }[] = [];
  private callbacks = new Map<number, (message: unknown) => void>();
  private nextCallback = 1;
  private nextEvent = 100;

  /** Sets the answer of one command; returns the bridge for chaining. */
  answer(cmd: string, answer: Answer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  /** The names of the commands sent, without the event subscriptions. */
  commands(): string[] {
    return this.calls.filter((c) => !c.cmd.startsWith("plugin:event|")).map((c) => c.cmd);
  }

  invoke(cmd: string, args: object = {}): Promise<unknown> {
    const a = args as Record<string, unknown>;
    this.calls.push({ cmd, args: a });
    const answer = this.answers.get(cmd);
    if (answer) {
      try {
        return Promise.resolve(answer(a));
      } catch (error) {
        return Promise.reject(error);
      }
    }
    if (this.otherwise && !cmd.startsWith("plugin:event|")) {
      try {
        return Promise.resolve(this.otherwise(cmd, a));
      } catch (error) {
        return Promise.reject(error);
      }
    }
    if (cmd === "plugin:event|listen") {
      if (this.holdListens) return new Promise((resolve, reject) => this.pendingListens.push({ resolve, reject }));
      return Promise.resolve(this.nextEvent++);
    }
    return Promise.resolve(null);
  }

  transformCallback(fn: (message: unknown) => void): number {
    const id = this.nextCallback++;
    this.callbacks.set(id, fn);
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  /** Delivers an event to every callback still registered for it. */
  emit(event: string, payload: unknown): void {
    for (const call of this.calls) {
      if (call.cmd === "plugin:event|listen" && call.args.event === event)
        this.callbacks.get(call.args.handler as number)?.({ event, id: 1, payload });
    }
  }

  /** Confirms the subscriptions held back by holdListens. */
  confirmListens(): void {
    for (const p of this.pendingListens.splice(0)) p.resolve(this.nextEvent++);
  }

  /** Refuses the subscriptions held back by holdListens with the native side's text. */
  refuseListens(error: string): void {
    for (const p of this.pendingListens.splice(0)) p.reject(error);
  }

  /** The number of callbacks still registered. */
  get callbackCount(): number {
    return this.callbacks.size;
  }
}

/** Installs a new fake bridge as the page's bridge and returns it. */
export function installFakeBridge(): FakeBridge {
  const bridge = new FakeBridge();
  (globalThis as { __QUILLARY_IPC__?: unknown }).__QUILLARY_IPC__ = bridge;
  return bridge;
}

/** Takes the page's bridge away, as in a window without the app. */
export function removeFakeBridge(): void {
  delete (globalThis as { __QUILLARY_IPC__?: unknown }).__QUILLARY_IPC__;
}

/** Wraps what a test renders in the app state its hooks and panels read. */
export function inApp(node: ReactNode) {
  return <AppStateProvider>{node}</AppStateProvider>;
}

/** A React root whose every render sits inside the app state (one provider for the root's
 *  life, so a render with new props keeps the state). */
export function createAppRoot(container: Element): Root {
  const root = createRoot(container);
  return {
    render: (node: ReactNode) => root.render(inApp(node)),
    unmount: () => root.unmount(),
  };
}
