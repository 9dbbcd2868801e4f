// The countdown of a temporary note as its badge shows it.

const FUSE_MINUTES = 5;

export function badgeMinutes(expires: number, now: number): number {
  return Math.max(1, Math.ceil((expires - now) / 60000));
}

export function badgeFace(expires: number, now: number): { minutes: number; lit: boolean; text: string } {
  const minutes = badgeMinutes(expires, now);
  const lit = minutes <= FUSE_MINUTES;
  return { minutes, lit, text: `${lit ? "💣" : "⏳"} ${minutes}m` };
}
