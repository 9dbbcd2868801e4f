#pragma once
// The demo CRM: "crm.json" in the demo folder, and the merge of contacts sent to it.
// load_demo_crm is declared in demo/demo_mode.h.

#include "core/json.h"

namespace quillary {

// Merges entities.contacts into `crm` (an object with companies and people arrays) and answers
// the names added, in order. A contact without a name is skipped; a company is found by its
// exact name or added with a "demo-co-" id; a person replaces any person with the same id and
// goes to the end of the list.
Json merge_demo_contacts(Json& crm, const Json& entities);

// "/crm/ingest" of the demo: the merge on the stored CRM, written back whole. A failure to
// write is logged and otherwise ignored; the answer still lists the names.
Json ingest_demo_contacts(const Json& body);

}  // namespace quillary
