#pragma once
// The notebook's first listing, made as the window's program starts, while GTK and the web
// process are still starting, so that the page's first `list_notes` finds its answer ready.
//
// It is only a head start: the answer is given to the first listing asked for, and only when a
// listing then would answer the same. That holds while nothing has been written to the notebook
// since the head start began (every write of the notebook's own calls note_notebook_written),
// the current notes folder is the one it listed and is as it was (same folder, same time), no
// note it listed has come due to expire, and it is not old. Anything else is listed afresh, and
// so is a head start whose listing failed: the error a page sees is always its own listing's.
// The host never starts one.

#include <cstddef>
#include <optional>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

// Starts the listing of the current account's notes folder on a thread of its own. Only the
// first call in a process does anything.
void start_listing_head_start();

// Every write of the notebook (notes, the trash, the local data moved at a sign-in) calls it
// before it changes anything: a head start begun before it no longer answers.
void note_notebook_written();

// For the first listing of the process: the head start's answer, waited for when it is still
// under way, with how many note files it could not read; nothing when there is none, or when it
// no longer holds. Either way it is given up: later calls answer nothing.
struct HeadStartListing {
    Json list;
    size_t unreadable = 0;
};
std::optional<HeadStartListing> take_listing_head_start();

// Tests only: waits for a head start under way to be made.
void wait_for_listing_head_start_for_tests();
// Tests only: waits for a head start under way, then forgets it, so that another can start.
void reset_listing_head_start_for_tests();

}  // namespace quillary
