// The built-in sample data tells one consistent story; these checks run over the very bytes
// compiled into the program.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/text.h"
#include "demo/demo_data.h"
#include "demo/demo_mode.h"
#include "demo/demo_responder.h"

namespace quillary {
namespace {

// Checks the built-in sample texts against one another: the CRM records, five notes and one sample
// call. The fixture parses the three texts anew for each test through parsed(), which also demands
// valid UTF-8 without a byte order mark and gives null after a failed parse. Small markdown
// helpers split a note into lines, headings and bullets so that prose can be compared with
// records. The tests then follow references by id or name: people to companies, note entities to
// CRM names, and the call's notes and quote to its extraction.
Json parsed(std::string_view text) {
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    auto v = parse_json_strict(text);
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
    return v.ok() ? *v : Json();
}

// Empty lines are kept, but the line feed at the end adds none: "# A\n\nb\n" gives "# A", "" and
// "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Without a line feed, find() gives npos and the whole text is returned.
std::string first_line(const std::string& markdown) { return markdown.substr(0, markdown.find('\n')); }

// Records come out sorted by id, not in list order. A repeated id fails the test and the first
// record is kept; a record without an id throws.
std::map<std::string, Json> by_id(const Json& records) {
    std::map<std::string, Json> out;
    for (const Json& r : records) EXPECT_TRUE(out.emplace(r.at("id").get<std::string>(), r).second) << r;
    return out;
}

// Lines end with a line feed, the title line comes first, blocks are separated by one empty
// line, bullets are "- " items.
void expect_markdown_shape(const std::string& md) {
    // Names the note in each failure below, since several notes pass through here.
    SCOPED_TRACE(first_line(md));
    ASSERT_FALSE(md.empty());
    EXPECT_EQ(md.back(), '\n');
    EXPECT_TRUE(md.starts_with("# "));
    EXPECT_EQ(md.find("\n\n\n"), std::string::npos);
    EXPECT_EQ(md.find('\r'), std::string::npos);
    auto lines = lines_of(md);
    // Has to stop the function, because lines[1] is read next. It returns from this helper only;
    // the calling test goes on.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // For an empty line find_last_not_of() gives npos, and adding 1 wraps to 0, which equals
        // its size. "ab " gives 2 against a size of 3 and fails.
        EXPECT_EQ(l.find_last_not_of(' ') + 1, l.size()) << "trailing blank: " << l;
        if (l.starts_with("#")) {
            // Two heading levels are allowed, so "### x" fails, as does "#x" without the space.
            EXPECT_TRUE(l.starts_with("# ") || l.starts_with("## ")) << l;
            // A heading on the last line has no line after it to look at.
            if (i + 1 < lines.size()) {
                EXPECT_EQ(lines[i + 1], "") << "no empty line after " << l;
            }
        }
        // A line that opens with bold text also fails here, because it starts with "*" but is no
        // "- " item.
        if (l.starts_with("-") || l.starts_with("*")) {
            EXPECT_TRUE(l.starts_with("- ")) << l;
        }
    }
}

// The bullets under "## <name>", in order.
std::vector<std::string> section(const std::string& md, const std::string& name) {
    // Each "## " heading turns collecting on or off, so bullets end with their section. An unknown
    // name gives an empty list, which the callers' counts then report.
    std::vector<std::string> bullets;
    bool in = false;
    for (const std::string& l : lines_of(md)) {
        if (l.starts_with("## "))
            in = l == "## " + name;
        else if (in && l.starts_with("- "))
            bullets.push_back(l);
    }
    return bullets;
}

// Second-level headings without their "## ", in order; the "# " title line does not match and is
// left out.
std::vector<std::string> headings(const std::string& md) {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(md))
        if (l.starts_with("## ")) out.push_back(l.substr(3));
    return out;
}

// Lets numbers with different separators be compared: "12-34" and "1 234" both give "1234".
std::string digits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

struct SampleData : ::testing::Test {
    Json crm = parsed(demo_crm_text());
    Json notes = parsed(demo_notes_text());
    Json call = parsed(demo_sample_call_text());
    // The customer of the sample call; titles, company, deal and quote are all compared with this
    // one spelling.
    std::string client = "Kestrel Joinery";
};

TEST_F(SampleData, CrmRecordsAndReferencesResolve) {
    ASSERT_TRUE(crm.is_object());
    // The members stand in this order in the text itself ("crm.json" is a byte copy of it).
    std::string_view text = demo_crm_text();
    // Finds the first place of the quoted key in the raw text. A missing last key would give npos
    // and still pass the comparison, but the counts of records below would then fail.
    auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
    EXPECT_LT(at("companies"), at("people"));
    EXPECT_LT(at("people"), at("deals"));
    EXPECT_LT(at("deals"), at("projects"));
    EXPECT_EQ(crm.size(), 4u);

    auto companies = by_id(crm["companies"]);
    auto people = by_id(crm["people"]);
    auto deals = by_id(crm["deals"]);
    auto projects = by_id(crm["projects"]);
    EXPECT_EQ(companies.size(), 3u);
    EXPECT_EQ(people.size(), 4u);
    EXPECT_EQ(deals.size(), 2u);
    EXPECT_EQ(projects.size(), 2u);
    // The whole id must match: one of four kind marks, then lower-case letters alone, with no
    // digits or further hyphens. The loops below tie each mark to its own list.
    const std::regex short_id("demo-(co|p|d|pr)-[a-z]+");
    for (auto* table : {&companies, &people, &deals, &projects})
        for (auto& [id, r] : *table) EXPECT_TRUE(std::regex_match(id, short_id)) << id;
    for (auto& [id, c] : companies) EXPECT_TRUE(id.starts_with("demo-co-")) << id;
    for (auto& [id, p] : people) {
        EXPECT_TRUE(id.starts_with("demo-p-")) << id;
        // Must stop the test on an unknown company, since the lookup with [] on the next line
        // would otherwise add an empty entry to the map.
        ASSERT_TRUE(companies.count(p["companyId"].get<std::string>())) << id;
        EXPECT_EQ(p["company"], companies[p["companyId"].get<std::string>()]["name"]) << id;
        EXPECT_FALSE(p["title"].get<std::string>().empty());
    }
    // A multiset ignores the order of the deals but still counts repeats, so two "open" deals
    // would not pass.
    std::multiset<std::string> deal_statuses;
    for (auto& [id, d] : deals) {
        EXPECT_TRUE(id.starts_with("demo-d-")) << id;
        EXPECT_TRUE(d["amountCents"].is_number_integer()) << id;
        EXPECT_TRUE(people.count(d["contactId"].get<std::string>())) << id;
        deal_statuses.insert(d["status"].get<std::string>());
    }
    EXPECT_EQ(deal_statuses, (std::multiset<std::string>{"open", "proposal"}));
    std::multiset<std::string> project_statuses;
    for (auto& [id, p] : projects) {
        EXPECT_TRUE(id.starts_with("demo-pr-")) << id;
        EXPECT_TRUE(companies.count(p["companyId"].get<std::string>())) << id;
        EXPECT_TRUE(people.count(p["contactId"].get<std::string>())) << id;
        // The key must be present and hold null. contains() goes first because [] on a missing key
        // would add it as null and so pass.
        EXPECT_TRUE(p.contains("dealId") && p["dealId"].is_null()) << id;
        project_statuses.insert(p["status"].get<std::string>());
    }
    EXPECT_EQ(project_statuses, (std::multiset<std::string>{"active", "complete"}));
}

TEST_F(SampleData, DemoNotesAreSeedableAndNameCrmRecords) {
    ASSERT_TRUE(notes.is_array());
    ASSERT_EQ(notes.size(), 5u);
    // Company and person names share one set, as a note's entities may be either.
    std::set<std::string> names;
    for (const Json& c : crm["companies"]) names.insert(c["name"].get<std::string>());
    for (const Json& p : crm["people"]) names.insert(p["name"].get<std::string>());

    std::set<std::string> ids;
    int sample_notes = 0;
    // Starting at -1 would let the first note be 0 minutes old. Ages must rise strictly, so no two
    // notes tie when listed by time.
    int64_t previous_age = -1;
    for (const Json& n : notes) {
        std::string id = n.at("id").get<std::string>();
        SCOPED_TRACE(id);
        EXPECT_TRUE(id.starts_with("demo-"));
        EXPECT_TRUE(ids.insert(id).second);
        // Listed newest first once seeded.
        int64_t age = n.at("minutes_ago").get<int64_t>();
        EXPECT_GT(age, previous_age);
        previous_age = age;
        for (const Json& e : n.at("entities")) EXPECT_TRUE(names.count(e.get<std::string>())) << e;
        if (n.contains("sample_call")) {
            EXPECT_EQ(n["sample_call"], true);
            ++sample_notes;
        }
        std::string md = n.at("markdown").get<std::string>();
        expect_markdown_shape(md);
        // A note's markdown must not be recognised as the sample call, not even that of the note
        // marked as belonging to it.
        EXPECT_FALSE(is_sample_call(md));
    }
    // Exactly one note carries the mark, and the next check says it is the first, which the
    // journey tests use as the scratch text for the call.
    EXPECT_EQ(sample_notes, 1);
    EXPECT_EQ(notes[0].value("sample_call", false), true);
    EXPECT_EQ(first_line(notes[0]["markdown"]), "# " + call["title"].get<std::string>());
    EXPECT_EQ(first_line(notes[1]["markdown"]), "# This week");
    // In minutes: 1500 is 25 hours and 14,500 is a little over ten days.
    std::vector<int64_t> ages;
    for (const Json& n : notes) ages.push_back(n["minutes_ago"].get<int64_t>());
    EXPECT_EQ(ages, (std::vector<int64_t>{12, 1500, 2950, 5900, 14500}));

    // Notes 3 to 5: "<client> — <kind>", the client being the note's first entity, a company.
    const char* kinds[] = {"website discovery", "retainer check-in", "launch wrap-up"};
    std::vector<std::vector<std::string>> sections = {
        {"Decisions", "Action items", "Open questions"}, {"Decisions", "Action items"}, {"Decisions", "Action items"}};
    // Runs parallel to the sections: bullet_counts[i][s] belongs to sections[i][s], so the first
    // of these notes has 3 decisions, 4 action items and 2 open questions.
    std::vector<std::vector<std::size_t>> bullet_counts = {{3, 4, 2}, {2, 3}, {2, 2}};
    for (int i = 0; i < 3; ++i) {
        const Json& n = notes[i + 2];
        std::string md = n["markdown"];
        EXPECT_EQ(first_line(md), "# " + n["entities"][0].get<std::string>() + " — " + kinds[i]);
        EXPECT_EQ(headings(md), sections[i]);
        for (std::size_t s = 0; s < sections[i].size(); ++s)
            EXPECT_EQ(section(md, sections[i][s]).size(), bullet_counts[i][s]) << md;
        // An action item opens with its owner in bold, as one capitalised word and a colon: "-
        // **Priya:** ".
        for (const std::string& b : section(md, "Action items"))
            EXPECT_TRUE(std::regex_search(b, std::regex("^- \\*\\*[A-Z][a-z]+:\\*\\* "))) << b;
    }
}

TEST_F(SampleData, SampleCallTellsOneStory) {
    ASSERT_TRUE(call.is_object());
    std::string title = call["title"], transcript = call["transcript"], md = call["notes"];
    EXPECT_EQ(title, client + " — website call");

    // The transcript: one paragraph, opened by the seller, who is the demo's organisation.
    EXPECT_EQ(transcript.find('\n'), std::string::npos);
    // The name has to fall within the first 80 bytes, so that the seller is introduced at the
    // start.
    EXPECT_NE(transcript.substr(0, 80).find(kDemoAgencyName), std::string::npos);
    EXPECT_EQ(std::string(kDemoOrgName), std::string(kDemoAgencyName) + " (demo)");
    EXPECT_GT(normalize_alnum(transcript).size(), 1000u);
    // The transcript must be recognised and the notes made from it must not, so passing the notes
    // in its place does not count as the sample call.
    EXPECT_TRUE(is_sample_call(transcript));
    EXPECT_FALSE(is_sample_call(md));
    EXPECT_NE(std::string(kDemoRefusal).find(client), std::string::npos);

    expect_markdown_shape(md);
    EXPECT_EQ(first_line(md), "# " + title);
    EXPECT_EQ(headings(md), (std::vector<std::string>{"Decisions", "Action items", "Contact"}));
    EXPECT_EQ(section(md, "Decisions").size(), 4u);
    EXPECT_EQ(section(md, "Contact").size(), 1u);

    const Json& ex = call["extraction"];
    ASSERT_EQ(ex.size(), 3u);
    ASSERT_EQ(ex["contacts"].size(), 1u);
    ASSERT_EQ(ex["tasks"].size(), 3u);
    ASSERT_EQ(ex["deal_signals"].size(), 1u);
    // The exact fields of each list. The size check together with the check of each key rules out
    // both missing and extra fields, and what is unknown is an empty string, not null or absent.
    const std::map<std::string, std::vector<std::string>> fields = {
        {"contacts", {"name", "role", "company", "email", "phone", "context"}},
        {"tasks", {"title", "owner", "due"}},
        {"deal_signals", {"summary", "value", "stage"}}};
    for (auto& [list, keys] : fields)
        for (const Json& r : ex[list]) {
            EXPECT_EQ(r.size(), keys.size()) << r;
            for (const std::string& k : keys) EXPECT_TRUE(r.contains(k) && r[k].is_string()) << list << "." << k;
        }
    const Json& contact = ex["contacts"][0];
    std::string owner = contact["name"];
    EXPECT_EQ(contact["role"], "Owner");
    EXPECT_EQ(contact["company"], client);
    EXPECT_EQ(contact["email"], "");
    EXPECT_FALSE(contact["context"].get<std::string>().empty());
    EXPECT_NE(section(md, "Contact")[0].find(owner), std::string::npos);

    // The three action items are the three tasks, each led by its owner.
    auto actions = section(md, "Action items");
    ASSERT_EQ(actions.size(), 3u);
    // One task is left without a due date, so the sample also shows that case.
    int undated = 0;
    // Bullets and tasks are matched by position, so reordering one list means reordering the
    // other.
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& t = ex["tasks"][i];
        EXPECT_TRUE(actions[i].starts_with("- **" + t["owner"].get<std::string>() + ":** ")) << actions[i];
        if (t["due"] == "") ++undated;
    }
    EXPECT_EQ(undated, 1);
    EXPECT_EQ(ex["tasks"][0]["owner"], "Priya");
    EXPECT_NE(transcript.find("Priya"), std::string::npos);
    EXPECT_EQ(ex["deal_signals"][0]["summary"], client + " — new 5-page website with quote form and gallery");

    // One phone number everywhere, from the mobile range set aside for fiction.
    std::smatch m;
    // The transcript writes the number with hyphens and the contact with spaces, so the two are
    // compared by digits alone.
    ASSERT_TRUE(std::regex_search(transcript, m, std::regex("\\d{4}-\\d{3}-\\d{3}")));
    std::string spoken = digits(m.str());
    std::string phone = contact["phone"];
    EXPECT_TRUE(std::regex_match(phone, std::regex("\\d{4} \\d{3} \\d{3}"))) << phone;
    EXPECT_EQ(digits(phone), spoken);
    EXPECT_NE(md.find(phone), std::string::npos);
    EXPECT_TRUE(spoken.starts_with("0491570")) << spoken;
    // Ten digits less the first seven leave three. stoi() reads them as decimal, so leading zeros
    // do no harm: "006" is 6.
    int last = std::stoi(spoken.substr(7));
    EXPECT_TRUE((last >= 6 && last <= 159)) << spoken;

    const Json& q = call["quote"];
    EXPECT_EQ(q["title"], "Website for " + client);
    EXPECT_EQ(q["client"], owner + ", " + client);
    ASSERT_EQ(q["lines"].size(), 4u);
    // The lines must add up to the stated total. The optional 120 a month is kept apart and is not
    // part of the 8500.
    int64_t sum = 0;
    for (const Json& l : q["lines"]) {
        EXPECT_TRUE(l["item"].is_string());
        ASSERT_TRUE(l["amount"].is_number_integer());
        sum += l["amount"].get<int64_t>();
    }
    EXPECT_EQ(sum, q["total"].get<int64_t>());
    EXPECT_EQ(sum, 8500);
    ASSERT_EQ(q["optional"].size(), 1u);
    EXPECT_EQ(q["optional"][0]["amount"], 120);
    EXPECT_EQ(q["optional"][0]["per"], "month");
    EXPECT_TRUE(q["note"].get<std::string>().find("GST") != std::string::npos);
}

}  // namespace
}  // namespace quillary
