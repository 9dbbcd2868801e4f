// The search worker's side of an answer left to be fetched: the worker fetches the text from
// the one-time address the bridge gave, then slices it as it slices a text the page handed over.
import { HitSlicer, type HitsRequest, type HitsSlice } from "./hitSlices";

export type HitsMessage = HitsRequest | { search: number; url: string };

/** `unfetched`: the text could not be fetched (its address was used or had expired), so the page
 *  runs the search again the other way. */
export type FetchedSlice = HitsSlice | { search: number; ok: false; error: string; unfetched: true };

export class HitFetcher {
  private latest = 0;
  private slicer: HitSlicer;
  constructor(
    private post: (slice: FetchedSlice) => void,
    private fetchText: (url: string) => Promise<string>,
    later?: (next: () => void) => void,
  ) {
    this.slicer = new HitSlicer(post, later);
  }

  async take(message: HitsMessage) {
    const { search } = message;
    this.latest = search;
    if ("text" in message) return this.slicer.slice(message);
    let text: string;
    try {
      text = await this.fetchText(message.url);
    } catch (e) {
      if (search === this.latest) this.post({ search, ok: false, error: String(e), unfetched: true });
      return;
    }
    // A newer search came while this one was fetched: the page has let this one go.
    if (search === this.latest) this.slicer.slice({ search, text });
  }
}
