// Records the native side answers, as the page reads them.

export interface NoteSummary {
  id: string;
  title: string;
  created: number;
  updated: number;
  space: string | null;
  entities: string[];
  custom_title: boolean;
  expires: number;
}

export interface Space {
  id: string;
  name: string;
}

export interface SearchHit {
  id: string;
  title: string;
  snippet: string;
}

export interface Org {
  id: string;
  name: string;
  role: string;
}

export interface AccountEntry {
  email: string;
  orgId: string;
  active: boolean;
  orgs: Org[];
}

export interface AuthStatus {
  signedIn: boolean;
  demo: boolean;
  hasOrg: boolean;
  email: string;
  orgId: string;
  orgName: string;
  orgs: Org[];
  accounts: AccountEntry[];
}

export interface DownloadProgress {
  phase: string;
  pct?: number;
  message?: string;
}

export interface PendingUpdate {
  version: string;
  body: string;
  /** What the updater needs back to install this update. */
  handle: unknown;
}

export const SIGNED_OUT: AuthStatus = {
  signedIn: false,
  demo: false,
  hasOrg: false,
  email: "",
  orgId: "",
  orgName: "",
  orgs: [],
  accounts: [],
};

/** Online features are open to a signed-in user and in the demo mode. */
export function canUseOnline(status: AuthStatus): boolean {
  return status.signedIn || status.demo;
}

/** Which notebook the page has open: the demo's, the signed-out one, or an account's. */
export function notebookOf(status: AuthStatus): string {
  if (status.demo) return "demo";
  return status.signedIn && status.email !== "" ? status.email : "local";
}
