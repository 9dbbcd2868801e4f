// Reads search answers off the page's thread (a common word's hits in a large notebook are
// megabytes of text) and hands them over in slices; an answer left to be fetched is fetched here.
import { fetchAnswer } from "../bridge";
import { HitFetcher, type FetchedSlice, type HitsMessage } from "./hitFetch";

const fetcher = new HitFetcher((slice: FetchedSlice) => self.postMessage(slice), fetchAnswer);

self.onmessage = (event: MessageEvent<HitsMessage>) => void fetcher.take(event.data);
