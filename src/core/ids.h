#pragma once
// Ids that name files (note ids, the note ids of threads) must be single plain file names.

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillary {

// Refuses an id that is empty, only dots, or holds a slash, a backslash, a colon or a control
// character (U+0000-U+001F), before any file is touched.
Status check_file_id(std::string_view id);

// A prefix and the current time in milliseconds: "tmp-1700000000000". Ids made in the same
// millisecond would be one id, so a time whose id `taken` says exists is passed over for the
// next millisecond that is free: the id keeps its form and never names something that exists.
using IdTaken = std::function<bool(const std::string& id)>;
std::string make_time_id(std::string_view prefix, const IdTaken& taken = {});

}  // namespace quillary
