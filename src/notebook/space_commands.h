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
Result<Json> search_notes(std::string_view query);

}  // namespace quillary
