#pragma once
// What the service finds in a call: the people to follow up, the tasks agreed and the signs of
// a sale. Every field is text; a field that was not given is empty.

#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

struct ExtractedContact {
    std::string name;
    std::string role;
    std::string company;
    std::string email;
    std::string phone;
    std::string context;
};

struct ExtractedTask {
    std::string title;
    std::string owner;
    std::string due;  // in words, never parsed as a date
};

struct DealSignal {
    std::string summary;
    std::string value;  // an amount with its terms, in words
    std::string stage;
};

struct Extraction {
    std::vector<ExtractedContact> contacts;
    std::vector<ExtractedTask> tasks;
    std::vector<DealSignal> deal_signals;
};

// The record kit's description of an Extraction, for reading it as a command argument.
const RecordSpec& extraction_spec();

// Reads an object (by key) or an array (by position) at every level; a wrong kind anywhere,
// null included, fails with the reader's text (e.g. "invalid type: null, expected a sequence").
Result<Extraction> extraction_from_value(const Json& value);

// Compact text with every key present, in declared order: the answer the page receives.
std::string extraction_to_json(const Extraction& extraction);
// The same content as a value, for a request body (whose keys are then written in byte order).
Json extraction_to_value(const Extraction& extraction);

}  // namespace quillary
