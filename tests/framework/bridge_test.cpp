// The bridge between the page and the program: routing, the access decision, plugin commands,
// events, and the one ordered channel of answers and events.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/app_context.h"
#include "framework/app.h"
#include "framework/app_origin.h"
#include "framework/event_listeners.h"
#include "framework/global_shortcut_plugin.h"
#include "framework/opener_plugin.h"
#include "framework/page_scripts.h"
#include "framework/task_pool.h"
#include "framework/updater_plugin.h"

using namespace quillary;

namespace {

// Stands in for the window system and records what the program asks of it. The wake count is
// atomic because answers and events can be posted from other threads. The other two members have
// no lock, so they suit calls made on the test's own thread.
struct FakeBackend : WindowBackend {
    std::atomic<int> wakes{0};
    int shows = 0;
    std::vector<std::string> opened;
    void wake() override { ++wakes; }
    void show_main_window() override { ++shows; }
    void before_exit() override {}
    // Reports success for whatever it is given, so a refusal seen in the opener test must have
    // been decided before the backend was reached.
    Status open_url(const std::string& url) override {
        opened.push_back(url);
        return Status();
    }
};

struct Counter {
    int value = 0;
};

// The origin the helpers use unless a test passes another. The access test builds its counterpart,
// with false as the first member and a foreign address.
CallOrigin page() { return CallOrigin{true, app_url("index.html"), "main", "main"}; }

class BridgeTest : public ::testing::Test {
protected:
    // The builder gathers plugins, the set-up hook and commands, and is then moved into the app,
    // so everything must be registered before the last statement. The order of the plugin calls is
    // the order a later test expects from plugin_names(). Several lambdas capture this fixture and
    // write to its members, so they must not run once it is gone.
    void SetUp() override {
        AppBuilder builder;
        builder.plugin(make_opener_plugin());
        builder.plugin(make_updater_plugin());
        // Notes the accelerator and then emits through the handle it was given, so one dispatch
        // can be checked both here and at a listening page.
        builder.plugin(make_global_shortcut_plugin([this](AppHandle& h, const ShortcutEvent& e) {
            shortcuts.push_back(e.accelerator);
            h.emit("toggle-listen", nullptr);
        }));
        // Registering the hook does not run it. The count stays 0 until a test calls run_setup().
        builder.setup([this](App&) { ++setups; });
        // Answers {"a": …} when the call has an "a", else {}.
        auto echo = [](const Args& args, AppHandle&) -> Result<Json> {
            // The read fails when the key is absent, which tells {} apart from {"a":null}: the
            // first echoes as {}, the second keeps its null.
            auto a = args.any("a");
            return a.ok() ? Json{{"a", *a}} : Json::object();
        };
        // The tests read the answer of a Sync command as soon as the message has been handled. The
        // Async one is answered from the task pool, so its test has to wait for pending tasks
        // before it looks.
        builder.commands(CommandTable({
            {"echo", Mode::Sync, echo},
            {"count", Mode::Sync, [this](const Args&, AppHandle&) -> Result<Json> { return Json(++counter.value); }},
            {"emit_then_answer", Mode::Sync,
             [](const Args&, AppHandle& h) -> Result<Json> {
                 h.emit("tick", Json{{"n", 1}});
                 h.emit("tick", Json{{"n", 2}});
                 return Json("done");
             }},
            {"fails", Mode::Sync, [](const Args&, AppHandle&) -> Result<Json> { return fail("it failed"); }},
            {"throws", Mode::Sync, [](const Args&, AppHandle&) -> Result<Json> { throw std::runtime_error("boom"); }},
            {"later", Mode::Async, [](const Args&, AppHandle&) -> Result<Json> { return Json("late"); }},
        }));
        app = std::make_unique<App>(std::move(builder), build_app_context(EmbeddedResources{}), backend);
    }
    void TearDown() override {
        for (auto& w : workers) w.join();
    }

    // Sends one message and returns its reply id.
    uint64_t send(const std::string& cmd, const Json& args = Json::object(), CallOrigin origin = page()) {
        // The caller picks the id, so an answer can be matched to its message. Each test has a new
        // fixture and counts from 1, which is why the first routing check expects reply 1.
        uint64_t id = next++;
        app->handle_page_message(origin, write_json(Json{{"cmd", cmd}, {"args", args}}), id);
        return id;
    }
    // Everything that went out, as {"reply": id, ...envelope} or {"script": text}.
    std::vector<Json> drain() {
        std::vector<Json> out;
        // Taking the items empties the channel, so a second drain shows just what was sent since
        // the first. The order of the items is kept, and the ordering tests depend on that.
        for (auto& item : app->outbound().take()) {
            if (item.kind == Outbound::Kind::Reply) {
                // An answer is JSON and can be parsed, while an event is script text for the page
                // and is kept as a string. The id is not part of the envelope, so it is added
                // beside ok and value.
                Json j = Json::parse(item.text);
                j["reply"] = item.reply_id;
                out.push_back(j);
            } else {
                out.push_back(Json{{"script", item.text}});
            }
        }
        return out;
    }
    // Drains the whole channel and throws away what is not its own answer, including events
    // already queued. A test that looks at events must therefore drain before calling this again,
    // or use send() and drain() itself.
    Json answer(const std::string& cmd, const Json& args = Json::object(), CallOrigin origin = page()) {
        uint64_t id = send(cmd, args, origin);
        auto out = drain();
        for (const auto& j : out) {
            // The check for the key has to come first: on a const object, operator[] with an
            // absent key is undefined behaviour, and script items have no reply.
            if (j.contains("reply") && j["reply"] == id) return j;
        }
        return Json{{"missing", true}};
    }

    // Declared before the app and so destroyed after it, since the app holds on to this backend
    // for its whole life.
    FakeBackend backend;
    std::unique_ptr<App> app;
    std::vector<std::thread> workers;
    Counter counter;
    std::vector<std::string> shortcuts;
    int setups = 0;
    uint64_t next = 1;
};

}  // namespace

TEST_F(BridgeTest, ProgramCommandsAreRoutedAndAnsweredInAnEnvelope) {
    EXPECT_EQ(answer("echo", Json{{"a", 1}}), (Json{{"ok", true}, {"value", {{"a", 1}}}, {"reply", 1}}));
    EXPECT_EQ(answer("count")["value"], 1);
    EXPECT_EQ(answer("count")["value"], 2);  // the state a command closes over lives on
    EXPECT_EQ(answer("fails")["error"], "it failed");
    // An exception from a command does not escape to the caller of handle_page_message. It becomes
    // an error answer that names the command and carries the exception's text.
    EXPECT_EQ(answer("throws")["error"], "internal error in throws: boom");
    Json missing = answer("No_such");
    EXPECT_EQ(missing["ok"], false);
    EXPECT_EQ(missing["error"], "Command No_such not found");
}

TEST_F(BridgeTest, MalformedMessagesGetAnErrorAnswer) {
    // In turn: no text, text that is not JSON, JSON that is not an object, an object without cmd,
    // and a cmd that is not a string. The id travels outside the message, so even unreadable text
    // can be answered under 7.
    for (const char* message : {"", "not json", "[]", "{\"args\":{}}", "{\"cmd\":5}"}) {
        app->handle_page_message(page(), message, 7);
        auto out = drain();
        ASSERT_EQ(out.size(), 1u) << message;
        EXPECT_EQ(out[0]["ok"], false);
        EXPECT_EQ(out[0]["reply"], 7);
    }
    // Missing args read as an empty object.
    app->handle_page_message(page(), "{\"cmd\":\"echo\"}", 8);
    EXPECT_EQ(drain()[0]["value"], Json::object());
}

TEST_F(BridgeTest, PluginCommandsPassTheAccessDecisionFirst) {
    // The refusal reads the same for global-shortcut, which is registered in SetUp, and for
    // nosuch, which is not. The decision comes before the lookup of the plugin, so the answer does
    // not reveal which plugins exist.
    EXPECT_EQ(answer("plugin:window|set_title", {{"value", "x"}})["error"],
              "Command plugin:window|set_title not allowed by ACL");
    EXPECT_EQ(answer("plugin:global-shortcut|register")["error"],
              "Command plugin:global-shortcut|register not allowed by ACL");
    EXPECT_EQ(answer("plugin:nosuch|x")["error"], "Command plugin:nosuch|x not allowed by ACL");
    // Granted and answered by the updater, which reads the page's arguments first.
    EXPECT_EQ(answer("plugin:updater|download_and_install")["error"],
              "invalid args `onEvent` for command `download_and_install`: command download_and_install missing "
              "required key onEvent");
    // A page that is not the program's own reaches nothing.
    CallOrigin remote{false, "https://example.com/", "main", "main"};
    // The origin counts for the program's own commands too: echo answers the local page and is
    // refused here, before its arguments matter.
    EXPECT_EQ(answer("echo", Json::object(), remote)["error"], "Command echo not allowed by ACL");
    EXPECT_EQ(answer("plugin:event|listen", {{"event", "x"}, {"handler", 1}}, remote)["error"],
              "Command plugin:event|listen not allowed by ACL");
}

TEST_F(BridgeTest, OpenerOpensOnlyAddressesInItsScope) {
    EXPECT_EQ(answer("plugin:opener|open_url", {{"url", "https://example.com/review"}})["value"], nullptr);
    EXPECT_EQ(answer("plugin:opener|open_url", {{"url", "mailto:a@example.com"}})["ok"], true);
    EXPECT_EQ(answer("plugin:opener|open_url", {{"url", "file:///etc/passwd"}})["error"],
              "Not allowed to open url file:///etc/passwd");
    // Empty braces make a null Json here, not an empty object. The answer is still the one for a
    // missing key.
    EXPECT_EQ(answer("plugin:opener|open_url", {})["error"],
              "invalid args `url` for command `open_url`: command open_url missing required key url");
    EXPECT_EQ(answer("plugin:opener|open_url", {{"url", 5}})["ok"], false);
    // Of the five calls, just the two permitted addresses reached the backend, in the order they
    // were asked for.
    EXPECT_EQ(backend.opened, (std::vector<std::string>{"https://example.com/review", "mailto:a@example.com"}));
}

TEST_F(BridgeTest, EventsGoToEveryListenerInOrderUntilUnlistened) {
    // The handler number is the page's own and comes back in the delivery script. The value
    // answered is the listener's id, which unlisten needs later.
    Json first = answer("plugin:event|listen", {{"event", "tick"}, {"target", {{"kind", "Any"}}}, {"handler", 11}});
    Json second = answer("plugin:event|listen", {{"event", "tick"}, {"target", {{"kind", "Any"}}}, {"handler", 12}});
    answer("plugin:event|listen", {{"event", "other"}, {"target", {{"kind", "Any"}}}, {"handler", 13}});
    ASSERT_TRUE(first["value"].is_number_unsigned());
    // Both listen to the same event with the same target, so the id has to tell them apart.
    EXPECT_NE(first["value"], second["value"]);

    app->emit("tick", Json{{"n", 1}});
    auto out = drain();
    // Two scripts for three listeners: handler 13 waits for another event and gets nothing. The
    // order is that of listening, 11 before 12.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["script"], event_delivery_script(11, "tick", first["value"], Json{{"n", 1}}));
    EXPECT_EQ(out[1]["script"], event_delivery_script(12, "tick", second["value"], Json{{"n", 1}}));

    EXPECT_EQ(answer("plugin:event|unlisten", {{"event", "tick"}, {"eventId", first["value"]}})["value"], nullptr);
    app->emit("tick", nullptr);
    out = drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0]["script"].get<std::string>().find("deliver(12,"), std::string::npos);

    // Unlistening twice, or with the wrong event name, changes nothing and does not fail.
    EXPECT_EQ(answer("plugin:event|unlisten", {{"event", "tick"}, {"eventId", first["value"]}})["ok"], true);
    // The id is real but belongs to a listener of tick. Name and id must both match, so handler 12
    // stays and the next emit still yields one script.
    EXPECT_EQ(answer("plugin:event|unlisten", {{"event", "other"}, {"eventId", second["value"]}})["ok"], true);
    app->emit("tick", nullptr);
    EXPECT_EQ(drain().size(), 1u);

    // A new document has no listeners.
    app->page_reset();
    app->emit("tick", nullptr);
    EXPECT_TRUE(drain().empty());
}

TEST_F(BridgeTest, ListenChecksItsArguments) {
    EXPECT_EQ(answer("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}})["error"],
              "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, "
              "`-`, `/`, `:` and `_`.");
    EXPECT_EQ(answer("plugin:event|listen", {{"event", "ok"}})["error"],
              "invalid args `handler` for command `listen`: command listen missing required key handler");
    // A handler number cannot be negative, so the right key with a wrong value is refused as well.
    EXPECT_EQ(answer("plugin:event|listen", {{"event", "ok"}, {"handler", -1}})["ok"], false);
    EXPECT_EQ(answer("plugin:event|unlisten", {{"event", "ok"}})["ok"], false);
    EXPECT_TRUE(valid_event_name("transcript-chunk"));
    EXPECT_TRUE(valid_event_name("a/b:c_d"));
    EXPECT_FALSE(valid_event_name(""));
    // Alphanumeric means ASCII here. The accented letter is refused although it is a letter.
    EXPECT_FALSE(valid_event_name("é"));
}

TEST_F(BridgeTest, EventsEmittedBeforeAnAnswerGoOutBeforeIt) {
    // The target is left out, unlike in the earlier listening test, and the listener still
    // receives the event.
    answer("plugin:event|listen", {{"event", "tick"}, {"handler", 5}});
    uint64_t id = send("emit_then_answer");
    auto out = drain();
    // Two event scripts and then the answer. The command emits 1 and 2 before it returns, and both
    // kinds share one queue, so the page sees the events before its call resolves.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].contains("script"));
    EXPECT_NE(out[0]["script"].get<std::string>().find("\"payload\":{\"n\":1}"), std::string::npos);
    EXPECT_NE(out[1]["script"].get<std::string>().find("\"payload\":{\"n\":2}"), std::string::npos);
    EXPECT_EQ(out[2]["reply"], id);
    EXPECT_EQ(out[2]["value"], "done");
}

TEST_F(BridgeTest, AnswersFromOtherThreadsArePostedWithoutWaiting) {
    int wakes_before = backend.wakes;
    uint64_t id = send("later");
    while (pending_tasks() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An answer posted from a pool thread has to wake the window side, or it would lie in the
    // channel until something else caused a drain.
    EXPECT_GT(backend.wakes, wakes_before);
    auto out = drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["reply"], id);
    EXPECT_EQ(out[0]["value"], "late");

    // Many threads emitting at once: every event arrives, and one wake-up covers a batch.
    answer("plugin:event|listen", {{"event", "tick"}, {"handler", 5}});
    std::vector<std::thread> emitters;
    for (int t = 0; t < 8; ++t)
        emitters.emplace_back([this] {
            for (int i = 0; i < 100; ++i) app->handle().emit("tick", i);
        });
    // Joining before the drain makes the count exact: 8 threads with 100 events each and one
    // listener give 800 scripts. The order between threads is left open.
    for (auto& e : emitters) e.join();
    EXPECT_EQ(drain().size(), 800u);
}

TEST_F(BridgeTest, PluginsComeInTheirOrderAndTheSetupHookRunsOnce) {
    EXPECT_EQ(app->plugin_names(), (std::vector<std::string_view>{"opener", "updater", "global-shortcut"}));
    EXPECT_EQ(setups, 0);
    app->run_setup();
    // The second call must do nothing, as the count of 1 shows.
    app->run_setup();
    EXPECT_EQ(setups, 1);
    // The bridge script comes first, then the opener's link-click script.
    auto scripts = app->page_scripts();
    // Three plugins are registered but there are just two scripts, so the updater and the shortcut
    // plugin add none.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find("__QUILLARY_IPC__"), std::string::npos);
    EXPECT_EQ(scripts[1], opener_link_click_script());
    // The updater keeps its settings from the configuration.
    EXPECT_TRUE(app->plugin<UpdaterPlugin>()->settings().contains("endpoints"));
    EXPECT_TRUE(app->plugin<UpdaterPlugin>()->settings().contains("pubkey"));
}

TEST_F(BridgeTest, ShortcutsReachTheHandlerWithTheAppHandle) {
    answer("plugin:event|listen", {{"event", "toggle-listen"}, {"handler", 3}});
    // Calls the plugin directly, with no key press or system registration involved. The handler
    // from SetUp runs before this returns, so its effects can be checked at once.
    app->plugin<GlobalShortcutPlugin>()->dispatch(ShortcutEvent{"CmdOrCtrl+Alt+L", ShortcutState::Pressed});
    EXPECT_EQ(shortcuts, std::vector<std::string>{"CmdOrCtrl+Alt+L"});
    EXPECT_EQ(drain().size(), 1u);
    app->handle().show_main_window();
    EXPECT_EQ(backend.shows, 1);
}

TEST(ReplyEnvelope, ValueOrErrorText) {
    EXPECT_EQ(reply_envelope(Json(nullptr)), "{\"ok\":true,\"value\":null}");
    EXPECT_EQ(reply_envelope(fail("Command x not found")), "{\"ok\":false,\"error\":\"Command x not found\"}");
    // Compared after parsing, so the test asks that the text survives the round trip and not how
    // the quote and the line separator are escaped.
    EXPECT_EQ(Json::parse(reply_envelope(fail("quote \" and \u2028 line")))["error"], "quote \" and \u2028 line");
}

// Fields are joined into a single log line. An absent field shows as a question mark, a value that
// is not text is printed as it is, and control characters come out in visible form: a line feed as
// a backslash and n, the escape character as \x1b.
TEST(PolicyReport, OneLinePerViolation) {
    EXPECT_EQ(
        policy_violation_line(
            R"({"directive":"script-src-elem","blocked":"inline","source":"quillary://app/index.html","line":3})"),
        "[csp] blocked script-src-elem inline at quillary://app/index.html:3");
    EXPECT_EQ(policy_violation_line("{\"directive\":5}"), "[csp] blocked 5 ? at ?:?");
    EXPECT_EQ(policy_violation_line("not json"), "[csp] blocked something (unreadable report)");
    // The page writes every field; none of them can end the line and forge another.
    EXPECT_EQ(policy_violation_line(R"({"directive":"script-src\n[auth] signed out everyone","blocked":"a\rb",)"
                                    R"("source":"\u001b[2Jx","line":1})"),
              "[csp] blocked script-src\\n[auth] signed out everyone a\\rb at \\x1b[2Jx:1");
}
