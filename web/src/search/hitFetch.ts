// The search worker's side of an answer left to be fetched: the worker fetches its bytes from
// the one-time address the bridge gave, then keeps them as it keeps a text the page handed over.
import { HitKeeper, type HitsRequest, type HitsSlice, type RowsRequest } from "./hitSlices";

export type HitsMessage = HitsRequest | RowsRequest | { search: number; url: string };

/** `unfetched`: the answer could not be fetched (its address was used or had expired), so the
 *  page runs the search again the other way. */
export type FetchedSlice = HitsSlice | { search: number; ok: false; error: string; unfetched: true };

export class HitFetcher {
  private latest = 0;
  private keeper: HitKeeper;
  constructor(
    private post: (slice: FetchedSlice) => void,
    private fetchBytes: (url: string) => Promise<Uint8Array>,
  ) {
    this.keeper = new HitKeeper(post);
  }

  async take(message: HitsMessage) {
    const { search } = message;
    if ("from" in message) return this.keeper.rows(message);
    this.latest = search;
    if ("text" in message) return this.keeper.keep(message);
    // The answer before this one is let go of now, not once this one has come.
    this.keeper.forget(search);
    let bytes: Uint8Array;
    try {
      bytes = await this.fetchBytes(message.url);
    } catch (e) {
      if (search === this.latest) this.post({ search, ok: false, error: String(e), unfetched: true });
      return;
    }
    // A newer search came while this one was fetched: the page has let this one go.
    if (search === this.latest) this.keeper.keep({ search, text: bytes });
  }
}
