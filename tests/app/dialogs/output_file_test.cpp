/*
 * Tests OutputFile. Its constructor asks the installed FileDialogs for a path and format, using
 * the title "Save <kind> As" and a suggested name made from the document's name, without its
 * extension, followed by the kind. The format list comes from a string list set with
 * set_string_list. ok() is false after a cancel. open creates or truncates the file and returns a
 * stream; failures come as ui::PlatformError, which report shows in a modal alert.
 */
#include "app/dialogs/output_file.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/dialogs/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

// Answers the save dialog with a path and a format, remembering what it was asked.
class SaveAnswer : public ui::FileDialogs {
public:
    // Records every argument. An empty path answers as a cancel, and replacing reflects whether
    // the file exists when the question is asked.
    std::optional<ui::SaveChoice> AskSave(const std::string& title, const std::string& name,
                                          const std::vector<std::string>& formats) override {
        askedTitle = title;
        askedName = name;
        askedFormats = formats;
        if (path.empty()) return std::nullopt;
        ui::SaveChoice c;
        c.path = path;
        c.format = format;
        c.replacing = fs::exists(path);
        return c;
    }
    std::optional<std::string> AskOpen(const std::string&) override { return std::nullopt; }
    std::string path;
    int format = 0;
    std::string askedTitle, askedName;
    std::vector<std::string> askedFormats;
};

class OutputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tolvane_output_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The answer object is installed for each test and removed in TearDown before the fixture,
        // which owns it, is destroyed.
        ui::FileDialogs::Set(&answer);
    }
    void TearDown() override {
        ui::FileDialogs::Set(nullptr);
        fs::remove_all(dir);
    }
    std::string read(const fs::path& p) {
        // Binary mode returns the "\r" line ending unchanged.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    SaveAnswer answer;
};

}  // namespace

TEST_F(OutputFixture, TheDialogsTitleNameAndFormats) {
    // Each entry begins with a four-character type code followed by its label, so format 1 selects
    // the type "CSV ". Only the first two labels are offered; neither the empty entry nor the one
    // after it appears.
    set_string_list(300, {"TEXTTab-separated text", "CSV Comma-separated text", "", "XXXXnever"});
    const std::string doc = "Lotka";
    answer.path = (dir / "t.csv").string();
    answer.format = 1;
    OutputFile f(&doc, "Table", 300);
    EXPECT_EQ(answer.askedTitle, "Save Table As");
    EXPECT_EQ(answer.askedName, "Lotka Table");
    EXPECT_EQ(answer.askedFormats,
              (std::vector<std::string>{"Tab-separated text", "Comma-separated text"}));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.type(), FourCC("CSV "));
    EXPECT_EQ(f.name(), "t.csv");

    // With no document the suggested name is just the kind, and a list id of 0 offers no formats
    // and gives type 0.
    OutputFile plain(nullptr, "Parameters", 0);
    EXPECT_EQ(answer.askedName, "Parameters");
    EXPECT_TRUE(answer.askedFormats.empty());
    EXPECT_EQ(plain.type(), 0u);
}

// The suggested name drops ".tvm". A typed name without an extension gets the extension from the
// chosen format's "(*.ext)" label, while an extension the user typed is kept.
TEST_F(OutputFixture, ExportsTakeTheExtensionOfTheirType) {
    set_string_list(301, {"TEXTTab-separated text (*.txt)", "CSV Comma-separated text (*.csv)"});
    const std::string doc = "Lotka.tvm";
    struct Row {
        const char* name;
        const char* typed;
        int format;
        const char* saved;
    } rows[] = {
        {"no extension: the format's", "t", 1, "t.csv"},
        {"tab format", "t", 0, "t.txt"},
        {"an extension of the user's stays", "t.dat", 1, "t.dat"},
    };
    for (const Row& r : rows) {
        answer.path = (dir / r.typed).string();
        answer.format = r.format;
        OutputFile f(&doc, "Table", 301);
        EXPECT_EQ(answer.askedName, "Lotka Table") << r.name;
        EXPECT_EQ(f.name(), r.saved) << r.name;
    }
    // The extension is read from the "(*" pattern in a label; a label without one gives an empty
    // string.
    EXPECT_EQ(OutputFile::format_extension("Picture (*.pict)"), ".pict");
    EXPECT_EQ(OutputFile::format_extension("Plain text"), "");
}

TEST_F(OutputFixture, CancelCreatesNothing) {
    answer.path.clear();
    OutputFile f(nullptr, "Graph", 0);
    EXPECT_FALSE(f.ok());
    // A cancelled dialog leaves the folder empty, so nothing is created before a path is chosen.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(OutputFixture, SavingOverAFileTruncatesItAndANewFileIsMade) {
    const fs::path p = dir / "params.txt";
    std::ofstream(p) << "a much longer earlier content";
    answer.path = p.string();
    OutputFile over(nullptr, "Parameters", 0);
    ASSERT_TRUE(over.ok());
    EXPECT_TRUE(over.replacing());
    {
        auto out = over.open(FourCC("ttxt"), FourCC("TEXT"));
        *out << "k = 2\r";
    }
    EXPECT_EQ(read(p), "k = 2\r");

    const fs::path q = dir / "new.txt";
    answer.path = q.string();
    OutputFile fresh(nullptr, "Parameters", 0);
    EXPECT_FALSE(fresh.replacing());
    { *fresh.open(FourCC("ttxt"), FourCC("TEXT")) << "x"; }
    EXPECT_EQ(read(q), "x");
}

TEST_F(OutputFixture, AFileThatCannotBeOpenedIsReportedWithItsName) {
    // The parent folder does not exist, so the dialog answer is accepted but open fails with
    // ENOENT.
    answer.path = (dir / "no-such-folder" / "g.pict").string();
    OutputFile f(nullptr, "Graph", 0);
    ASSERT_TRUE(f.ok());
    try {
        f.open(FourCC("ttxt"), FourCC("PICT"));
        ADD_FAILURE() << "opened";
    } catch (const ui::PlatformError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        std::string shown;
        // The hook reads the text of pane 1 and presses Return so that report returns. The message
        // names only the file, not its folder.
        ui::SetModalHook([&](ui::WindowPane& w) {
            shown = w.FindPaneByID(1)->GetDescriptor();
            QTest::keyClick(w.GetWidget(), Qt::Key_Return);
        });
        f.report(e);
        ui::SetModalHook(nullptr);
        EXPECT_EQ(shown, "Can't write \xD2g.pict\xD3 (Error " + std::to_string(ENOENT) + ")");
    }
}
