/*
 * Checks the command chain and the target. Commands and status queries start at the target and
 * climb through super-commanders until one takes them. Switching the target calls BeTarget and
 * DontBeTarget only on commanders whose duty changes. A refusing target keeps its place, and a
 * dying target hands the target to its super-commander. It also checks how synthetic commands pack
 * a menu and item, and how Broadcaster and Listener behave when a listener is paused, removed
 * mid-broadcast or destroyed. Every Cmdr writes to the shared g_log, and the fixture saves and
 * restores the program-wide target.
 */
#include "platform/ui/commander.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/broadcaster.h"

using namespace tolvane::ui;

namespace {

// Every Cmdr appends here. It is cleared in SetUp, and again inside tests after a switch, so only
// the entries under test are compared.
std::vector<std::string> g_log;

// Each Cmdr obeys and enables exactly one command number. Any other number goes to the base
// Commander, which sends it on up the chain, as the first test expects.
class Cmdr : public Commander {
public:
    // With the default `handles` of 0, such a Cmdr claims command 0; the tests never send 0.
    Cmdr(const char* name, Commander* super, CommandT handles = 0)
        : Commander(super), name_(name), handles_(handles) {}
    bool ObeyCommand(CommandT c, void* p) override {
        if (c == handles_) {
            g_log.push_back(name_ + " obeys " + std::to_string(c));
            return true;
        }
        return Commander::ObeyCommand(c, p);
    }
    void FindCommandStatus(CommandT c, CommandStatus& s) override {
        if (c == handles_) {
            s.enabled = true;
            s.name = name_;
            return;
        }
        Commander::FindCommandStatus(c, s);
    }
    // While true, AllowDontBeTarget returns false, so a switch away from this commander fails.
    bool refuse = false;

protected:
    void BeTarget() override { g_log.push_back(name_ + " on"); }
    void DontBeTarget() override { g_log.push_back(name_ + " off"); }
    bool AllowDontBeTarget(Commander*) override { return !refuse; }

private:
    std::string name_;
    CommandT handles_;
};

class CommanderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        // The target is shared by the whole program; saving it here and switching back in TearDown
        // keeps one test's target from carrying into the next.
        saved_ = Commander::GetTarget();
    }
    void TearDown() override { Commander::SwitchTarget(saved_); }
    Commander* saved_;
};

}  // namespace

TEST_F(CommanderTest, CommandsTravelUpFromTheTarget) {
    Cmdr top("top", Application::Get(), 50);
    Cmdr mid("mid", &top, 40);
    Cmdr leaf("leaf", &mid);
    Commander::SwitchTarget(&leaf);
    // Switching logs "on" lines; clearing leaves only the obey lines.
    g_log.clear();
    EXPECT_TRUE(Commander::ProcessCommand(40));
    EXPECT_TRUE(Commander::ProcessCommand(50));
    // Nobody handles 60, so the command is not taken and its status stays disabled.
    EXPECT_FALSE(Commander::ProcessCommand(60));
    EXPECT_EQ(g_log, (std::vector<std::string>{"mid obeys 40", "top obeys 50"}));
    CommandStatus s = Commander::ProcessCommandStatus(50);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.name, "top");
    EXPECT_FALSE(Commander::ProcessCommandStatus(60).enabled);
}

TEST_F(CommanderTest, SwitchingTellsOnlyTheCommandersThatChangeDuty) {
    Cmdr top("top", Application::Get());
    Cmdr a("a", &top), a1("a1", &a), b("b", &top);
    Commander::SwitchTarget(&a1);
    // Duty is given from the outermost commander down to the new target.
    EXPECT_EQ(g_log, (std::vector<std::string>{"top on", "a on", "a1 on"}));
    g_log.clear();
    Commander::SwitchTarget(&b);
    // Top stays on duty and is not told. The old branch goes off innermost first, then the new
    // target comes on.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a1 off", "a off", "b on"}));
    EXPECT_TRUE(top.IsOnDuty());
    EXPECT_FALSE(a.IsOnDuty());
    // The super-commander remembers where the target was; restoring goes back down to it.
    EXPECT_EQ(top.GetLatentSub(), &b);
    Commander::SwitchTarget(&a1);
    // Moving the target up to top leaves a's latent sub at a1, so RestoreTarget on a goes back
    // down to a1.
    Commander::SwitchTarget(&top);
    g_log.clear();
    a.RestoreTarget();
    EXPECT_TRUE(a1.IsTarget());
}

TEST_F(CommanderTest, ARefusingTargetKeepsTheTarget) {
    Cmdr top("top", Application::Get());
    Cmdr a("a", &top), b("b", &top);
    Commander::SwitchTarget(&a);
    a.refuse = true;
    EXPECT_FALSE(Commander::SwitchTarget(&b));
    EXPECT_TRUE(a.IsTarget());
    a.refuse = false;
}

TEST_F(CommanderTest, ADyingTargetHandsTheTargetUp) {
    Cmdr top("top", Application::Get());
    {
        // `a` dies while it is the target, and top takes the target.
        Cmdr a("a", &top);
        Commander::SwitchTarget(&a);
    }
    EXPECT_TRUE(top.IsTarget());
}

TEST(SyntheticCommands, NameTheirMenuAndItem) {
    // Menu 146, item 3 packed into one command. 1009 is an ordinary command and fails the
    // synthetic test.
    CommandT c = SyntheticCommand(146, 3);
    EXPECT_TRUE(IsSyntheticCommand(c));
    EXPECT_EQ(SyntheticMenu(c), 146);
    EXPECT_EQ(SyntheticItem(c), 3);
    EXPECT_FALSE(IsSyntheticCommand(1009));
}

namespace {
// Records every message it hears. When removeFrom is set, it also removes removeWho from that
// broadcaster on each message.
struct Recorder : Listener {
    std::vector<MessageT> got;
    Broadcaster* removeFrom = nullptr;
    Listener* removeWho = nullptr;
    void ListenToMessage(MessageT m, void*) override {
        got.push_back(m);
        if (removeFrom != nullptr) removeFrom->RemoveListener(removeWho);
    }
};
}  // namespace

TEST(Broadcaster, PausedListenersHearNothingAndRemovalDuringABroadcastIsSafe) {
    Broadcaster b;
    Recorder x, y;
    b.AddListener(&x);
    b.AddListener(&y);
    b.AddListener(&x);  // once only
    b.BroadcastMessage(7);
    {
        // Only for this scope does y hear nothing; message 8 reaches x alone.
        ListeningPaused pause(y);
        b.BroadcastMessage(8);
    }
    x.removeFrom = &b;
    x.removeWho = &y;  // x removes y before y is told
    b.BroadcastMessage(9);
    EXPECT_EQ(x.got, (std::vector<MessageT>{7, 8, 9}));
    EXPECT_EQ(y.got, (std::vector<MessageT>{7}));
    // After StopBroadcasting, message 10 reaches no listener, so x still holds 3 messages.
    b.StopBroadcasting();
    b.BroadcastMessage(10);
    EXPECT_EQ(x.got.size(), 3u);
}

TEST(Broadcaster, EitherSideMayDieFirst) {
    auto x = std::make_unique<Recorder>();
    {
        Broadcaster b;
        b.AddListener(x.get());
        {
            Recorder y;
            b.AddListener(&y);
        }
        b.BroadcastMessage(3);  // y is gone and must not be called
    }
    EXPECT_EQ(x->got, (std::vector<MessageT>{3}));
    EXPECT_FALSE(x->IsListeningTo(nullptr));
}
