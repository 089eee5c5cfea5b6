/*
 * Tests page geometry, the stored form of a page format, which pages a print job draws, and the
 * print service's fallback to PDF output. With no printer installed, a stub file dialog installed
 * through FileDialogs::Set supplies the PDF path, and PrintDialog must run before Print so that
 * the settings carry that path. Each test stands alone, but the service is a shared singleton, so
 * tests that replace the dialog reset it afterwards.
 */
#include "platform/ui/print.h"

#include <gtest/gtest.h>

#include <QPdfWriter>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/ui/application.h"
#include "platform/ui/services.h"

using namespace tolvane;
using namespace tolvane::ui;

TEST(PageFormat, DefaultIsLetterWithQuarterInchMargins) {
    PageFormat f = PageFormat::Default(300);
    // At 300 dots per inch, the sheet's sides are 11 × 300 = 3300 and 8.5 × 300 = 2550, and the
    // quarter-inch margin is 75, so the printable corners are 3300 − 75 = 3225 and 2550 − 75 =
    // 2475.
    EXPECT_EQ(f.paper, (Rect{0, 0, 3300, 2550}));
    EXPECT_EQ(f.printable, (Rect{75, 75, 3225, 2475}));
    EXPECT_TRUE(f.Valid());
    PageFormat at72 = f.AtResolution(72);
    // Converting to 72 dpi must give exactly the 72 dpi default, and converting back must restore
    // the 300 dpi values, so rescaling may not lose precision here.
    EXPECT_EQ(at72, PageFormat::Default(72));
    EXPECT_EQ(at72.AtResolution(300), f);
}

TEST(PageFormat, StoredFormRoundTripsAndRefusesDamage) {
    PageFormat f = PageFormat::Default(600);
    f.landscape = true;
    f.printable = Rect{10, 20, 6000, 4000};
    std::string flat = f.Flatten();
    ASSERT_TRUE(PageFormat::Unflatten(flat).has_value());
    EXPECT_EQ(*PageFormat::Unflatten(flat), f);
    EXPECT_FALSE(PageFormat::Unflatten("").has_value());
    // The stored form must match in length exactly: one byte short or one extra byte is refused.
    EXPECT_FALSE(PageFormat::Unflatten(flat.substr(0, flat.size() - 1)).has_value());
    EXPECT_FALSE(PageFormat::Unflatten(flat + "x").has_value());
    struct Case {
        const char* name;
        size_t at;
        char byte;
    } cases[] = {
        {"signature", 0, 'x'},     {"version", 4, 9},
        {"zero resolution", 5, 0}, {"printable past the paper", 9 + 16 + 14, 0x7F},
        {"landscape flag", 41, 2},
    };
    for (const Case& c : cases) {
        std::string bad = flat;
        // A single changed byte would leave the four-byte resolution nonzero, so that case
        // overwrites all four bytes with zeros.
        if (c.at == 5)
            bad.replace(5, 4, std::string(4, '\0'));
        else
            bad[c.at] = c.byte;
        EXPECT_FALSE(PageFormat::Unflatten(bad).has_value()) << c.name;
    }
}

// Page numbers in the settings count from one, and the result counts from zero. For example, pages
// 2 to 3 of 5 give {1, 2}. The range is clipped to the document, copies repeat the whole range,
// and zero copies still print once.
TEST(PagesToPrint, RangeAndCopies) {
    struct Case {
        const char* name;
        int copies, first, last, pages;
        std::vector<int32_t> want;
    } cases[] = {
        {"all", 1, 1, 0x7FFF, 3, {0, 1, 2}},
        {"a range", 1, 2, 3, 5, {1, 2}},
        {"copies are collated", 2, 1, 2, 2, {0, 1, 0, 1}},
        {"range past the end", 1, 2, 9, 3, {1, 2}},
        {"empty range", 1, 3, 2, 5, {}},
        {"no pages", 1, 1, 0x7FFF, 0, {}},
        {"zero copies print once", 0, 1, 1, 1, {0}},
        {"first page below one", 1, -4, 1, 2, {0}},
    };
    for (const Case& c : cases) {
        PrintSettings s;
        s.copies = c.copies;
        s.firstPage = c.first;
        s.lastPage = c.last;
        EXPECT_EQ(PagesToPrint(s, c.pages), c.want) << c.name;
    }
}

namespace {

// A file dialog stub: an empty path answers the save dialog with a cancel, and every call records
// the title and name it was asked with.
class AnswerSave : public FileDialogs {
public:
    explicit AnswerSave(std::string path) : path_(std::move(path)) {}
    std::optional<SaveChoice> AskSave(const std::string& title, const std::string& name,
                                      const std::vector<std::string>&) override {
        asked = title + " / " + name;
        if (path_.empty()) return std::nullopt;
        SaveChoice c;
        c.path = path_;
        return c;
    }
    std::optional<std::string> AskOpen(const std::string&) override { return std::nullopt; }
    std::string asked;

private:
    std::string path_;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    // Searching again from at + 1 means overlapping matches are counted too.
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(PrintService, WithoutAPrinterTheJobGoesToTheNamedPdfFile) {
    PrintService& printing = PrintService::Get();
    // The PDF path is taken only when no printer exists, so on a machine with one this test cannot
    // run.
    if (printing.HasPrinter()) GTEST_SKIP() << "a printer is installed here";
    EXPECT_EQ(printing.MaxResolution(), 300);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tolvane_print_" + std::to_string(::getpid()) + ".pdf"))
                                 .string();
    std::filesystem::remove(path);

    // Cancelling the file dialog cancels the print.
    AnswerSave cancel("");
    FileDialogs::Set(&cancel);
    PrintSettings none;
    EXPECT_FALSE(printing.PrintDialog(PageFormat::Default(), 3, none));
    EXPECT_EQ(cancel.asked, "Print to PDF / Printout.pdf");

    AnswerSave answer(path);
    FileDialogs::Set(&answer);
    PrintSettings s;
    ASSERT_TRUE(printing.PrintDialog(PageFormat::Default(), 3, s));
    // The stub lives on this stack frame, so it is removed before the test can leave.
    FileDialogs::Set(nullptr);
    EXPECT_EQ(s.pdfPath, path);
    s.firstPage = 2;
    s.copies = 2;

    // Pages 2 to 3 of 3, in two copies, become the drawn sequence {1, 2, 1, 2}. The port is sized
    // in 100 dpi units, yet the PDF's media box is still 612 × 792 points.
    PageFormat f = PageFormat::Default(100);
    std::vector<int32_t> drawn;
    printing.Print(f, s, 3, [&](gfx::Port& port, int32_t page) {
        drawn.push_back(page);
        EXPECT_EQ(port.bounds(), f.paper);
        port.PaintRect(f.printable.inset(50, 50));
    });
    EXPECT_EQ(drawn, (std::vector<int32_t>{1, 2, 1, 2}));
    std::string pdf = read_all(path);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    // Four page objects (the page-tree object is "/Type /Pages").
    EXPECT_EQ(count_of(pdf, "/Type /Page\n") + count_of(pdf, "/Type /Page\r") +
                  count_of(pdf, "/Type /Page "),
              4)
        << pdf.substr(0, 2000);
    // The sheet is letter size: 612 x 792 points.
    EXPECT_NE(pdf.find("/MediaBox [0 0 612.000000 792.000000]"), std::string::npos);
    std::filesystem::remove(path);
}

TEST(PrintService, AnUnwritableFileIsAnError) {
    PrintService& printing = PrintService::Get();
    if (printing.HasPrinter()) GTEST_SKIP() << "a printer is installed here";
    PrintSettings s;
    s.pdfPath = "/nonexistent-folder/x.pdf";
    EXPECT_THROW(printing.Print(PageFormat::Default(), s, 1, [](gfx::Port&, int32_t) {}),
                 PlatformError);
    // A default-constructed format is expected to be refused, just as an unwritable path is.
    PageFormat bad;
    s.pdfPath = "/tmp/never.pdf";
    EXPECT_THROW(printing.Print(bad, s, 1, [](gfx::Port&, int32_t) {}), PlatformError);
}
