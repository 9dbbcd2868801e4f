#include "notebook/note_records.h"

#include <cstdio>

#include "core/fs.h"
#include "core/text.h"
#include "notebook/data_folder.h"

namespace quillary {

const RecordSpec kNoteFileSpec{"NoteFile",
                               {{"id", FieldKind::Text, true},
                                {"title", FieldKind::Text},
                                {"created", FieldKind::Int64},
                                {"updated", FieldKind::Int64},
                                {"blocks", FieldKind::Any, true},
                                {"space", FieldKind::OptText},
                                {"entities", FieldKind::TextList},
                                {"custom_title", FieldKind::Bool},
                                {"expires", FieldKind::Int64}}};

const RecordSpec kSpaceSpec{"Space", {{"id", FieldKind::Text, true}, {"name", FieldKind::Text, true}}};

const RecordSpec kNoteSummarySpec{"NoteSummary",
                                  {{"id", FieldKind::Text},
                                   {"title", FieldKind::Text},
                                   {"created", FieldKind::Int64},
                                   {"updated", FieldKind::Int64},
                                   {"space", FieldKind::OptText},
                                   {"entities", FieldKind::TextList},
                                   {"custom_title", FieldKind::Bool},
                                   {"expires", FieldKind::Int64}}};

const RecordSpec kSearchHitSpec{"SearchHit",
                                {{"id", FieldKind::Text}, {"title", FieldKind::Text}, {"snippet", FieldKind::Text}}};

namespace {

std::string take_text(Json& r, const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? std::move(it->get_ref<std::string&>()) : std::string();
}

int64_t take_int(const Json& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end()) return 0;
    if (it->is_number_integer()) return it->get<int64_t>();
    return 0;
}

std::vector<std::string> take_texts(Json& r, const char* key) {
    std::vector<std::string> out;
    auto it = r.find(key);
    if (it == r.end() || !it->is_array()) return out;
    out.reserve(it->size());
    for (Json& e : *it)
        if (e.is_string()) out.push_back(std::move(e.get_ref<std::string&>()));
    return out;
}

void append_int(std::string& out, int64_t v) { out += std::to_string(v); }

void append_texts(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, list[i]);
    }
    out += ']';
}

void append_opt_text(std::string& out, const std::optional<std::string>& v) {
    if (v)
        append_json_string(out, *v);
    else
        out += "null";
}

Json opt_text_value(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Result<Json> parse_note_blocks(std::string_view text) { return parse_json_strict(text, 1); }

Result<NoteFile> parse_note_file(std::string_view text) {
    Json r = TRY(read_record(text, kNoteFileSpec));
    NoteFile n;
    n.id = take_text(r, "id");
    n.title = take_text(r, "title");
    n.created = take_int(r, "created");
    n.updated = take_int(r, "updated");
    if (auto it = r.find("blocks"); it != r.end()) n.blocks = std::move(*it);
    if (auto it = r.find("space"); it != r.end() && it->is_string()) n.space = std::move(it->get_ref<std::string&>());
    n.entities = take_texts(r, "entities");
    if (auto it = r.find("custom_title"); it != r.end() && it->is_boolean()) n.custom_title = it->get<bool>();
    n.expires = take_int(r, "expires");
    return n;
}

Result<NoteSummary> parse_note_summary(std::string_view text, std::string* plain_text) {
    Json r = plain_text ? TRY(read_record_text(text, kNoteFileSpec, "text", *plain_text))
                        : TRY(read_record(text, kNoteFileSpec, AnyFields::Skip));
    NoteSummary s;
    s.id = take_text(r, "id");
    s.title = take_text(r, "title");
    s.created = take_int(r, "created");
    s.updated = take_int(r, "updated");
    if (auto it = r.find("space"); it != r.end() && it->is_string()) s.space = std::move(it->get_ref<std::string&>());
    s.entities = take_texts(r, "entities");
    if (auto it = r.find("custom_title"); it != r.end() && it->is_boolean()) s.custom_title = it->get<bool>();
    s.expires = take_int(r, "expires");
    return s;
}

std::string note_json(const NoteFile& n) {
    std::string out;
    out.reserve(256);
    out += "{\"id\":";
    append_json_string(out, n.id);
    out += ",\"title\":";
    append_json_string(out, n.title);
    out += ",\"created\":";
    append_int(out, n.created);
    out += ",\"updated\":";
    append_int(out, n.updated);
    out += ",\"blocks\":";
    append_json(out, n.blocks);
    out += ",\"space\":";
    append_opt_text(out, n.space);
    out += ",\"entities\":";
    append_texts(out, n.entities);
    out += ",\"custom_title\":";
    out += n.custom_title ? "true" : "false";
    out += ",\"expires\":";
    append_int(out, n.expires);
    out += '}';
    return out;
}

NoteSummary note_summary(const NoteFile& n) {
    return NoteSummary{n.id, n.title, n.created, n.updated, n.space, n.entities, n.custom_title, n.expires};
}

// Answers are JSON values; the command table names their record, and the dispatcher writes
// them in its declared order.
Json note_summary_value(const NoteSummary& s) {
    return Json{{"id", s.id},
                {"title", s.title},
                {"created", s.created},
                {"updated", s.updated},
                {"space", opt_text_value(s.space)},
                {"entities", s.entities},
                {"custom_title", s.custom_title},
                {"expires", s.expires}};
}

// A search may answer a hit for every note, so its members go straight into the object.
Json search_hit_value(const SearchHit& h) {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.emplace("id", h.id);
    members.emplace("title", h.title);
    members.emplace("snippet", h.snippet);
    return out;
}

Json space_value(const Space& s) { return Json{{"id", s.id}, {"name", s.name}}; }

void note_text(const Json& value, std::string& out) {
    if (value.is_array()) {
        for (const Json& e : value) note_text(e, out);
    } else if (value.is_object()) {
        auto text = value.find("text");
        if (text != value.end() && text->is_string()) {
            out += text->get_ref<const std::string&>();
            out += ' ';
        }
        for (const auto& [key, member] : value.items()) {
            (void)key;
            if (member.is_structured()) note_text(member, out);
        }
    }
}

std::string note_text(const Json& value) {
    std::string out;
    note_text(value, out);
    return out;
}

Result<std::vector<Space>> parse_spaces(std::string_view text) {
    Json list = TRY(read_record_list(text, kSpaceSpec));
    std::vector<Space> spaces;
    if (!list.is_array()) return spaces;
    spaces.reserve(list.size());
    for (Json& r : list) spaces.push_back(Space{take_text(r, "id"), take_text(r, "name")});
    return spaces;
}

std::string spaces_json(const std::vector<Space>& spaces) {
    std::string out = "[";
    for (size_t i = 0; i < spaces.size(); ++i) {
        if (i) out += ',';
        out += "{\"id\":";
        append_json_string(out, spaces[i].id);
        out += ",\"name\":";
        append_json_string(out, spaces[i].name);
        out += '}';
    }
    out += ']';
    return out;
}

std::vector<Space> load_spaces() {
    auto lock = lock_notebook();
    auto text = read_file(account_dir() / "spaces.json");
    if (!text.ok() || !is_valid_utf8(*text)) return {};
    auto spaces = parse_spaces(*text);
    if (!spaces.ok()) return {};
    return std::move(spaces).value();
}

Status try_save_spaces(const std::vector<Space>& spaces) {
    auto lock = lock_notebook();
    return write_file_atomic(account_dir() / "spaces.json", spaces_json(spaces));
}

void save_spaces(const std::vector<Space>& spaces) {
    auto status = try_save_spaces(spaces);
    if (!status.ok()) std::fprintf(stderr, "[notebook] could not save the spaces: %s\n", status.error().c_str());
}

}  // namespace quillary
