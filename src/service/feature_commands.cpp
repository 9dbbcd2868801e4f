// One table for every online feature. A row names the command, the service's path, how each
// argument is read, how the body is built from what was read, and what becomes of the reply.
// Most rows send their arguments as they came and answer the reply unchanged; the few that do
// more say so in their builder or answer function.

#include "service/feature_commands.h"

#include <optional>

#include "core/text.h"
#include "notebook/notes_context.h"
#include "service/extraction.h"
#include "service/service_call.h"

namespace quillary {
namespace {

// What one call sends, and what the command knows already before the reply.
struct FeatureRequest {
    Json body;
    NotesContext notes;
    std::optional<Json> answer_now;  // set when no call is needed at all
};

using BodyBuilder = FeatureRequest (*)(Json read);
using AnswerMaker = Result<Json> (*)(Json reply, const FeatureRequest& request);

struct FeatureCommand {
    std::string_view name;
    std::string_view path;
    std::vector<ArgReader> args;  // in reading order
    BodyBuilder body;
    AnswerMaker answer;
    const RecordSpec* answer_record = nullptr;  // the record the answer is written as
};

// The entities are read by the record kit, then written whole, so that the service receives
// every list and field and never a member the records do not have.
Result<Json> whole_extraction(Json read) {
    Extraction extraction = TRY(extraction_from_value(read));
    return extraction_to_value(extraction);
}

// ---- Bodies ---------------------------------------------------------------------------------

FeatureRequest arguments_as_body(Json read) { return {std::move(read), {}, std::nullopt}; }

Json sources_json(const NotesContext& notes) {
    Json sources = Json::array();
    for (const auto& title : notes.sources) sources.push_back(title);
    return sources;
}

FeatureRequest ask_body(Json read) {
    std::string query = read["query"].get<std::string>();
    std::optional<std::string> space;
    if (read["space"].is_string()) space = read["space"].get<std::string>();
    bool everything = read["everything"].is_boolean() && read["everything"].get<bool>();

    FeatureRequest request;
    request.notes = notes_context(query, space, everything);
    if (trim_white_space(request.notes.corpus).empty()) {
        // Nothing to ask about: answered here, signed out and in the demo too.
        request.answer_now = Json{{"answer", std::string(kNothingToAsk)},
                                  {"sources", Json::array()},
                                  {"considered", 0},
                                  {"narrowed", false},
                                  {"truncated", false}};
        return request;
    }
    request.body = {{"question", std::move(query)}, {"corpus", request.notes.corpus}};
    return request;
}

FeatureRequest assistant_body(Json read) {
    FeatureRequest request;
    request.notes = notes_context(assistant_question(read["messages"]), std::nullopt, false);
    std::string corpus = request.notes.narrowed ? narrowing_preface(request.notes.sources.size(),
                                                                    request.notes.considered, request.notes.corpus)
                                                : request.notes.corpus;
    // An empty notebook still makes the call: the assistant can answer without notes.
    request.body = {{"messages", std::move(read["messages"])},
                    {"note", std::move(read["note"])},
                    {"corpus", std::move(corpus)},
                    {"entities", std::move(read["entities"])}};
    return request;
}

// The payload is the body itself; only an object can carry the meeting's id, and the argument's
// id replaces whatever the payload said.
FeatureRequest capture_body(Json read) {
    Json payload = std::move(read["payload"]);
    if (payload.is_object()) payload["meetingId"] = std::move(read["meetingId"]);
    return {std::move(payload), {}, std::nullopt};
}

// ---- Answers --------------------------------------------------------------------------------

Result<Json> as_it_came(Json reply, const FeatureRequest&) { return reply; }

std::string string_member(const Json& reply, const char* key) {
    if (!reply.is_object()) return "";
    auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool true_member(const Json& reply, const char* key) {
    if (!reply.is_object()) return false;
    auto it = reply.find(key);
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

Result<Json> fuse_answer(Json reply, const FeatureRequest&) {
    return Json{{"notes", string_member(reply, "notes")}, {"truncated", true_member(reply, "truncated")}};
}

Result<Json> extraction_answer(Json reply, const FeatureRequest&) {
    auto extraction = extraction_from_value(reply);
    if (!extraction.ok()) return fail(std::string(kBadExtraction) + extraction.error());
    return extraction_to_value(*extraction);
}

Result<Json> ask_answer(Json reply, const FeatureRequest& request) {
    return Json{{"answer", string_member(reply, "answer")},
                {"truncated", true_member(reply, "truncated")},
                {"sources", sources_json(request.notes)},
                {"considered", request.notes.considered},
                {"narrowed", request.notes.narrowed}};
}

Result<Json> assistant_answer(Json reply, const FeatureRequest& request) {
    if (!reply.is_object()) return reply;
    reply["sources"] = sources_json(request.notes);
    reply["considered"] = request.notes.considered;
    reply["narrowed"] = request.notes.narrowed;
    return reply;
}

// ---- The table ------------------------------------------------------------------------------

constexpr ArgKind kText = ArgKind::Text;

const std::vector<FeatureCommand>& feature_table() {
    static const std::vector<FeatureCommand> table = {
        {"fuse_notes", "/ai/fuse", {{"scratch", kText}, {"transcript", kText}}, arguments_as_body, fuse_answer},
        {"extract_entities",
         "/ai/extract",
         {{"scratch", kText}, {"transcript", kText}, {"notes", kText}},
         arguments_as_body,
         extraction_answer,
         &extraction_spec()},
        {"send_to_lf",
         "/crm/ingest",
         {{"entities", ArgKind::Record, &extraction_spec(), whole_extraction}},
         arguments_as_body,
         as_it_came},
        {"draft_quote",
         "/corvel/draft",
         {{"contact", ArgKind::Any}, {"dealSignal", ArgKind::Any}, {"notes", kText}, {"transcript", kText}},
         arguments_as_body,
         as_it_came},
        {"lf_entities", "/crm/entities", {}, arguments_as_body, as_it_came},
        {"ask_notes",
         "/ai/ask",
         {{"query", kText}, {"space", ArgKind::OptText}, {"everything", ArgKind::OptBool}},
         ask_body,
         ask_answer},
        {"assistant_turn",
         "/ai/assistant",
         {{"messages", ArgKind::Any}, {"note", kText}, {"entities", kText}},
         assistant_body,
         assistant_answer},
        {"list_templates", "/templates/list", {}, arguments_as_body, as_it_came},
        {"create_template",
         "/templates/create",
         {{"name", kText},
          {"description", kText},
          {"category", kText},
          {"body", kText},
          {"visibility", kText},
          {"authorName", kText}},
         arguments_as_body,
         as_it_came},
        {"use_template", "/templates/use", {{"id", kText}}, arguments_as_body, as_it_came},
        {"time_projects", "/time/projects", {}, arguments_as_body, as_it_came},
        {"time_log",
         "/time/log",
         {{"projectId", kText}, {"entryDate", kText}, {"durationMinutes", ArgKind::Integer}, {"description", kText}},
         arguments_as_body,
         as_it_came},
        {"timer_start",
         "/time/timer/start",
         {{"projectId", kText}, {"entryDate", kText}, {"description", kText}},
         arguments_as_body,
         as_it_came},
        {"timer_stop", "/time/timer/stop", {}, arguments_as_body, as_it_came},
        {"timer_current", "/time/timer/current", {}, arguments_as_body, as_it_came},
        {"governance_meetings", "/governance/meetings", {}, arguments_as_body, as_it_came},
        {"governance_meeting", "/governance/meeting", {{"meetingId", kText}}, arguments_as_body, as_it_came},
        {"governance_detect",
         "/governance/detect",
         {{"meetingId", kText}, {"transcript", kText}},
         arguments_as_body,
         as_it_came},
        {"governance_capture",
         "/governance/capture",
         {{"meetingId", kText}, {"payload", ArgKind::Any}},
         capture_body,
         as_it_came},
    };
    return table;
}

Result<Json> run_feature(const FeatureCommand& feature, const Args& args) {
    Json read = TRY(read_arguments(args, feature.args));
    FeatureRequest request = feature.body(std::move(read));
    if (request.answer_now) return std::move(*request.answer_now);
    Json reply = TRY(api_call(feature.path, std::move(request.body), Auth::Bearer));
    return feature.answer(std::move(reply), request);
}

}  // namespace

std::string assistant_question(const Json& messages) {
    if (!messages.is_array()) return "";
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!it->is_object()) continue;
        auto role = it->find("role");
        if (role == it->end() || !role->is_string() || role->get<std::string>() != "user") continue;
        // The last user message decides, even when it carries no text.
        auto content = it->find("content");
        return content != it->end() && content->is_string() ? content->get<std::string>() : std::string();
    }
    return "";
}

std::string narrowing_preface(uint64_t included, uint64_t considered, std::string_view corpus) {
    return "(These are " + std::to_string(included) + " of " + std::to_string(considered) +
           " notes, selected as most relevant to the question. You are NOT looking at the whole notebook — "
           "say so if the answer might depend on notes you cannot see.)\n\n" +
           std::string(corpus);
}

std::vector<Command> feature_commands() {
    std::vector<Command> out;
    for (const auto& feature : feature_table()) {
        // Every feature waits on the network, so each runs as a task of the shared pool; for
        // lf_entities, which only starts such a task, that is the same behaviour to the page.
        out.push_back({feature.name, Mode::Async,
                       [&feature](const Args& args, AppHandle&) { return run_feature(feature, args); },
                       feature.answer_record});
    }
    return out;
}

}  // namespace quillary
