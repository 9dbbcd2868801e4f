#include "demo/demo_mode.h"

namespace quillary {

// First cut so that the sign-in code links; the demo folder and flag follow.
Result<Json> enter_demo() { return fail(std::string(kNotInDemo)); }

Status seed_demo_note(std::string_view, std::string_view, std::string_view, uint64_t,
                      const std::vector<std::string>&) {
    return fail(std::string(kNotInDemo));
}

void leave_demo() {}

Json load_demo_crm() { return Json::object(); }

bool is_sample_call(std::string_view) { return false; }

void normalize_alnum(std::string_view text, std::string& out) {
    for (char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) out += c;
        else if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    }
}

std::string normalize_alnum(std::string_view text) {
    std::string out;
    normalize_alnum(text, out);
    return out;
}

}  // namespace quillary
