// Keeps the search answer the page shows off the page's thread (a common word's hits in a large
// notebook are megabytes of text) and hands over the rows the page draws; an answer left to be
// fetched is fetched here.
import { fetchAnswerBytes } from "../bridge";
import { HitFetcher, type FetchedSlice, type HitsMessage } from "./hitFetch";

const fetcher = new HitFetcher((slice: FetchedSlice) => self.postMessage(slice), fetchAnswerBytes);

self.onmessage = (event: MessageEvent<HitsMessage>) => void fetcher.take(event.data);
