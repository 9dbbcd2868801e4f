import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { PHRASE_SLOTS, PHRASE_TICK_MS, phraseAt } from "./loginPhrases";

/** Each tag line stays on one line. Where the band beside the card is narrower than the line at
 *  its size, the line is set smaller until it fits, so it never runs behind the card. */
function fitOnOneLine(el: HTMLElement) {
  el.style.fontSize = "";
  const room = el.clientWidth;
  const needed = el.scrollWidth;
  if (room > 0 && needed > room) {
    const size = parseFloat(getComputedStyle(el).fontSize);
    el.style.fontSize = `${Math.floor(size * (room / needed) * 10) / 10}px`;
  }
}

export function LoginPhrases() {
  const [tick, setTick] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const timer = window.setInterval(() => setTick((t) => t + 1), PHRASE_TICK_MS);
    return () => window.clearInterval(timer);
  }, []);
  useLayoutEffect(() => {
    const fit = () => box.current?.querySelectorAll<HTMLElement>(".lp").forEach(fitOnOneLine);
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, [tick]);
  return (
    <div className="login-phrases" aria-hidden="true" ref={box}>
      {PHRASE_SLOTS.map((slot) => (
        // A new key on every tick makes a new element, so the fade plays again in step.
        <span key={`${slot.className}-${tick}`} className={`lp ${slot.className}`}>
          {phraseAt(tick, slot.offset)}
        </span>
      ))}
    </div>
  );
}
