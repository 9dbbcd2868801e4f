// The answers the page fetches instead of receiving them in its reply: each name is served once,
// unknown and expired names are refused, and what is kept at once is bounded.

#include <gtest/gtest.h>

#include <set>

#include "config/app_context.h"
#include "framework/answer_store.h"
#include "framework/app.h"
#include "framework/app_origin.h"

using namespace quillary;

namespace {

using Clock = AnswerStore::Clock;

std::string big(char c, size_t n = kFetchedAnswerMin) {
    return "{\"ok\":true,\"value\":\"" + std::string(n, c) + "\"}";
}

// The name in a {"fetch":"/.answer/<name>"} reply.
std::string served_path(const std::string& reply) { return Json::parse(reply).at("fetch").get<std::string>(); }

}  // namespace

TEST(AnswerStore, EachAnswerIsServedOnceUnderAnUnguessableName) {
    AnswerStore store;
    auto now = Clock::now();
    std::string first = fetched_reply(store, big('a'), now);
    std::string second = fetched_reply(store, big('b'), now);
    std::string a = served_path(first), b = served_path(second);
    ASSERT_EQ(a.substr(0, kAnswerPath.size()), kAnswerPath);
    EXPECT_EQ(a.size(), kAnswerPath.size() + 32);
    EXPECT_NE(a, b);

    ServedAsset served = serve_answer(store, a, now);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, big('a'));  // the envelope's bytes as they were
    EXPECT_EQ(served.content_type, "application/json");
    EXPECT_EQ(serve_answer(store, a, now).status, 404);  // once only
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(store.bytes(), big('b').size());

    // Names that were never given, or are only part of one, are refused.
    for (std::string path : {std::string(kAnswerPath), std::string(kAnswerPath) + "0", b.substr(0, b.size() - 1),
                             b + "0", std::string("/index.html")}) {
        EXPECT_EQ(serve_answer(store, path, now).status, 404) << path;
    }
    EXPECT_EQ(serve_answer(store, b, now).body, big('b'));
    EXPECT_EQ(store.bytes(), 0u);

    // A small envelope is not worth a request: it stays in the reply.
    std::string small = "{\"ok\":false,\"error\":\"it failed\"}";
    EXPECT_EQ(fetched_reply(store, small, now), small);
    EXPECT_EQ(store.count(), 0u);
}

TEST(AnswerStore, AGivenAnswerComesInTheReplyAndIsKeptForAWorkerToo) {
    AnswerStore store;
    auto now = Clock::now();
    std::string reply = given_reply(store, big('a'), now);
    size_t cut = reply.find('\n');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(reply.substr(cut + 1), big('a'));
    EXPECT_EQ(serve_answer(store, served_path(reply.substr(0, cut)), now).body, big('a'));

    // A small one, or one the store has no room for, is in the reply alone.
    std::string small = "{\"ok\":true,\"value\":[]}";
    EXPECT_EQ(given_reply(store, small, now), small);
    AnswerStore full(AnswerStore::Limits{0, size_t{1} << 20, std::chrono::seconds(20)});
    EXPECT_EQ(given_reply(full, big('b'), now), big('b'));
}

TEST(AnswerStore, AnswersNotFetchedInTimeAreDropped) {
    AnswerStore store(AnswerStore::Limits{8, size_t{1} << 20, std::chrono::seconds(5)});
    auto now = Clock::now();
    std::string late = served_path(fetched_reply(store, big('a'), now));
    std::string soon = served_path(fetched_reply(store, big('b'), now + std::chrono::seconds(3)));
    store.drop_expired(now + std::chrono::seconds(6));
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(serve_answer(store, late, now + std::chrono::seconds(6)).status, 404);
    EXPECT_EQ(serve_answer(store, soon, now + std::chrono::seconds(6)).status, 200);
}

TEST(AnswerStore, WhatIsKeptIsBoundedAndTheRestGoesInTheReply) {
    const size_t one = big('x').size();
    AnswerStore store(AnswerStore::Limits{3, one * 2 + 10, std::chrono::seconds(20)});
    auto now = Clock::now();
    std::set<std::string> names;
    names.insert(served_path(fetched_reply(store, big('x'), now)));
    names.insert(served_path(fetched_reply(store, big('x'), now)));
    // Past the bytes: the envelope comes back whole, to go in the reply.
    EXPECT_EQ(fetched_reply(store, big('y'), now), big('y'));
    EXPECT_EQ(store.bytes(), one * 2);
    // Past the count, though the bytes would fit.
    AnswerStore counted(AnswerStore::Limits{1, one * 10, std::chrono::seconds(20)});
    served_path(fetched_reply(counted, big('x'), now));
    EXPECT_EQ(fetched_reply(counted, big('y'), now), big('y'));
    // Fetching one frees its room.
    serve_answer(store, *names.begin(), now);
    EXPECT_NO_THROW(served_path(fetched_reply(store, big('y'), now)));
}

TEST(AnswerStore, OnlyARequestThatAsksForItIsMarkedToBeFetched) {
    struct Backend : WindowBackend {
        void wake() override {}
        void show_main_window() override {}
        void before_exit() override {}
        Status open_url(const std::string&) override { return Status(); }
    } backend;
    AppBuilder builder;
    builder.commands(
        CommandTable({{"echo", Mode::Sync, [](const Args&, AppHandle&) -> Result<Json> { return Json(1); }}}));
    App app(std::move(builder), build_app_context(EmbeddedResources{}), backend);
    CallOrigin origin{true, app_url("index.html"), "main", "main"};
    app.handle_page_message(origin, R"({"cmd":"echo","args":{},"deliver":"fetch"})", 1);
    app.handle_page_message(origin, R"({"cmd":"echo","args":{}})", 2);
    app.handle_page_message(origin, R"({"cmd":"echo","deliver":"text"})", 3);
    auto out = app.outbound().take();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].fetched);
    EXPECT_FALSE(out[1].fetched);
    EXPECT_FALSE(out[2].fetched);
    for (const auto& item : out) EXPECT_EQ(item.text, "{\"ok\":true,\"value\":1}");  // the bytes do not change
}

namespace {

std::string envelope_of(const std::vector<std::string>& records) {
    std::string text = "{\"ok\":true,\"value\":[";
    for (size_t i = 0; i < records.size(); ++i) text += (i ? "," : "") + records[i];
    return text + "]}";
}

}  // namespace

TEST(AnswerStore, AnArrayAnswersReplyCarriesItsCountAndFirstRecords) {
    // Records whose strings hold what would end or split a record if they were not stepped over.
    const std::vector<std::string> tricky = {
        R"({"id":"a","title":"one, two","snippet":"]} {["})",
        R"({"id":"b","title":"a \"quoted\" word","snippet":"back\\"})",
        R"({"id":"c","title":"\\\"","snippet":"…café, ελλάδα"})",
        R"({"id":"d","title":"","snippet":"[[{}]]"})",
    };
    std::vector<std::string> many;
    for (size_t i = 0; i < kHeadRecords + 20; ++i) many.push_back(tricky[i % tricky.size()]);
    std::vector<std::string> long_ones(8, "{\"id\":\"x\",\"snippet\":\"" + std::string(kHeadBytes / 4, 'x') + "\"}");

    struct Case {
        const char* what;
        std::string envelope;
        size_t count;
        size_t head;  // records in the head
    };
    const std::vector<Case> cases = {
        {"a few tricky records", envelope_of(tricky), tricky.size(), tricky.size()},
        {"more records than a head holds", envelope_of(many), many.size(), kHeadRecords},
        {"records past the head's bytes", envelope_of(long_ones), long_ones.size(), 4},  // the fourth ends past them
        {"no records", envelope_of({}), 0, 0},
        {"white space between records", "{\"ok\":true,\"value\":[ {\"id\":\"a\"} ,\n{\"id\":\"b\"} ]}", 2, 2},
    };
    for (const Case& c : cases) {
        std::string head = answer_head(c.envelope);
        ASSERT_FALSE(head.empty()) << c.what;
        Json fields = Json::parse("{" + head + "}");
        Json whole = Json::parse(c.envelope).at("value");
        EXPECT_EQ(fields.at("count"), c.count) << c.what;
        ASSERT_EQ(fields.at("head").size(), c.head) << c.what;
        for (size_t i = 0; i < c.head; ++i) EXPECT_EQ(fields.at("head")[i], whole[i]) << c.what << " " << i;
    }

    // Anything but an array answer has no head: its reply carries the name alone.
    for (std::string other :
         {big('a'), std::string("{\"ok\":false,\"error\":\"it failed\"}"),
          std::string("{\"ok\":true,\"value\":{\"a\":[1,2]}}"), std::string("{\"ok\":true,\"value\":[\"unended]}"),
          std::string("{\"ok\":true,\"value\":[1,2]} trailing")}) {
        EXPECT_EQ(answer_head(other), "") << other;
    }

    // The reply: the name to fetch the envelope from, with the head beside it.
    AnswerStore store;
    auto now = Clock::now();
    std::vector<std::string> answer;
    for (size_t i = 0; i < 1000; ++i) answer.push_back(tricky[i % tricky.size()]);
    std::string envelope = envelope_of(answer);
    ASSERT_GE(envelope.size(), kFetchedAnswerMin);
    Json reply = Json::parse(fetched_reply(store, envelope, now, answer_head(envelope)));
    EXPECT_EQ(reply.at("count"), answer.size());
    EXPECT_EQ(reply.at("head").size(), kHeadRecords);
    EXPECT_EQ(serve_answer(store, reply.at("fetch").get<std::string>(), now).body, envelope);
}
