// Reads the notebook's listings off the page's thread: a listing of tens of thousands of notes is
// megabytes of text, and reading it on the page would hold back every key and frame meanwhile.
import { ListingTeller, type ListingRequest, type ListingReply } from "./listingDiff";

const teller = new ListingTeller();

self.onmessage = (event: MessageEvent<ListingRequest>) => {
  const reply: ListingReply = teller.tell(event.data);
  self.postMessage(reply, reply.ok ? { transfer: [reply.order.buffer] } : {});
};
