// Recording consent: the rule of each Australian state and territory, the default taken from
// the computer's time zone, and the one start rule that every recording the page starts obeys.

export interface ConsentRule {
  code: string;
  name: string;
  /** True where every party to the call must agree to the recording. */
  allParty: boolean;
}

/** In the order the location list shows them. */
export const consentRules: readonly ConsentRule[] = [
  { code: "NSW", name: "New South Wales", allParty: true },
  { code: "VIC", name: "Victoria", allParty: false },
  { code: "QLD", name: "Queensland", allParty: false },
  { code: "WA", name: "Western Australia", allParty: true },
  { code: "SA", name: "South Australia", allParty: true },
  { code: "TAS", name: "Tasmania", allParty: true },
  { code: "ACT", name: "Australian Capital Territory", allParty: true },
  { code: "NT", name: "Northern Territory", allParty: true },
];

/** The time zones that choose a jurisdiction. The ACT has none of its own (Canberra keeps
 *  Sydney's zone), so it is only ever chosen by hand. */
export const timeZoneStates: Readonly<Record<string, string>> = {
  "Australia/Sydney": "NSW",
  "Australia/Broken_Hill": "NSW",
  "Australia/Lord_Howe": "NSW",
  "Australia/Melbourne": "VIC",
  "Australia/Brisbane": "QLD",
  "Australia/Lindeman": "QLD",
  "Australia/Perth": "WA",
  "Australia/Adelaide": "SA",
  "Australia/Hobart": "TAS",
  "Australia/Currie": "TAS",
  "Australia/Darwin": "NT",
};

export const headsUpText =
  "Heads up — I use an AI notetaker to take my meeting notes so I can focus on our conversation rather than scribbling. All good with you?";

export const CONSENT_LOCK_HINT = "🔒 confirm consent below to start";

const NSW = consentRules[0];

/** The entry with this code; New South Wales for any other code. */
export function jurisdictionByCode(code: string): ConsentRule {
  return consentRules.find((r) => r.code === code) ?? NSW;
}

function systemTimeZone(): string | undefined {
  return new Intl.DateTimeFormat().resolvedOptions().timeZone;
}

/** The default jurisdiction from the system's time zone; New South Wales when the zone is not
 *  in the table or cannot be read. */
export function stateFromTimeZone(readZone: () => string | undefined = systemTimeZone): ConsentRule {
  let zone: string | undefined;
  try {
    zone = readZone();
  } catch {
    return NSW;
  }
  const code = zone !== undefined && Object.hasOwn(timeZoneStates, zone) ? timeZoneStates[zone] : undefined;
  return code !== undefined ? jurisdictionByCode(code) : NSW;
}

/** The start rule: a recording may start under a one-party rule, or once the user has
 *  confirmed that everyone on the call knows. */
export function canStartRecording(jurisdiction: ConsentRule, consentConfirmed: boolean): boolean {
  return !jurisdiction.allParty || consentConfirmed;
}

/** The status line for a start that the rule refuses (a hotkey press, say), or null when the
 *  start is allowed. The line shows in the status row, which sits above the consent row, so it
 *  points down to the box, as the lock hint in the top bar does. */
export function consentRefusal(jurisdiction: ConsentRule, consentConfirmed: boolean): string | null {
  if (canStartRecording(jurisdiction, consentConfirmed)) return null;
  return `⚠️ ${jurisdiction.name} needs everyone's consent — confirm the consent box below first.`;
}

/** The tooltip of a start button that the rule holds disabled. */
export function consentTooltip(jurisdiction: ConsentRule): string {
  return `${jurisdiction.name} requires everyone's consent — tick consent`;
}
