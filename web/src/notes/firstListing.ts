// Imported first by main.tsx, so that it runs before the rest of the page's modules are
// evaluated: the notebook's listing is asked for at once, and the store lists it while React,
// the editor and the page are being set up (listing.ts, askListingEarly).
import { askListingEarly } from "./listing";

askListingEarly();
