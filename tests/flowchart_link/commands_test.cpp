/*
 * Checks the byte strings that the outgoing flowchart commands build, by comparing each against a
 * literal expectation. It covers plain commands, how line breaks and NULs inside texts are
 * handled, how long lines are cut and how over-long paths are refused. It also checks the
 * conversion of colon paths to slash paths. Each test is self-contained and shares no state with
 * the others.
 */
#include "flowchart_link/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace tolvane::flowchart {
namespace {

namespace out = outgoing;

// Pairs a trace label with the bytes a builder returned and the bytes expected.
struct CommandCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

TEST(OutgoingCommands, ExactBytes) {
    FlowchartPrefs prefs;  // the preferences' defaults
    // Every field differs from the defaults, so each position of the SetPreferences line is
    // checked; the five flags print as 1 or 0 in order.
    FlowchartPrefs other;
    other.option = 2;
    other.gridSize = -5;
    other.distance = 0;
    other.flags = {true, false, true, false, false};
    const CommandCase cases[] = {
        {"createNewDocument: two lines", out::CreateFlowchart(3, "Untitled 1 - Flowchart"),
         "CreateFlowchart 3\nSetFlowchartTitle 3 Untitled 1 - Flowchart\n"},
        {"setDocumentTitle", out::SetFlowchartTitle(12, "Lotka"), "SetFlowchartTitle 12 Lotka\n"},
        {"setDocumentTitle, empty title", out::SetFlowchartTitle(1, ""), "SetFlowchartTitle 1 \n"},
        {"show", out::ShowFlowchart(3), "ShowFlowchart 3\n"},
        {"closeDocument, negative number", out::CloseFlowchart(-1), "CloseFlowchart -1\n"},
        {"checkEquations: two blanks", out::CheckEquations(5), "CheckEquations  5\n"},
        {"requestModelData", out::GetModelData(7), "GetModelData 7\n"},
        {"setIconDirectoryPath", out::SetIconDirectory("/home/ann/Icons/"),
         "SetIconDirectory /home/ann/Icons/\n"},
        {"setTempFilePath", out::SetTmpFilePath("/run/user/1000/tolvane/"),
         "SetTmpFilePath /run/user/1000/tolvane/\n"},
        {"hideServer", out::HideVtServer(), "HideVtServer\n"},
        {"quitServer: no line end", out::ShutdownVisualTolvane(), "ShutdownVisualTolvane"},
        {"getVersion: no line end", out::GetVtVersion(), "GetVtVersion"},
        {"getJavaVersion: no line end", out::GetJavaVersion(), "GetJavaVersion"},
        {"setModelData", out::SetModelData(3, "/Apps/TempFiles/3/"),
         "SetModelData 3 /Apps/TempFiles/3/\n"},
        {"selectIcon", out::SelectIcon(2, 17), "SelectIcon 2 17\n"},
        {"openIcon", out::OpenIcon(2, 0), "OpenIcon 2 0\n"},
        {"copyPrefs, defaults", out::SetPreferences(prefs), "SetPreferences 1 30 10 0 1 1 1 1\n"},
        {"copyPrefs, others", out::SetPreferences(other), "SetPreferences 2 -5 0 1 0 1 0 0\n"},
        {"requests without line ends join the next command",
         out::GetVtVersion() + out::GetJavaVersion() + out::ShowFlowchart(1),
         "GetVtVersionGetJavaVersionShowFlowchart 1\n"},
    };
    // The trace names the failing case, since all cases share one assertion.
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, c.expected);
    }
}

TEST(OutgoingCommands, TextsCannotStartALineOfTheirOwn) {
    // Per the expected text, a "\n" becomes one blank and a "\r\n" becomes two, so "Run 3" cannot
    // arrive as a command of its own.
    EXPECT_EQ(out::SetFlowchartTitle(3, "a\nRun 3\r\nb"), "SetFlowchartTitle 3 a Run 3  b\n");
    EXPECT_EQ(out::SetModelData(3, "/tmp/x\r\nShutdownVisualTolvane/"),
              "SetModelData 3 /tmp/x  ShutdownVisualTolvane/\n");
    // The 8-byte string has a NUL after "a", and the text ends there, dropping "\nRun 3".
    EXPECT_EQ(out::SetFlowchartTitle(3, std::string("a\0\nRun 3", 8)), "SetFlowchartTitle 3 a\n");
    // CreateFlowchart's second line, the title, is cleaned the same way.
    EXPECT_EQ(out::CreateFlowchart(4, "x\ny"), "CreateFlowchart 4\nSetFlowchartTitle 4 x y\n");
}

TEST(OutgoingCommands, LongLinesAreCutAndKeepTheirLineFeed) {
    // The full line is the 20-byte head plus the title and a line feed, so these lengths fall on
    // either side of kMaxOutgoingLine.
    for (std::size_t len : {1000u, 1002u, 1003u, 5000u}) {
        SCOPED_TRACE(len);
        const std::string title(len, 'x');
        const std::string full = "SetFlowchartTitle 3 " + title + "\n";
        const std::string line = out::SetFlowchartTitle(3, title);
        if (full.size() <= kMaxOutgoingLine) {
            EXPECT_EQ(line, full);
        } else {
            // A cut line is exactly kMaxOutgoingLine long and keeps the first kMaxOutgoingLine - 1
            // bytes of the full line, with its last byte replaced by the line feed.
            ASSERT_EQ(line.size(), kMaxOutgoingLine);
            EXPECT_EQ(line.back(), '\n');
            EXPECT_EQ(line.substr(0, kMaxOutgoingLine - 1), full.substr(0, kMaxOutgoingLine - 1));
        }
        // Whether cut or not, the result is always a single line.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    }
}

TEST(OutgoingCommands, PathsThatDoNotFitAreRefusedNotCut) {
    struct Case {
        std::string head;  // the line before the path
        std::function<std::string(std::string_view)> command;
    };
    const Case cases[] = {
        {"SetTmpFilePath ", [](std::string_view p) { return out::SetTmpFilePath(p); }},
        {"SetIconDirectory ", [](std::string_view p) { return out::SetIconDirectory(p); }},
        {"SetModelData 12 ", [](std::string_view p) { return out::SetModelData(12, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        // Room is what is left after the head and the line feed. The fitting path is 1 + (room -
        // 2) + 1 = room bytes and the longer one is room + 1, which is why the message names room
        // + 1 and room.
        const std::size_t room = kMaxOutgoingLine - 1 - c.head.size();
        const std::string fits = "/" + std::string(room - 2, 'p') + "/";
        EXPECT_EQ(c.command(fits), c.head + fits + "\n");
        const std::string longer = "/" + std::string(room - 1, 'p') + "/";
        // The longer path must throw PathTooLong rather than return a cut line.
        try {
            c.command(longer);
            ADD_FAILURE() << "a path one byte too long is sent";
        } catch (const PathTooLong& e) {
            EXPECT_EQ(std::string(e.what()),
                      "the path is " + std::to_string(room + 1) +
                          " bytes long, and the flowchart editor takes at most " +
                          std::to_string(room) + " here");
        }
    }
}

// MacToJavaPath drops the first colon part, so "Disk:a:b" gives "/a/b/". It also rewrites its
// argument in place to ":a:b:", with colons at both ends.
TEST(EditorPaths, ColonPathsBecomeSlashPaths) {
    struct Case {
        std::string in, out, rewritten;
    };
    const Case cases[] = {
        {"Disk:Users:ann:TempFiles:7", "/Users/ann/TempFiles/7/", ":Users:ann:TempFiles:7:"},
        {"Disk:a:b", "/a/b/", ":a:b:"},
        {"Disk:", "/", "::"},
        {"Disk:Apps:TempFiles:3", "/Apps/TempFiles/3/", ":Apps:TempFiles:3:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string path = c.in;
        EXPECT_EQ(MacToJavaPath(path), c.out);
        EXPECT_EQ(path, c.rewritten);
    }
    // EditorPath adds a missing trailing slash and resolves "..", so "/tmp/a/../b" gives
    // "/tmp/b/".
    EXPECT_EQ(EditorPath("/tmp/links/3"), "/tmp/links/3/");
    EXPECT_EQ(EditorPath("/tmp/links/"), "/tmp/links/");
    EXPECT_EQ(EditorPath("/tmp/a/../b"), "/tmp/b/");
}

}  // namespace
}  // namespace tolvane::flowchart
