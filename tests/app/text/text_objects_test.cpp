// Embedded objects: a picture object's size on the screen and on the printer, the drawing of
// reaction objects with the display flags at both scales, and the picture files Insert Picture
// takes.
#include "app/text/text_objects.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "results/numfmt.h"
#include "storage/model_file.h"
#include "tests/app/editor_fixture.h"
#include "platform/gfx/picture_io.h"

namespace tolvane {
namespace {

using namespace testing;

// Scale from 72-point screen units to 300-dot printer units, about 4.1667; the tests use it as the
// second drawing scale beside 1.
constexpr float kPrinterScale = 300.0f / 72.0f;

// A picture of the given frame size that draws a frame around it.
std::string PictureData(int32_t w, int32_t h) {
    // The recorder's frame is w by h, so the encoded picture's frame has that size, and the frame
    // rectangle drawn fills it; the size test looks for that rectangle at its scaled size after
    // printing.
    gfx::Recorder r(gfx::Rect::FromSize(0, 0, w, h));
    r.FrameRect(gfx::Rect::FromSize(0, 0, w, h));
    return gfx::EncodePicture(r.take());
}

// Encodes a solid-coloured w by h image as PNG bytes in memory through Qt, for the importer to
// convert.
std::string PngFile(int w, int h) {
    QImage q(w, h, QImage::Format_RGB32);
    q.fill(qRgb(200, 30, 30));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    q.save(&buffer, "PNG");
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

// The text drawn into a picture, with where each string starts and the size it is drawn at.
struct Drawn {
    std::string text;
    gfx::Point at;
    int16_t size = 0;
    uint8_t face = 0;
};
// Walks the items in order and remembers the last Text state, so each non-empty DrawString is
// recorded with the size and face in force when it was drawn; empty strings are dropped.
std::vector<Drawn> DrawnStrings(const gfx::Picture& p) {
    std::vector<Drawn> out;
    gfx::TextState t;
    for (const gfx::Picture::Item& it : p.items()) {
        // A Text item sets the state for every string after it, so it is taken before the
        // DrawString check of the same pass.
        if (it.op == gfx::Picture::Op::Text) t = it.text;
        if (it.op == gfx::Picture::Op::DrawString && !it.s.empty())
            out.push_back({it.s, it.p, t.size, t.face});
    }
    return out;
}

TEST(PictureObjects, SizeIsTheFrameAtTheScaleWithRoomAround) {
    EditorWindow ew("ab");
    ew.e().SetSelection(1, 1);
    ew.e().InsertObject(text_objects::kPicture, PictureData(100, 50));
    text::EmbeddedObject* o = ew.e().ObjectAt(1);
    ASSERT_NE(o, nullptr);
    // At scale 1 the object is the 100 x 50 frame plus 4 across and 2 down.
    EXPECT_EQ(o->size(), (gfx::Point{104, 52}));
    // At the printer's scale: 100 x 300/72 = 416.67 and 50 x 300/72 = 208.33, rounded.
    EXPECT_EQ(text_objects::picture_size(o->data(), kPrinterScale), (gfx::Point{417 + 4, 208 + 2}));
    // Counting pages sets up the print copy read next; its object is measured at the printer
    // scale, so it matches picture_size at that scale.
    ASSERT_GT(ew.te->countPages(gfx::Rect{0, 0, 3000, 2400}, kPrinterScale), 0);
    text::EmbeddedObject* printed = ew.te->PrintCopy()->ObjectAt(1);
    ASSERT_NE(printed, nullptr);
    EXPECT_EQ(printed->size(), (gfx::Point{421, 210}));
    // Drawn inside its box, 2 pixels in from the left, top and right.
    gfx::Recorder rec(gfx::Rect{0, 0, 400, 400});
    ew.te->printPage(rec, gfx::Rect{0, 0, 3000, 2400}, kPrinterScale, 0);
    bool framed = false;
    // The frame is looked for at its scaled size, 417 x 208, and not at the object's 421 x 210.
    for (const gfx::Picture::Item& it : rec.picture().items())
        if (it.op == gfx::Picture::Op::FrameRect && it.r.width() == 417 && it.r.height() == 208)
            framed = true;
    EXPECT_TRUE(framed) << rec.picture().Describe();
    // Cleaning up discards the print copy, so PrintCopy returns null afterwards.
    ew.te->printCleanup();
    EXPECT_EQ(ew.te->PrintCopy(), nullptr);
    // Data that is not a picture still takes some room.
    EXPECT_EQ(text_objects::picture_size("junk", 1.0f), (gfx::Point{20, 18}));
}

TEST(ReactionObjects, TheDisplayFlagsChooseTheLinesBelowTheFirst) {
    chemrxn::gen g;
    // The second reaction consumes C, which is why the expected derivative of C also subtracts
    // RXN2.
    const chemrxn::rxn r(1, "A + 2B", "C", 2.0f, 0.5f);
    g.add(r);
    g.add(chemrxn::rxn(2, "C", "D", 1.0f, 1.0f));
    // Only A is given an initial value, so B and C are expected at 0.
    g.set_init("A", 3.0f);
    const std::string head = "1: A+2B ";
    const std::vector<std::string> rate = {"RXN1 = K1f*A*B^2 - K1r*C"};
    const std::vector<std::string> consts = {"K1f = 2", "K1r = 0.5"};
    const std::vector<std::string> inits = {"INIT A = 3", "INIT B = 0", "INIT C = 0"};
    const std::vector<std::string> diffs = {"d/dt(A) = -RXN1", "d/dt(B) = -2*RXN1",
                                            "d/dt(C) = +RXN1-RXN2"};
    // Concatenates line lists in the order given, which is the order the all-flags row expects.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A missing flags value leaves the look's flags pointer null, which shows the rate constants;
    // a pointer to 0 shows no lines below the first.
    struct Row {
        const char* name;
        std::optional<uint8_t> flags;
        std::vector<std::string> lines;
    } rows[] = {
        {"no flags: the rate constants", std::nullopt, consts},
        {"all off: the first line only", uint8_t(0), {}},
        {"rate", crf_rate, rate},
        {"rate constants", crf_kf_kr, consts},
        {"initial values", crf_init, inits},
        {"derivatives", crf_diffeq, diffs},
        {"all, in order", crf_all, join({rate, consts, inits, diffs})},
    };
    // Every row is drawn at both scales; the expected positions and sizes below are derived from
    // the scale and the font metrics.
    for (float scale : {1.0f, kPrinterScale}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " at scale " + std::to_string(scale));
            text_objects::RxnLook look;
            look.gen = &g;
            uint8_t flags = row.flags.value_or(0);
            // The pointer is to a local that lives for this iteration only.
            look.flags = row.flags ? &flags : nullptr;
            look.font = gfx::font::geneva;
            look.size = 12;
            look.scale = scale;
            const gfx::Point origin{10, 20};
            gfx::Recorder rec(gfx::Rect{0, 0, 2000, 2000});
            const gfx::Point size = text_objects::render_chemrxn(r, look, &rec, origin);
            // Drawing with no recorder must measure the same size as drawing into one.
            EXPECT_EQ(text_objects::render_chemrxn(r, look, nullptr, origin),
                      size);  // measuring alone
            const std::vector<Drawn> drawn = DrawnStrings(rec.picture());
            // Two bold strings for the first line, then one per expected line below it.
            ASSERT_EQ(drawn.size(), 2 + row.lines.size());
            // The first line in bold: the number and left side, the arrow, then the right side.
            gfx::TextState bold;
            bold.font = gfx::font::geneva;
            bold.size = fx2s(12 * scale);
            bold.face = gfx::face::bold;
            gfx::TextState plain = bold;
            plain.face = 0;
            EXPECT_EQ(drawn[0].text, head);
            // The right side is drawn after the arrow, with a leading space.
            EXPECT_EQ(drawn[1].text, " C");
            EXPECT_EQ(drawn[0].face, gfx::face::bold);
            EXPECT_EQ(drawn[0].size, bold.size);
            EXPECT_EQ(drawn[0].at.h, origin.h);
            const gfx::FontInfo bi = gfx::FontMetrics(bold), pi = gfx::FontMetrics(plain);
            // The first line is as tall as the taller of the bold ascent and the 9-point arrow,
            // plus the bold descent.
            const int32_t arrowH = fx2s(9 * scale);
            const int32_t first = std::max<int32_t>(bi.ascent, arrowH) + bi.descent;
            // The lines below: indented 36 points, one plain line height apart.
            const int32_t indent = fx2s(36 * scale), lineH = pi.ascent + pi.descent;
            // The first line's width is the bold head, a 24-point gap for the arrow and the bold
            // right side; each lower line can widen the object past it.
            int32_t width =
                gfx::TextWidth(bold, head) + fx2s(24 * scale) + gfx::TextWidth(bold, " C");
            for (size_t i = 0; i < row.lines.size(); ++i) {
                const Drawn& d = drawn[2 + i];
                EXPECT_EQ(d.text, row.lines[i]);
                EXPECT_EQ(d.face, 0);
                EXPECT_EQ(d.size, plain.size);
                // Line i's baseline is the first line's height plus i plain line heights plus the
                // plain ascent below the origin.
                EXPECT_EQ(d.at, (gfx::Point{origin.h + indent,
                                            origin.v + first + int32_t(i) * lineH + pi.ascent}));
                width = std::max(width, indent + gfx::TextWidth(plain, row.lines[i]));
            }
            // The height is the first line plus one plain line height per line below; with no
            // lines it is the first line alone.
            EXPECT_EQ(size, (gfx::Point{width, first + int32_t(row.lines.size()) * lineH}));
        }
    }
}

TEST(ReactionObjects, ThePrintCopyMeasuresWithTheWindowsFlagsAndNeverRegisters) {
    EditorWindow ew("x\r");
    // The pane keeps a pointer to this variable, so changing it later alters what the next page
    // count measures without setting the flags again.
    uint8_t flags = crf_all;
    ew.te->SetChemRxnFlags(&flags);
    ew.e().SetSelection(0, 0);
    ew.e().InsertObject(text_objects::kReaction, RxnRecord(1, "A", "B"));
    ew.settle();
    text::EmbeddedObject* screen = ew.e().ObjectAt(0);
    ASSERT_NE(screen, nullptr);
    const gfx::Point onScreen = screen->size();
    // This page count builds the print copy whose object is measured next.
    ASSERT_EQ(ew.te->countPages(gfx::Rect{0, 0, 3000, 2400}, kPrinterScale), 1);
    ASSERT_NE(ew.te->PrintCopy()->ObjectAt(0), nullptr);
    const gfx::Point printed = ew.te->PrintCopy()->ObjectAt(0)->size();
    // About the scale times larger (the 2-pixel margins are not scaled).
    EXPECT_NEAR(printed.h, onScreen.h * kPrinterScale, 6 * kPrinterScale);
    EXPECT_NEAR(printed.v, onScreen.v * kPrinterScale, 6 * kPrinterScale);
    // The copy's objects are not the pane's: the generator keeps one reaction 1 and no other.
    EXPECT_TRUE(ew.te->get_gen().exists(1));
    EXPECT_EQ(ew.te->get_gen().unique(), 2);
    // Fewer lines with fewer flags.
    flags = 0;
    ASSERT_EQ(ew.te->countPages(gfx::Rect{0, 0, 3000, 2400}, kPrinterScale), 1);
    EXPECT_LT(ew.te->PrintCopy()->ObjectAt(0)->size().v, printed.v / 4);
    gfx::Recorder rec(gfx::Rect{0, 0, 3000, 2400});
    ew.te->printPage(rec, gfx::Rect{0, 0, 3000, 2400}, kPrinterScale, 0);
    std::vector<std::string> texts;
    for (const Drawn& d : DrawnStrings(rec.picture())) texts.push_back(d.text);
    // With no flags only the bold first line and the pane's own text are drawn.
    EXPECT_EQ(texts, (std::vector<std::string>{"1: A ", " B", "x"}));
    ew.te->printCleanup();
    // Closing the copy removed nothing from the pane's generator.
    EXPECT_TRUE(ew.te->get_gen().exists(1));
}

TEST(PictureFiles, OurPictureFilesAndImagesAreTakenOthersRefused) {
    const std::string pict = PictureData(30, 20);
    // A 512-byte header followed by one of our pictures gives back the picture bytes unchanged.
    EXPECT_EQ(text_objects::picture_data_from_file(std::string(512, '\0') + pict), pict);
    const std::string png = PngFile(7, 5);
    // A 7 x 5 PNG becomes a picture with frame {0, 0, 5, 7}; its object size 11 x 7 is that frame
    // plus 4 across and 2 down.
    const std::string fromPng = text_objects::picture_data_from_file(png);
    std::optional<gfx::Picture> p = gfx::DecodePicture(fromPng);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->frame(), (gfx::Rect{0, 0, 5, 7}));
    EXPECT_EQ(text_objects::picture_size(fromPng, 1.0f), (gfx::Point{11, 7}));
    // Each file must be refused with exactly this message.
    struct Case {
        const char* name;
        std::string file;
        std::string reason;
    } cases[] = {
        {"empty", "", "the file is too short to hold a picture"},
        {"the header alone", std::string(512, '\0'), "the file is too short to hold a picture"},
        {"a header and junk", std::string(512, '\0') + "junk", "the file does not hold a picture"},
        {"a picture cut short", std::string(512, '\0') + pict.substr(0, pict.size() - 1),
         "the file does not hold a picture"},
        {"a PNG cut short", png.substr(0, png.size() - 20), "the image cannot be read"},
    };
    // Returning normally counts as a failure; only std::runtime_error is caught here, so another
    // exception type ends the test.
    for (const Case& c : cases) {
        try {
            text_objects::picture_data_from_file(c.file);
            ADD_FAILURE() << c.name << ": taken";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.reason) << c.name;
        }
    }
}

}  // namespace
}  // namespace tolvane
