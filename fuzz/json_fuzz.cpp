// libFuzzer target for the strict reader, the writer and the record kit. Whatever the input,
// the reader answers a value or a failure text with a position, and an accepted value written
// out reads back as the same value and the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"

namespace {

using namespace quillary;

// Nested in kProbe as a single record and as a list, and also read by itself as the element of a
// top-level list.
const RecordSpec kOrg{"Org", {{"id", FieldKind::Text}, {"name", FieldKind::Text}}};
const RecordSpec kProbe{"Probe",
                        {{"id", FieldKind::Text, true},
                         {"n", FieldKind::Int64},
                         {"space", FieldKind::OptText},
                         {"tags", FieldKind::TextList},
                         {"flag", FieldKind::Bool},
                         {"any", FieldKind::Any},
                         {"org", FieldKind::Record, false, nullptr, &kOrg},
                         {"orgs", FieldKind::RecordList, false, nullptr, &kOrg}}};

// Aborts instead of using assert, so the check still holds when NDEBUG is defined and libFuzzer
// records the input as a crash.
void check(bool condition) {
    if (!condition) std::abort();
}

bool has_position(const std::string& error) { return error.find(" at line ") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input has no terminating zero, so the view carries its length and zero bytes inside it
    // reach the reader.
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto value = parse_json_strict(text);
    if (value.ok()) {
        std::string written = write_json(*value);
        check(is_valid_utf8(written));
        auto again = parse_json_strict(written);
        check(again.ok());
        check(*again == *value);
        // The text is compared as well as the value, so a difference that value equality lets pass
        // still fails.
        check(write_json(*again) == written);
        auto pretty = parse_json_strict(write_json_pretty(*value));
        // Indented text cannot match the compact form, so it is parsed and written compactly
        // before comparing.
        check(pretty.ok() && write_json(*pretty) == written);
    } else {
        check(has_position(value.error()));
    }

    auto record = read_record(text, kProbe);
    if (record.ok()) {
        std::string written = write_record(*record, kProbe);
        auto again = read_record(std::string_view(written), kProbe);
        check(again.ok() && *again == *record);
        // Agreement is demanded one way only: once both text readers accept, the overload taking a
        // parsed value must accept too.
        if (value.ok()) check(read_record(*value, kProbe).ok());
    } else {
        check(has_position(record.error()));
    }
    if (value.ok()) {
        // A refusal is fine here, since valid JSON such as a bare number need not be a record.
        auto from_value = read_record(*value, kProbe);
        if (from_value.ok()) check(write_record(*from_value, kProbe).size() > 0);
    }

    auto list = read_record_list(text, kOrg);
    if (!list.ok()) check(has_position(list.error()));
    return 0;
}
