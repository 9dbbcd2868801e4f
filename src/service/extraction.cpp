/*
 * Converts between the Extraction structs and JSON, with one nested record description serving
 * both reading and writing. Incoming values go through read_record first, and the structs are
 * filled from its completed result; outgoing structs become a plain value, which write_record can
 * then turn into text. Field names are repeated in the specs and in both conversions, so a new
 * field has to be added to the struct and to all of these.
 */
#include "service/extraction.h"

namespace quillary {
namespace {

// The order of fields matters: it decides which array element is which field when a record arrives
// by position, and the order of keys in the written text.
const RecordSpec kContactSpec{"ExtractedContact",
                              {{"name", FieldKind::Text},
                               {"role", FieldKind::Text},
                               {"company", FieldKind::Text},
                               {"email", FieldKind::Text},
                               {"phone", FieldKind::Text},
                               {"context", FieldKind::Text}}};
const RecordSpec kTaskSpec{"ExtractedTask",
                           {{"title", FieldKind::Text}, {"owner", FieldKind::Text}, {"due", FieldKind::Text}}};
const RecordSpec kDealSignalSpec{
    "DealSignal", {{"summary", FieldKind::Text}, {"value", FieldKind::Text}, {"stage", FieldKind::Text}}};
// Points at the three specs above instead of copying them, so they must live as long as this one
// does.
const RecordSpec kExtractionSpec{"Extraction",
                                 {{"contacts", FieldKind::RecordList, false, nullptr, &kContactSpec},
                                  {"tasks", FieldKind::RecordList, false, nullptr, &kTaskSpec},
                                  {"deal_signals", FieldKind::RecordList, false, nullptr, &kDealSignalSpec}}};

// Expects the key to be present and to hold text, so use it only on records that read_record has
// returned.
std::string text_of(const Json& record, const char* key) { return record.at(key).get<std::string>(); }

}  // namespace

const RecordSpec& extraction_spec() { return kExtractionSpec; }

Result<Extraction> extraction_from_value(const Json& value) {
    // The record kit checks every kind and fills the defaults; what it returns holds every field
    // of every record, so only picking the members out remains.
    Json read = TRY(read_record(value, kExtractionSpec));
    Extraction out;
    for (const auto& c : read.at("contacts")) {
        // Members are filled by position, so this order must match the struct's declaration. All
        // are strings, and the compiler would not notice two of them swapped.
        out.contacts.push_back({text_of(c, "name"), text_of(c, "role"), text_of(c, "company"), text_of(c, "email"),
                                text_of(c, "phone"), text_of(c, "context")});
    }
    for (const auto& t : read.at("tasks")) {
        out.tasks.push_back({text_of(t, "title"), text_of(t, "owner"), text_of(t, "due")});
    }
    for (const auto& d : read.at("deal_signals")) {
        out.deal_signals.push_back({text_of(d, "summary"), text_of(d, "value"), text_of(d, "stage")});
    }
    return out;
}

Json extraction_to_value(const Extraction& extraction) {
    // Started as an array so that an empty list comes out as [] and not null, which
    // extraction_from_value would refuse.
    Json contacts = Json::array();
    for (const auto& c : extraction.contacts) {
        contacts.push_back({{"name", c.name},
                            {"role", c.role},
                            {"company", c.company},
                            {"email", c.email},
                            {"phone", c.phone},
                            {"context", c.context}});
    }
    Json tasks = Json::array();
    for (const auto& t : extraction.tasks) tasks.push_back({{"title", t.title}, {"owner", t.owner}, {"due", t.due}});
    Json deals = Json::array();
    for (const auto& d : extraction.deal_signals) {
        deals.push_back({{"summary", d.summary}, {"value", d.value}, {"stage", d.stage}});
    }
    return {{"contacts", std::move(contacts)}, {"tasks", std::move(tasks)}, {"deal_signals", std::move(deals)}};
}

// Goes through the plain value because write_record works on JSON; the spec then supplies the key
// order that the value itself does not keep.
std::string extraction_to_json(const Extraction& extraction) {
    return write_record(extraction_to_value(extraction), kExtractionSpec);
}

}  // namespace quillary
