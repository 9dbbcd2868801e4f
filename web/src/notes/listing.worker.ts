// Reads the notebook's listings off the page's thread: a listing of tens of thousands of notes is
// megabytes of text, and reading it on the page would hold back every key and frame meanwhile.
import { ListingTeller, type ListingMessage } from "./listingDiff";

const teller = new ListingTeller();

self.onmessage = (event: MessageEvent<ListingMessage>) => {
  const reply = teller.take(event.data);
  if (reply === null) return;
  self.postMessage(reply, reply.ok ? { transfer: [reply.order.buffer] } : {});
};
