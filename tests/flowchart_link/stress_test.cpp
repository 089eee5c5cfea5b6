// Volume and churn through the whole link: many pushed lines, many connections made and dropped.
// Nothing may be lost or reordered, and nothing held (descriptor, thread) may be left behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "flowchart_link/visual_tolvane.h"
#include "tests/flowchart_link/link_fixture.h"
#include "tests/platform/net/process_resources.h"

namespace tolvane::testing {
namespace {

constexpr int kLines = 10000;
constexpr int kCycles = 100;

TEST(LinkStress, TenThousandPushedLinesArriveInOrder) {
    const ProcessResources before = ProcessResources::Now();
    {
        LinkWithFake t;
        t.host.documents = {1};
        std::string push = "FlowchartModified 1\n";
        std::string expected;
        for (int i = 0; i < kLines; ++i) {
            push += "e" + std::to_string(i) + "\n";
            expected += "e" + std::to_string(i) + "\r";
        }
        push += "***endOfEquations\n";
        std::string selects;
        for (int i = 0; i < kLines; ++i)
            selects += "SelectEquations 1 " + std::to_string(i) + " 1\n";
        // The push on the link's server, the selections back on the link's own connection.
        ASSERT_TRUE(t.fake->SendToServer(push));
        ASSERT_TRUE(Eventually([&] { return !t.host.calls.empty(); }, 20000ms,
                               [&] { t.link->ProcessIncoming(); }));
        ASSERT_TRUE(t.fake->SendOnCommandConnection(selects));
        ASSERT_TRUE(t.DrainUntil([&] { return t.host.calls.size() == 1 + kLines; }, 20000ms));
        EXPECT_EQ(t.host.calls[0], "SetEquations 1 " + expected);
        for (int i = 0; i < kLines; ++i)
            ASSERT_EQ(t.host.calls[1 + i], "Select 1 " + std::to_string(i) + " 1") << i;
    }
    EXPECT_EQ(WaitForCounts(before), before);
}

TEST(LinkStress, HundredConnectionsComeAndGo) {
    FakeEditorScript script;
    script.connect = false;  // the cycles below are the only connections to the link's server
    LinkWithFake t(script, [](Java::LinkConfig& c) { c.greetingTimeout = 10ms; });
    t.host.documents = {1};
    ASSERT_TRUE(t.link->connected());
    const auto* server = t.link->server();
    const ProcessResources idle = ProcessResources::Now();
    for (int i = 0; i < kCycles; ++i) {
        net::UniqueFd s;
        int err = 0;
        ASSERT_EQ(
            net::ConnectLoopback(t.link->serverPort(), net::Clock::now() + 2s, nullptr, s, err),
            net::ConnectResult::Connected);
        ASSERT_TRUE(Eventually([&] { return server->connectionCount() == 1; }, 2000ms)) << i;
        const std::string line = "SelectEquations 1 " + std::to_string(i) + " 1\n";
        ASSERT_EQ(::send(s.get(), line.data(), line.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(line.size()));
        if (i % 2 == 1) {
            s.reset();  // the editor goes: the responder ends without a goodbye
        } else {
            ::shutdown(s.get(), SHUT_WR);
            pollfd p{s.get(), POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 2000), 1) << i;
            char c;
            ASSERT_EQ(::recv(s.get(), &c, 1, 0), 0) << "no goodbye when the editor closes first";
        }
        ASSERT_TRUE(Eventually([&] { return server->connectionCount() == 0; }, 2000ms)) << i;
        t.link->ProcessIncoming();
    }
    ASSERT_TRUE(t.DrainUntil([&] { return t.host.calls.size() == kCycles; }));
    for (int i = 0; i < kCycles; ++i)
        EXPECT_EQ(t.host.calls[i], "Select 1 " + std::to_string(i) + " 1");
    EXPECT_EQ(server->rejectionCount(), 0);
    EXPECT_EQ(WaitForCounts(idle), idle);
}

}  // namespace
}  // namespace tolvane::testing
