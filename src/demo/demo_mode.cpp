#include "demo/demo_mode.h"

#include <cstdio>
#include <system_error>

#include "account/account_store.h"
#include "core/clock.h"
#include "core/fs.h"
#include "core/ids.h"
#include "demo/demo_data.h"
#include "demo/demo_sample.h"
#include "notebook/data_folder.h"
#include "notebook/listing_head_start.h"
#include "notebook/note_store.h"

namespace quillary {
namespace {

constexpr std::size_t kSampleCallPrefix = 160;

void append_alnum(std::string_view text, std::string& out, std::size_t limit) {
    for (char c : text) {
        if (out.size() >= limit) return;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
    }
}

void remove_demo_folder() {
    note_notebook_written();
    std::error_code ec;
    fs::remove_all(demo_dir(), ec);
    if (ec) std::fprintf(stderr, "[demo] could not remove the demo folder: %s\n", system_text(ec).c_str());
}

bool demo_flag_set() { return load_auth().demo; }

bool is_demo_note_id(std::string_view id) { return id.starts_with("demo-") && check_file_id(id).ok(); }

}  // namespace

void normalize_alnum(std::string_view text, std::string& out) { append_alnum(text, out, std::string::npos); }

std::string normalize_alnum(std::string_view text) {
    std::string out;
    normalize_alnum(text, out);
    return out;
}

bool is_sample_call(std::string_view transcript) {
    static const std::string sample = [] {
        std::string s;
        append_alnum(text_member(demo_sample_call(), "transcript"), s, kSampleCallPrefix);
        return s;
    }();
    if (sample.empty()) return false;
    // Only as many characters as are compared are reduced, so a long transcript costs little.
    std::string given;
    append_alnum(transcript, given, sample.size());
    return given == sample;
}

Result<Json> enter_demo() {
    Json sample_call = Json::object();
    for (const char* key : {"title", "transcript"}) sample_call[key] = demo_sample_member(key);
    Json answer{{"notes", demo_notes()}, {"sampleCall", std::move(sample_call)}};

    // Held throughout, so no note or CRM write lands in the old folder while it is replaced.
    auto notebook = lock_notebook();
    note_notebook_written();
    fs::path dir = demo_dir();
    std::error_code ec;
    fs::remove_all(dir, ec);  // a folder that is not there is the usual case
    TRY_STATUS(create_dirs(dir));
    TRY_STATUS(write_file_atomic(dir / "crm.json", demo_crm_text()));
    {
        auto store = lock_account_store();
        AuthState state = load_auth();
        state.demo = true;
        // Without the stored flag every seed_demo_note that follows would fail, so the page
        // must hear of it now rather than show an empty demo.
        TRY_STATUS(try_save_auth(state));
    }
    return answer;
}

Status seed_demo_note(std::string_view id, std::string_view title, std::string_view blocks, uint64_t minutes_ago,
                      const std::vector<std::string>& entities) {
    auto notebook = lock_notebook();
    if (!demo_flag_set() || !is_demo_note_id(id)) return fail(std::string(kNotInDemo));
    // The age is subtracted in unsigned arithmetic and read back as two's complement, which is
    // the signed 64-bit wrap-around without its undefined behaviour.
    uint64_t back = static_cast<uint64_t>(now()) - minutes_ago * uint64_t{60000};
    int64_t time = static_cast<int64_t>(back);
    NoteFile note;
    note.blocks = TRY(parse_note_blocks(blocks));
    note.id = id;
    note.title = title;
    note.created = note.updated = time;
    note.entities = entities;
    return write_note(note_path(notes_dir(), id), note);
}

void leave_demo() {
    auto notebook = lock_notebook();
    {
        auto store = lock_account_store();
        AuthState state = load_auth();
        if (state.demo) {
            state.demo = false;
            save_auth(state);
        }
    }
    remove_demo_folder();
}

}  // namespace quillary
