// Reads the notebook's listings off the page's thread: a listing of tens of thousands of notes is
// megabytes of text, and reading it on the page would hold back every key and frame meanwhile.
// A listing left to be fetched is fetched here; messages are answered in the order they came.
import { fetchAnswerBytes } from "../bridge";
import { ListingTeller, type ListingMessage } from "./listingDiff";

const teller = new ListingTeller();
let queue: Promise<void> = Promise.resolve();

self.onmessage = (event: MessageEvent<ListingMessage>) => {
  queue = queue.then(async () => {
    const reply = await teller.takeFetched(event.data, fetchAnswerBytes);
    if (reply === null) return;
    self.postMessage(reply, reply.ok ? { transfer: [reply.order.buffer] } : {});
  });
};
