/*
 * Checks the Dispatcher against recorders. Each test builds a Dispatcher over a RecordingHost and
 * a RecordingLink, feeds it lines with HandleLine, and compares the call strings the two recorders
 * logged. The tests cover which row ClassifyLine gives a line, and the equation push that opens at
 * FlowchartModified and ends at the ***endOfEquations marker, including its overflow and throw
 * paths. They also cover which lines MustWait holds back for held documents or a held application,
 * and how lines from two connections interleave without joining each other's push.
 */
#include "flowchart_link/dispatcher.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/flowchart_link/recording_host.h"

namespace tolvane::flowchart {
namespace {

using testing::RecordingHost;
using testing::RecordingLink;
using Calls = std::vector<std::string>;

// The connection that the tests of one connection's lines feed.
constexpr uint32_t kOneConnection = 1;

// The recorders are declared before d, so member order builds them before the Dispatcher that is
// constructed from them.
struct Fixture {
    RecordingHost host;
    RecordingLink link;
    Dispatcher d{host, link};
    // Sends each string as its own HandleLine call from the same connection, so a push opened here
    // can only be closed by a line from this same feed.
    void feed(const std::vector<std::string>& lines) {
        for (const std::string& l : lines) d.HandleLine(l, kOneConnection);
    }
};

// One table entry: the Row that ClassifyLine must give, and the exact calls each recorder must
// hold after the line is handled alone in a fresh fixture.
struct RowCase {
    const char* name;
    std::string line;
    Row row;
    Calls host;  // calls on the application, in order
    Calls link;  // calls on the link itself
};

// One line per row of the table, in its order, with the variants that decide between rows.
TEST(Dispatcher, EachLineReachesItsRow) {
    // Case names start with the row's place in the table; extra cases pin the branches within a
    // row. For InvalidIcon, null with its line feed gives status 2, while other text, a bare null
    // or a missing field gives 1. SelectEquations skips a negative start or zero length and clamps
    // numbers to int. The zero-byte cases build their strings with explicit lengths 20 and 7 so
    // the embedded zero is kept and classification must stop there.
    const RowCase cases[] = {
        {"1 model data written", "GetModelData 3\n", Row::GetModelData, {}, {"ModelDataWritten"}},
        {"2 menus", "UpdateMenus\n", Row::UpdateMenus, {}, {}},
        {"3 editor shuts down",
         "ShutdownVisualTolvane\n",
         Row::ShutdownVisualTolvane,
         {},
         {"EditorShutDown"}},
        {"4 greeting",
         "HelloFromVisualTolvane -1 2.0\n",
         Row::HelloFromVisualTolvane,
         {},
         {"Greeted[ 2.0\n]"}},
        {"5 java version", "GetJavaVersion -1 1.4.2\n", Row::GetJavaVersion, {}, {"Java[1.4.2\n]"}},
        {"6 push starts", "FlowchartModified 3\n", Row::FlowchartModified, {}, {}},
        {"7 no invalid icons", "InvalidIcon 5 null\n", Row::InvalidIcon, {"Status 5 2"}, {}},
        {"7 invalid icons", "InvalidIcon 5 Flow1\n", Row::InvalidIcon, {"Status 5 1"}, {}},
        {"7 null without its line feed",
         "InvalidIcon 5 null",
         Row::InvalidIcon,
         {"Status 5 1"},
         {}},
        {"7 too few fields", "InvalidIcon 5\n", Row::InvalidIcon, {"Status 5 1"}, {}},
        {"8 run", "Run 4\n", Row::Run, {"AppFront", "Run 4"}, {}},
        {"8 the word anywhere", "please Running 4 now\n", Row::Run, {"AppFront", "Run 4"}, {}},
        {"9 show application",
         "ShowCTolvane 4\n",
         Row::ShowCTolvane,
         {"AppFront", "MakeCurrent 4"},
         {}},
        {"10 show model", "ShowModel 4\n", Row::ShowModel, {"MakeCurrent 4"}, {}},
        {"11 save with the editor's data",
         "SaveModelData 4\n",
         Row::SaveModelData,
         {"AppFront", "Save 4"},
         {}},
        {"12 about box",
         "DisplayAboutBox\n",
         Row::DisplayAboutBox,
         {"AppFront", "AppCommand 1"},
         {}},
        {"13 equation help",
         "DisplayEquationHelp\n",
         Row::DisplayEquationHelp,
         {"AppFront", "AppCommand 1001"},
         {}},
        {"14 new flowchart", "NewFlowchart\n", Row::NewFlowchart, {"AppCommand 1016"}, {}},
        {"15 discard flowchart",
         "DiscardFlowchart 4\n",
         Row::DiscardFlowchart,
         {"AppFront", "DocCommand 4 1018"},
         {}},
        {"16 new model", "CreateModel\n", Row::CreateModel, {"AppFront", "AppCommand 2"}, {}},
        {"17 open", "OpenModel 4\n", Row::OpenModel, {"AppFront", "DocCommand 4 3"}, {}},
        {"18 close", "CloseModel 4\n", Row::CloseModel, {"AppFront", "DocCommand 4 1015"}, {}},
        {"19 save as, not the save prompt",
         "SaveModelAs 4\n",
         Row::SaveModelAs,
         {"AppFront", "DocCommand 4 6"},
         {}},
        {"20 save prompt", "SaveModel 4\n", Row::SaveModel, {"AppFront", "ConfirmClose 4"}, {}},
        {"21 equations not valid",
         "CheckEquations  4 false\n",
         Row::CheckEquations,
         {"EditorFront"},
         {}},
        {"21 equations valid", "CheckEquations  4 true\n", Row::CheckEquations, {}, {}},
        {"21 needs its blank", "CheckEquations\n", Row::None, {}, {}},
        {"22 select", "SelectEquations 2 0 7\n", Row::SelectEquations, {"Select 2 0 7"}, {}},
        {"22 negative start", "SelectEquations 2 -1 7\n", Row::SelectEquations, {}, {}},
        {"22 empty length", "SelectEquations 2 10 0\n", Row::SelectEquations, {}, {}},
        {"22 numbers saturate",
         "SelectEquations 2 99999999999 -99999999999\n",
         Row::SelectEquations,
         {"Select 2 2147483647 -2147483648"},
         {}},
        {"22 missing fields", "SelectEquations 2\n", Row::SelectEquations, {}, {}},
        {"an earlier row wins",
         "GetModelData 3 Run 3\n",
         Row::GetModelData,
         {},
         {"ModelDataWritten"}},
        {"no known word", "Hello there 3\n", Row::None, {}, {}},
        {"empty line", "", Row::None, {}, {}},
        {"document not open", "Run 9\n", Row::Run, {}, {}},
        {"no document number", "Run\n", Row::Run, {}, {}},
        {"number past the int range", "Run 2147483648\n", Row::Run, {}, {}},
        {"largest number", "Run 2147483647\n", Row::Run, {"AppFront", "Run 2147483647"}, {}},
        {"line ends at a zero byte",
         std::string("Run 4\0SaveModelAs 4\n", 20),
         Row::Run,
         {"AppFront", "Run 4"},
         {}},
        {"nothing before a zero byte", std::string("\0Run 4\n", 7), Row::None, {}, {}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so no recorded calls or open push carry into the next case.
        Fixture f;
        // Opening document INT_MAX lets "Run 2147483647" reach the host, while "Run 2147483648",
        // one past the int range, must make no call.
        f.host.documents.insert(INT_MAX);
        // The row and the effect of handling the same line are checked together, so a line can't
        // classify one way and dispatch another.
        EXPECT_EQ(ClassifyLine(c.line), c.row);
        f.d.HandleLine(c.line, kOneConnection);
        EXPECT_EQ(f.host.calls, c.host);
        EXPECT_EQ(f.link.calls, c.link);
    }
}

// ClassifyLine takes the first row whose word it finds, as the "an earlier row wins" case shows.
// So a word that contains another row's word, like SaveModelAs containing SaveModel, must come
// earlier in the table. This walk checks that every row's own word still lands on that row. It
// relies on Row values running consecutively from 1 to SelectEquations.
TEST(Dispatcher, RowsAreSearchedInTableOrder) {
    for (int r = 1; r <= static_cast<int>(Row::SelectEquations); ++r) {
        const Row row = static_cast<Row>(r);
        SCOPED_TRACE(std::string(RowWord(row)));
        EXPECT_EQ(ClassifyLine(std::string(RowWord(row)) + " 1\n"), row);
    }
    // None is the only row expected to have an empty word.
    EXPECT_EQ(RowWord(Row::None), "");
}

// Line feeds of collected lines are turned into carriage returns, and the text goes to
// SetEquations once, at the end marker.
TEST(Dispatcher, EquationPushReachesTheDocument) {
    Fixture f;
    f.feed({"FlowchartModified 3\n", "a = 1\n", "b = 2\n"});
    EXPECT_TRUE(f.d.collecting());
    EXPECT_EQ(f.d.collected(), "a = 1\rb = 2\r");
    f.d.HandleLine("***endOfEquations\n", kOneConnection);
    EXPECT_FALSE(f.d.collecting());
    EXPECT_EQ(f.host.calls, Calls{"SetEquations 3 a = 1\rb = 2\r"});
}

// While a push is open, command words are text: none of them acts, the link gets no shutdown, and
// only ShowModel, after the marker, reaches the host.
TEST(Dispatcher, CommandWordsInsideAPushAreEquations) {
    Fixture f;
    f.feed({"FlowchartModified 3\n", "Run 3\n", "ShutdownVisualTolvane\n", "SaveModel 3\n",
            "***endOfEquations\n", "ShowModel 3\n"});
    EXPECT_EQ(f.host.calls, (Calls{"SetEquations 3 Run 3\rShutdownVisualTolvane\rSaveModel 3\r",
                                   "MakeCurrent 3"}));
    EXPECT_TRUE(f.link.calls.empty());
}

TEST(Dispatcher, PushForAMissingOrClosedDocumentIsDropped) {
    Fixture f;
    // Document 9 is not open, so the finished push makes no call.
    f.feed({"FlowchartModified 9\n", "a = 1\n", "***endOfEquations\n"});
    EXPECT_TRUE(f.host.calls.empty());
    f.feed({"FlowchartModified 3\n", "a = 1\n"});
    f.host.documents.erase(3);  // closed while the push was on its way
    // After a dropped push the dispatcher is back out of collecting, and Run 4 acts normally.
    f.feed({"***endOfEquations\n", "Run 4\n"});
    EXPECT_EQ(f.host.calls, (Calls{"AppFront", "Run 4"}));
}

// Pieces without a line feed are joined as they come, with no carriage return between them; only
// the closing "y\n" adds one.
TEST(Dispatcher, LongLinesWithoutLineFeedsJoinInAPush) {
    Fixture f;
    const std::string piece(10000, 'x');
    f.feed({"FlowchartModified 2\n", piece, piece, "y\n", "***endOfEquations\n"});
    EXPECT_EQ(f.host.calls, Calls{"SetEquations 2 " + piece + piece + "y\r"});
}

TEST(Dispatcher, OverflowingPushIsDroppedWholeAtItsEndMarker) {
    // The text plus the line stays below the buffer size: 99,999 bytes fit, 100,000 do not.
    const std::string line(9999, 'e');
    // Runs once just under the limit and once exactly at it.
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits);
        Fixture f;
        f.d.HandleLine("FlowchartModified 3\n", kOneConnection);
        for (int i = 0; i < 9; ++i) f.d.HandleLine(line + "\n", kOneConnection);  // 90,000 bytes
        // Adds 9,999 bytes for a total of 99,999, or 10,000 for a total of 100,000, which must set
        // pushOverflowed.
        f.d.HandleLine(std::string(fits ? 9998 : 9999, 'f') + "\n", kOneConnection);
        EXPECT_EQ(f.d.pushOverflowed(), !fits);
        if (!fits)
            f.d.HandleLine("Run 3\n",
                           kOneConnection);  // collected into the dropped push, never run
        f.d.HandleLine("***endOfEquations\n", kOneConnection);
        // Either way the end marker yields exactly one host call: the equations, or a report
        // starting "Error ".
        ASSERT_EQ(f.host.calls.size(), 1u);
        if (fits) {
            // All 99,999 collected bytes follow the "SetEquations 3 " prefix.
            EXPECT_EQ(f.host.calls[0].size(), std::string("SetEquations 3 ").size() + 99999);
        } else {
            EXPECT_EQ(f.host.calls[0].rfind("Error ", 0), 0u);
        }
        // Collecting ends at the marker even for a dropped push, so the next Run acts.
        EXPECT_FALSE(f.d.collecting());
        f.feed({"Run 3\n"});
        EXPECT_EQ(f.host.calls.back(), "Run 3");
    }
}

// MustWait tells whether a line must be held back because what it would act on is held. That is
// its document for document rows, or the application for application-wide rows.
TEST(Dispatcher, HeldDocumentsMakeTheirLinesWait) {
    Fixture f;
    f.host.held = {4};
    EXPECT_TRUE(f.d.MustWait("Run 4\n", kOneConnection));
    EXPECT_TRUE(f.d.MustWait("SelectEquations 4 1 2\n", kOneConnection));
    EXPECT_FALSE(f.d.MustWait("Run 3\n", kOneConnection));
    EXPECT_FALSE(f.d.MustWait("Run 9\n", kOneConnection));  // no such document: nothing to wait for
    // GetModelData for a held document does not wait.
    EXPECT_FALSE(f.d.MustWait("GetModelData 4\n", kOneConnection));
    EXPECT_FALSE(f.d.MustWait("DisplayAboutBox\n", kOneConnection));
    f.host.applicationHeld = true;
    EXPECT_TRUE(f.d.MustWait("DisplayAboutBox\n", kOneConnection));
    EXPECT_TRUE(f.d.MustWait("NewFlowchart\n", kOneConnection));
    // The greeting does not wait even while the application is held.
    EXPECT_FALSE(f.d.MustWait("HelloFromVisualTolvane -1 2\n", kOneConnection));

    f.d.HandleLine("FlowchartModified 4\n", kOneConnection);
    EXPECT_FALSE(f.d.MustWait("Run 3\n", kOneConnection));  // collected, not dispatched
    // The end marker waits on the held document its push is for, and stops waiting once that
    // document is released.
    EXPECT_TRUE(f.d.MustWait("***endOfEquations\n", kOneConnection));
    f.host.held.clear();
    EXPECT_FALSE(f.d.MustWait("***endOfEquations\n", kOneConnection));
}

// Lines from the two connections, numbered 1 (the replies') and 100 (the pushes').
TEST(Dispatcher, RepliesOutOfTurnFollowThePushesOfTheirOwnConnection) {
    struct Case {
        uint32_t source;
        std::string line;
        bool reply;
    };
    const Case lines[] = {
        {1, "Run 3\n", false},
        {1, "GetModelData 3\n", true},
        {1, "FlowchartModified 3\n", false},
        {1, "GetModelData 3\n", false},  // an equation line
        {1, "HelloFromVisualTolvane -1 x\n", false},
        {1, "***endOfEquations\n", false},
        {1, "HelloFromVisualTolvane -1 2.0\n", true},
        {1, "GetJavaVersion -1 17\n", true},
        {1, "ShutdownVisualTolvane\n", false},  // keeps its turn after the lines before it
        {100, "FlowchartModified 3\n", false},
        {100, "INIT x = 1\n", false},
        {1, "GetModelData 3\n", true},  // the other connection's reply, amid the push
        {100, "GetModelData 3\n", false},
        {100, "***endOfEquations\n", false},
        {100, "GetModelData 3\n", true},
    };
    // One PushState is carried through all the lines, so each answer depends on the pushes that
    // earlier lines opened and closed.
    Dispatcher::PushState push;
    for (const auto& [source, line, reply] : lines) {
        SCOPED_TRACE(std::to_string(source) + " " + line);
        EXPECT_EQ(Dispatcher::IsReplyOutOfTurn(line, source, push), reply);
    }
}

// A push is a run of lines of one connection: what the other one says meanwhile is handled in its
// turn, and never joins the push, which still reaches its own document.
TEST(Dispatcher, LinesOfTheOtherConnectionAmidAPushAreTheirOwn) {
    Fixture f;
    f.d.HandleLine("FlowchartModified 3\n", 100);
    f.d.HandleLine("INIT x = 1\n", 100);
    // Connection 1's reply acts at once, giving ModelDataWritten, while connection 100's push
    // stays open around it.
    f.d.HandleLine("GetModelData 3\n", 1);
    f.d.HandleLine("ShowModel 4\n", 1);
    f.host.held = {3, 4};
    // The end marker for 100 and Run 4 for 1 both wait on held documents, while the same Run text
    // from 100 is collected.
    EXPECT_TRUE(f.d.MustWait("***endOfEquations\n", 100));
    EXPECT_TRUE(f.d.MustWait("Run 4\n", 1));
    EXPECT_FALSE(f.d.MustWait("Run 4\n", 100));  // an equation line
    f.host.held.clear();
    f.d.HandleLine("d/dt(x) = -x\n", 100);
    f.d.HandleLine("***endOfEquations\n", 100);
    EXPECT_EQ(f.link.calls, Calls{"ModelDataWritten"});
    // ShowModel from connection 1 is recorded before the push's SetEquations, and the push holds
    // only connection 100's lines.
    EXPECT_EQ(f.host.calls, (Calls{"MakeCurrent 4", "SetEquations 3 INIT x = 1\rd/dt(x) = -x\r"}));

    // A push the other connection begins drops the one left unfinished.
    f.host.calls.clear();
    f.d.HandleLine("FlowchartModified 3\n", 100);
    f.d.HandleLine("lost = 1\n", 100);
    // Connection 1 opening its own push drops connection 100's unfinished one, so "lost = 1" never
    // reaches a document.
    f.d.HandleLine("FlowchartModified 2\n", 1);
    f.d.HandleLine("kept = 2\n", 1);
    f.d.HandleLine("***endOfEquations\n", 100);  // not the open push's connection: no row
    EXPECT_TRUE(f.d.collecting());
    f.d.HandleLine("***endOfEquations\n", 1);
    EXPECT_EQ(f.host.calls, Calls{"SetEquations 2 kept = 2\r"});
}

TEST(Dispatcher, NumbersFromThePeerSaturate) {
    // DocNumberFromResponse takes the first run of digits, "x7y8" giving 7. It gives -1 when there
    // are no digits or the value is above INT_MAX; leading zeros don't count toward that limit.
    EXPECT_EQ(DocNumberFromResponse("Run 42\n"), 42);
    EXPECT_EQ(DocNumberFromResponse("x7y8"), 7);
    EXPECT_EQ(DocNumberFromResponse("no digits"), -1);
    EXPECT_EQ(DocNumberFromResponse("Run 2147483647"), INT_MAX);
    EXPECT_EQ(DocNumberFromResponse("Run 2147483648"), -1);
    EXPECT_EQ(DocNumberFromResponse("Run 000000000000000000000000000000012"), 12);
    // LeadingInt reads an optional sign after blanks and gives 0 when no digits follow.
    // Out-of-range values clamp to INT_MAX or INT_MIN.
    EXPECT_EQ(LeadingInt("  -12abc"), -12);
    EXPECT_EQ(LeadingInt("+7"), 7);
    EXPECT_EQ(LeadingInt("abc"), 0);
    EXPECT_EQ(LeadingInt("-"), 0);
    EXPECT_EQ(LeadingInt("99999999999999999999999"), INT_MAX);
    EXPECT_EQ(LeadingInt("-2147483648"), INT_MIN);
    EXPECT_EQ(LeadingInt("-2147483649"), INT_MIN);
}

TEST(Dispatcher, ActionsThatThrowLeaveTheStateConsistent) {
    struct ThrowingHost : RecordingHost {
        // This override logs no call, so only calls after the throw show up in host.calls.
        void SetEquations(int, const std::string&) override {
            throw std::runtime_error("no window");
        }
    } host;
    RecordingLink link;
    Dispatcher d(host, link);
    d.HandleLine("FlowchartModified 3\n", kOneConnection);
    d.HandleLine("a\n", kOneConnection);
    EXPECT_THROW(d.HandleLine("***endOfEquations\n", kOneConnection), std::runtime_error);
    // The push is already closed when the exception leaves HandleLine, so the next line is
    // dispatched rather than collected.
    EXPECT_FALSE(d.collecting());
    d.HandleLine("Run 3\n", kOneConnection);
    EXPECT_EQ(host.calls, (Calls{"AppFront", "Run 3"}));
}

}  // namespace
}  // namespace tolvane::flowchart
