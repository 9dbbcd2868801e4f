/*
 * Vets ids before they become file names, and builds new ones from a prefix and the clock.
 */
#include "core/ids.h"

#include "core/clock.h"

namespace quillary {

Status check_file_id(std::string_view id) {
    if (id.empty()) return fail("Invalid id: the id is empty.");
    if (id.find_first_not_of('.') == std::string_view::npos)
        return fail("Invalid id \"" + std::string(id) + "\": an id cannot be only dots.");
    for (char c : id) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below
        // 0x20.
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20)
            return fail("Invalid id: an id cannot contain a slash, a backslash, a colon or a control character.");
    }
    return {};
}

std::string make_time_id(std::string_view prefix, const IdTaken& taken) {
    // Steps on without waiting: if tmp-1700000000000 is taken, tmp-1700000000001 is tried at once;
    // an empty `taken` accepts the first.
    for (int64_t at = now();; ++at) {
        std::string id = std::string(prefix) + std::to_string(at);
        if (!taken || !taken(id)) return id;
    }
}

}  // namespace quillary
