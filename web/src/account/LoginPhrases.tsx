import { useEffect, useState } from "react";
import { PHRASE_SLOTS, PHRASE_TICK_MS, phraseAt } from "./loginPhrases";

export function LoginPhrases() {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const timer = window.setInterval(() => setTick((t) => t + 1), PHRASE_TICK_MS);
    return () => window.clearInterval(timer);
  }, []);
  return (
    <div className="login-phrases" aria-hidden="true">
      {PHRASE_SLOTS.map((slot) => (
        // A new key on every tick makes a new element, so the fade plays again in step.
        <span key={`${slot.className}-${tick}`} className={`lp ${slot.className}`}>
          {phraseAt(tick, slot.offset)}
        </span>
      ))}
    </div>
  );
}
