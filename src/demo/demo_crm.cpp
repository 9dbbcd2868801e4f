/*
 * Keeps the demo's contacts as one JSON document that is loaded, changed in memory and saved again
 * under the notebook lock. Ids are built from names rather than drawn at random, which is how a
 * contact sent twice is recognised as the same person.
 */
#include "demo/demo_crm.h"

#include <cstdio>

#include "account/account_store.h"
#include "core/fs.h"
#include "core/text.h"
#include "demo/demo_mode.h"
#include "demo/demo_sample.h"
#include "notebook/data_folder.h"

namespace quillary {
namespace {

// The pointer reaches into `object`, so pushing through it changes the CRM itself. A missing key
// and a value that is not an array both give null.
Json* array_member(Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

// Names are compared byte for byte, and the first match gives its id, or null if it has none. An
// empty company gives null and adds nothing.
Json company_id_for(Json& crm, const std::string& company) {
    if (company.empty()) return nullptr;
    Json* companies = array_member(crm, "companies");
    if (companies) {
        for (const Json& c : *companies) {
            if (!c.is_object()) continue;
            auto name = c.find("name");
            if (name != c.end() && name->is_string() && name->get_ref<const std::string&>() == company)
                return c.contains("id") ? c["id"] : Json(nullptr);
        }
    }
    // normalize_alnum appends to the prefix already in `id` and keeps only ASCII letters and
    // digits, lowered: "Acme Corp." becomes "demo-co-acmecorp".
    std::string id = "demo-co-";
    normalize_alnum(company, id);
    if (companies) companies->push_back(Json{{"id", id}, {"name", company}});
    return id;
}

}  // namespace

Json load_demo_crm() {
    auto text = read_file(demo_dir() / "crm.json");
    if (text.ok() && is_valid_utf8(*text)) {
        auto parsed = parse_json_strict(*text);
        // The merge and the CRM browser need an object; any other JSON is no usable CRM.
        if (parsed.ok() && parsed->is_object()) return std::move(parsed).value();
    }
    // Reached when the file cannot be read, is not UTF-8, does not parse or holds no object.
    return demo_builtin_crm();
}

Json merge_demo_contacts(Json& crm, const Json& entities) {
    Json added = Json::array();
    if (!crm.is_object() || !entities.is_object()) return added;
    auto contacts = entities.find("contacts");
    if (contacts == entities.end() || !contacts->is_array()) return added;
    for (const Json& contact : *contacts) {
        std::string name(trim_white_space(text_member(contact, "name")));
        if (name.empty()) continue;
        std::string company(trim_white_space(text_member(contact, "company")));
        Json company_id = company_id_for(crm, company);

        // The company is part of the id, so "Ana Li" at "Acme" is "demo-p-analiacme", and the same
        // name at another company is a separate person.
        std::string person_id = "demo-p-";
        normalize_alnum(name + company, person_id);
        if (Json* people = array_member(crm, "people")) {
            remove_matching(*people, person_id);
            auto role = contact.find("role");
            people->push_back(Json{{"id", person_id},
                                   {"name", name},
                                   {"company", company},
                                   {"companyId", company_id},
                                   {"title", role == contact.end() ? Json(nullptr) : *role}});
        }
        added.push_back(name);
    }
    return added;
}

Json ingest_demo_contacts(const Json& body) {
    const Json* entities = nullptr;
    if (body.is_object()) {
        auto it = body.find("entities");
        if (it != body.end()) entities = &*it;
    }
    Json added;
    {
        // Two sends that overlap would otherwise each merge into the same old file, and the
        // later write would drop the earlier one's contacts.
        auto lock = lock_notebook();
        Json crm = load_demo_crm();
        // A body without entities passes null, which merges nothing and yields an empty list.
        added = merge_demo_contacts(crm, entities ? *entities : Json(nullptr));
        fs::path dir = demo_dir();
        Status written = create_dirs(dir);
        // Runs only if the folder is there, so `written` holds the first failure for the log.
        if (written.ok()) written = write_file_atomic(dir / "crm.json", write_json_pretty(crm));
        if (!written.ok()) std::fprintf(stderr, "[demo] could not write the demo CRM: %s\n", written.error().c_str());
    }
    return Json{{"demo", true}, {"created", {{"contacts", std::move(added)}}}};
}

}  // namespace quillary
