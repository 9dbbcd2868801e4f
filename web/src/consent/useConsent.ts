// The consent state of the page: set once from the time zone, then only by the user. Nothing
// of it is stored, so a restart asks again.
import { useState } from "react";
import { jurisdictionByCode, stateFromTimeZone, type ConsentRule } from "./consentRules";

export function useConsent() {
  const [jurisdiction, setJurisdiction] = useState<ConsentRule>(() => stateFromTimeZone());
  const [consentConfirmed, setConsentConfirmed] = useState(false);
  return {
    jurisdiction,
    consentConfirmed,
    chooseJurisdiction: (code: string) => setJurisdiction(jurisdictionByCode(code)),
    setConsentConfirmed,
  };
}

export type Consent = ReturnType<typeof useConsent>;
