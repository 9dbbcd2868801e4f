#pragma once
// Spaces, assistant threads and note search: the commands over the current account folder.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

Result<Json> list_spaces();
Result<Json> create_space(std::string_view name);
Result<Json> delete_space(std::string_view id);
Result<Json> set_note_space(std::string_view id, const std::optional<std::string>& space);
Result<Json> load_thread(std::string_view note_id);
Result<Json> save_thread(std::string_view note_id, const Json& messages);
// The hits of a search as values: {id, title, snippet} for every note that holds the query, in
// listing order.
Result<Json> search_notes(std::string_view query);
// The same hits as the command answers them: their text, each hit written in kSearchHitSpec's
// order on the thread that found it, in one prewritten value.
Result<Json> search_notes_answer(std::string_view query);

}  // namespace quillary
