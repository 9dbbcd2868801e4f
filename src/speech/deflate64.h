#pragma once
// An inflater for Deflate64 ("enhanced deflate", ZIP method 9), which the archive library does
// not read. It is Deflate with a 64 KiB window, length code 285 carrying 16 extra bits, and
// distance codes 30 and 31. The data is streamed: only the window is kept in memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace quillary {

// Fills up to `size` bytes and answers how many; 0 means the input has ended.
using InflateSource = std::function<Result<size_t>(uint8_t* buffer, size_t size)>;
// Takes the next piece of output.
using InflateSink = std::function<Status(std::string_view bytes)>;

// Inflates one complete Deflate64 stream. Fails on corrupt or truncated input, or with the
// source's or the sink's own failure.
Status inflate_deflate64(const InflateSource& source, const InflateSink& sink);

}  // namespace quillary
