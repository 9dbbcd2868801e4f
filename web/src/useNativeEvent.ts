// A native event heard for as long as a part of the page is drawn.
import { useEffect, useEffectEvent } from "react";
import { listenEvent, type NativeEvent } from "./bridge";

/** Runs `handler` for each `name` event while the calling component is mounted. The handler is
 *  always the latest render's, so the subscription is made once and ended on unmount. */
export function useNativeEvent<T = unknown>(name: string, handler: (event: NativeEvent<T>) => void): void {
  const onEvent = useEffectEvent(handler);
  useEffect(() => {
    const subscription = listenEvent<T>(name, (e) => onEvent(e));
    return () => void subscription.then((cancel) => cancel());
  }, [name]);
}
