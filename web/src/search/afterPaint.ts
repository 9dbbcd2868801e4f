/** Runs `next` once the next frame has been painted; answers the function that cancels it. */
export function afterPaint(next: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame =
    typeof requestAnimationFrame === "function" ? requestAnimationFrame : (f: () => void) => setTimeout(f, 16);
  const stopFrame = typeof cancelAnimationFrame === "function" ? cancelAnimationFrame : clearTimeout;
  const id = frame(() => (timer = setTimeout(next, 0)));
  return () => {
    stopFrame(id as never);
    clearTimeout(timer);
  };
}
