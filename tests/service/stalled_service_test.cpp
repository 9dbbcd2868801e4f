// A service that never answers must not hold up the rest of the program.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_service.h"
#include "host_session.h"

using namespace quillary;
using quillary::test::answer_error;
using quillary::test::answer_ok;
using quillary::test::FakeService;
using quillary::test::HostSession;
using quillary::test::TempDir;

namespace {

TEST(StalledService, OtherCommandsAnswerWhileFiftyCallsHang) {
    FakeService service;
    TempDir home;
    HostSession host({{"HOME", home.path()}, {"APPDATA", "\x01unset"}, {"QUILLARY_API_BASE", service.base()}});
    ASSERT_TRUE(answer_ok(host.call("quillary_verify", {{"email", "a@x.com"}, {"code", "123456"}})));

    service.script({{"call", "/auth/session"}, {"hang", true}, {"times", 0}});
    constexpr int kHanging = 50;
    std::vector<int> hanging;
    for (int i = 0; i < kHanging; ++i) hanging.push_back(host.send("refresh_session"));
    // Wait until every one of them is inside the service.
    size_t inside = 0;
    for (int i = 0; i < 300 && inside < kHanging; ++i) {
        inside = 0;
        for (const auto& r : service.requests())
            if (r["call"] == "/auth/session") ++inside;
        if (inside < kHanging) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(inside, static_cast<size_t>(kHanging));

    // Synchronous and asynchronous commands still answer: a generous bound that only a stall
    // would exceed.
    const auto soon = std::chrono::seconds(10);
    for (int round = 0; round < 3; ++round) {
        auto status = host.call("get_auth", Json::object(), soon);
        ASSERT_TRUE(answer_ok(status)) << status;
        EXPECT_TRUE(status["value"]["signedIn"]);
        auto sent = host.call("quillary_send_code", {{"email", "a@x.com"}}, soon);
        EXPECT_TRUE(answer_ok(sent)) << sent;
        auto org = host.call("set_active_org", {{"orgId", "org-1"}}, soon);
        EXPECT_TRUE(answer_ok(org)) << org;
    }

    // Once the service lets go, every hanging call answers with its error.
    service.control("/__release");
    for (int id : hanging) {
        auto a = host.wait_answer(id, std::chrono::seconds(30));
        EXPECT_EQ(answer_error(a), "released") << a;
    }
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
