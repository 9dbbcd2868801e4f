#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "capture/capture_state.h"
#include "core/fs.h"
#include "demo/demo_sample.h"
#include "host_session.h"
#include "service/extraction.h"
#include "shell/dispatcher.h"

using namespace quillary;
using quillary::test::HostSession;
using quillary::test::TempDir;

// Two subsystems' tables that share a name would make one command unreachable: joining them ends
// the process at once, so the program cannot start with such a table (nor this test program).
TEST(CommandTableDeathTest, ACommandNamedLikeAnotherEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CaptureState capture;
    CommandTable table = program_commands(capture);
    std::vector<Command> all(table.commands().begin(), table.commands().end());
    all.push_back({"save_note", Mode::Sync, [](const Args&, AppHandle&) -> Result<Json> { return Json(nullptr); }});
    EXPECT_DEATH(CommandTable(std::move(all)), "command save_note is listed twice");
}

TEST(CommandTable, EveryCommandHasABodyAndIsFoundByItsName) {
    CaptureState capture;
    CommandTable table = program_commands(capture);
    EXPECT_FALSE(table.commands().empty());
    for (const auto& c : table.commands()) {
        EXPECT_TRUE(static_cast<bool>(c.body)) << c.name;
        EXPECT_EQ(table.find(c.name), &c) << c.name;
    }
}

TEST(Host, UnknownNamesAreRefusedExactly) {
    TempDir home;
    HostSession host({{"HOME", home.path()}, {"APPDATA", "\x01unset"}});
    // Letter case, blanks around the name and plugin-looking names are not commands.
    for (const char* name : {"List_notes", " list_notes", "list_notes ", "LIST_NOTES", "", "plugin:event|listen"}) {
        auto a = host.call(name);
        EXPECT_FALSE(test::answer_ok(a));
        EXPECT_EQ(test::answer_error(a), std::string("Command ") + name + " not found");
    }
    EXPECT_EQ(host.finish(), 0);
}

TEST(Host, BadLinesGetAnErrorAndTheHostGoesOn) {
    TempDir home;
    HostSession host({{"HOME", home.path()}});
    // The background work started with the host may emit events (the speech resources) first.
    auto next_answer = [&host] {
        auto line = host.next_line(std::chrono::seconds(10));
        while (line && line->contains("event")) line = host.next_line(std::chrono::seconds(10));
        return line;
    };
    host.send_line("{not json");
    auto a = next_answer();
    ASSERT_TRUE(a);
    EXPECT_FALSE((*a)["ok"].get<bool>());
    EXPECT_TRUE((*a)["id"].is_null());
    host.send_line("[1,2]");
    a = next_answer();
    ASSERT_TRUE(a);
    EXPECT_FALSE((*a)["ok"].get<bool>());
    auto b = host.call("No_such");
    EXPECT_EQ(test::answer_error(b), "Command No_such not found");
    EXPECT_EQ(host.finish(), 0);
}

namespace {

// The keys of a JSON text in the order they are written, nested ones included.
std::vector<std::string> written_keys(const std::string& text) {
    std::vector<std::string> keys;
    bool in_string = false;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                current += text[++i];
            } else if (c == '"') {
                in_string = false;
                size_t next = text.find_first_not_of(' ', i + 1);
                if (next != std::string::npos && text[next] == ':') keys.push_back(current);
            } else {
                current += c;
            }
        } else if (c == '"') {
            in_string = true;
            current.clear();
        }
    }
    return keys;
}

}  // namespace

// What the page reads is the text: records answer with their keys in declared order, as the
// stored files have them, not in the byte order of free JSON values.
TEST(Host, RecordsAnswerInDeclaredKeyOrder) {
    TempDir home;
    fs::path in = fs::path(home.path()) / "in.jsonl", out = fs::path(home.path()) / "out.jsonl";
    Json transcript = demo_sample_call()["transcript"];
    std::vector<Json> requests = {
        {{"id", 1}, {"cmd", "create_space"}, {"args", {{"name", "Work"}}}},
        {{"id", 2},
         {"cmd", "save_note"},
         {"args",
          {{"id", "n-1"},
           {"title", "Budget call"},
           {"blocks", R"([{"type":"paragraph","content":[{"type":"text","text":"budget talk"}]}])"}}}},
        {{"id", 3}, {"cmd", "list_notes"}, {"args", Json::object()}},
        {{"id", 4}, {"cmd", "search_notes"}, {"args", {{"query", "budget"}}}},
        {{"id", 5}, {"cmd", "list_spaces"}, {"args", Json::object()}},
        {{"id", 6}, {"cmd", "start_capture"}, {"args", Json::object()}},
        {{"id", 7}, {"cmd", "stop_capture"}, {"args", Json::object()}},
        {{"id", 8}, {"cmd", "enter_demo"}, {"args", Json::object()}},
        {{"id", 9},
         {"cmd", "extract_entities"},
         {"args", {{"scratch", ""}, {"transcript", transcript}, {"notes", ""}}}},
    };
    {
        std::ofstream f(in);
        for (const auto& r : requests) f << r.dump() << "\n";
    }
    std::string command = "env -u APPDATA -u DISPLAY HOME='" + home.path() +
                          "' QUILLARY_AUDIO=fake QUILLARY_HOTKEYS=fake '" + std::string(QUILLARY_HOST_PATH) + "' < '" +
                          in.string() + "' > '" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::map<int, std::string> values;  // the raw text of each answer's value
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) {
        Json parsed = Json::parse(line);
        if (!parsed.contains("id") || !parsed["id"].is_number()) continue;
        ASSERT_TRUE(parsed["ok"].get<bool>()) << line;
        const std::string marker = ",\"value\":";
        size_t at = line.find(marker);
        ASSERT_NE(at, std::string::npos) << line;
        values[parsed["id"].get<int>()] = line.substr(at + marker.size(), line.size() - at - marker.size() - 1);
    }
    using Keys = std::vector<std::string>;
    EXPECT_EQ(written_keys(values[1]), (Keys{"id", "name"}));
    EXPECT_EQ(written_keys(values[3]),
              (Keys{"id", "title", "created", "updated", "space", "entities", "custom_title", "expires"}));
    EXPECT_EQ(written_keys(values[4]), (Keys{"id", "title", "snippet"}));
    EXPECT_EQ(written_keys(values[5]), (Keys{"id", "name"}));
    EXPECT_EQ(written_keys(values[7]), (Keys{"transcript", "wav_base64", "seconds", "sample_count", "mic_active"}));
    // The extraction answer is exactly the record writer's text.
    EXPECT_EQ(values[9], extraction_to_json(extraction_from_value(demo_sample_call()["extraction"]).value()));
    EXPECT_EQ(Json::parse(values[9]),
              extraction_to_value(extraction_from_value(demo_sample_call()["extraction"]).value()));
}
