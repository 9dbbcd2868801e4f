// Reads search answers off the page's thread (a common word's hits in a large notebook are
// megabytes of text) and hands them over in slices.
import { HitSlicer, type HitsRequest, type HitsSlice } from "./hitSlices";

const slicer = new HitSlicer((slice: HitsSlice) => self.postMessage(slice));

self.onmessage = (event: MessageEvent<HitsRequest>) => slicer.slice(event.data);
