#include <gtest/gtest.h>

#include <set>

#include "host_session.h"
#include "capture/capture_state.h"
#include "shell/dispatcher.h"

using namespace quillary;
using quillary::test::HostSession;
using quillary::test::TempDir;

TEST(CommandTable, NamesAreUniqueAndBodiesPresent) {
    CaptureState capture;
    CommandTable table = program_commands(capture);
    std::set<std::string_view> names;
    for (const auto& c : table.commands()) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_TRUE(static_cast<bool>(c.body)) << c.name;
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
