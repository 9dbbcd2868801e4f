/*
 * Answers service calls locally, by path. demo_respond first waits out the pause that kDemoPaths
 * gives the path; then demo_answer picks the reply from the built-in sample, the demo CRM or a
 * fixed text. The sample's tidied notes, extraction and quote are handed out only when the body
 * carries the sample's own text. Other input to those paths gets a failure, not a value.
 */
#include "demo/demo_responder.h"

#include "core/text.h"
#include "demo/demo_crm.h"
#include "demo/demo_delay.h"
#include "demo/demo_mode.h"
#include "demo/demo_sample.h"

namespace quillary {
namespace {

struct DemoPath {
    std::string_view path;
    // Milliseconds; 0 means an immediate answer, the same as for a path the table lacks.
    unsigned pause_ms;
};

// Every path with demo data; the rest ask the user to sign in, without a pause.
constexpr DemoPath kDemoPaths[] = {
    {"/ai/fuse", 1400},     {"/ai/extract", 1200},      {"/corvel/draft", 1600},     {"/crm/ingest", 700},
    {"/crm/entities", 0},   {"/ai/ask", 500},           {"/ai/assistant", 500},      {"/time/projects", 0},
    {"/templates/list", 0}, {"/time/timer/current", 0}, {"/governance/meetings", 0},
};

bool sample_call_in(const Json& body) { return is_sample_call(text_member(body, "transcript")); }

// Compares the whole text apart from white space at both ends, so notes that were edited in
// between no longer count as the sample.
bool sample_notes_in(const Json& body) {
    std::string given = text_member(body, "notes");
    std::string sample = text_member(demo_sample_call(), "notes");
    return trim_white_space(given) == trim_white_space(sample);
}

// The answer once the pause is over.
Result<Json> demo_answer(std::string_view path, const Json& body) {
    if (path == "/ai/fuse") {
        if (!sample_call_in(body)) return fail(std::string(kDemoRefusal));
        return Json{{"notes", demo_sample_member("notes")}, {"truncated", false}};
    }
    if (path == "/ai/extract") {
        // Either the transcript or the unedited notes identify the sample here, whereas /ai/fuse,
        // which hands out those notes, accepts the transcript alone.
        if (!sample_call_in(body) && !sample_notes_in(body)) return fail(std::string(kDemoRefusal));
        return demo_sample_member("extraction");
    }
    if (path == "/corvel/draft") {
        if (!sample_call_in(body) && !sample_notes_in(body)) return fail(std::string(kDemoRefusal));
        return Json{{"demo", true}, {"quote", demo_sample_member("quote")}, {"reviewUrl", nullptr}};
    }
    if (path == "/crm/ingest") return ingest_demo_contacts(body);
    if (path == "/crm/entities") return load_demo_crm();
    if (path == "/ai/ask") return Json{{"answer", kDemoAskAnswer}, {"truncated", false}};
    if (path == "/ai/assistant") return Json{{"reply", kDemoAssistantReply}};
    if (path == "/time/projects") return Json{{"projects", Json::array()}};
    if (path == "/templates/list") return Json{{"org", Json::array()}, {"community", Json::array()}};
    if (path == "/time/timer/current") return Json{{"entry", nullptr}};
    if (path == "/governance/meetings") return Json{{"governanceEnabled", false}, {"meetings", Json::array()}};
    return fail(std::string(kDemoNeedsAccount));
}

}  // namespace

unsigned demo_pause_ms(std::string_view path) {
    for (const DemoPath& p : kDemoPaths)
        if (p.path == path) return p.pause_ms;
    return 0;
}

Result<Json> demo_respond(std::string_view path, const Json& body) {
    // A pause of 0 skips the timer altogether, while /ai/fuse holds the calling thread for 1400 ms
    // before its answer is built.
    if (unsigned ms = demo_pause_ms(path)) demo_wait(ms);
    return demo_answer(path, body);
}

}  // namespace quillary
