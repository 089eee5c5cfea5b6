/*
 * Checks the text helpers of the plot drawing code. A gfx::Recorder holds the text state and
 * colour, and a gfx::Image shows the pixels draw_vstring inks. set_font copies a TextStyle's font,
 * face and size onto the port and get_font reads them back, while both leave the colour untouched.
 * The colour converters must round-trip.
 */
#include "results/plot/drawing.h"

#include <gtest/gtest.h>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"

using namespace tolvane;

TEST(TextStyleOnAPort, GetAndSetCarryFontFaceAndSizeButNotTheColour) {
    gfx::Recorder port(gfx::Rect::FromSize(0, 0, 10, 10));
    port.RGBForeColor(gfx::RGBColor{0x1111, 0x2222, 0x3333});
    TextStyle style;
    style.font = gfx::font::times;
    style.face = face_bold | face_italic;
    style.size = 18;
    style.color = RGBColor{0xFFFF, 0, 0};
    set_font(port, style);
    EXPECT_EQ(port.GetTextState().font, gfx::font::times);
    EXPECT_EQ(port.GetTextState().face, gfx::face::bold | gfx::face::italic);
    EXPECT_EQ(port.GetTextState().size, 18);
    EXPECT_EQ(port.GetForeColor(), (gfx::RGBColor{0x1111, 0x2222, 0x3333}));

    TextStyle back;
    back.color = RGBColor{1, 2, 3};
    get_font(port, back);
    EXPECT_EQ(back.font, style.font);
    EXPECT_EQ(back.face, style.face);
    EXPECT_EQ(back.size, style.size);
    EXPECT_EQ(back.color, (RGBColor{1, 2, 3}));
    EXPECT_EQ(FromPortColor(ToPortColor(style.color)), style.color);
}

TEST(DrawVstring, TurnsTheTextCounterClockwiseAtThePen) {
    gfx::TextState t;
    t.font = gfx::font::geneva;
    t.size = 12;
    const std::string text = "Rabbits";
    gfx::Bitmap upright = gfx::RenderText(t, text);
    const int w = upright.width(), h = upright.height();
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);

    // The turned text is h wide and w tall, so a margin of 20 leaves room for it with the pen at
    // (5, 7).
    gfx::Image im(gfx::Rect::FromSize(0, 0, h + 20, w + 20));
    auto port = im.port();
    port->SetTextState(t);
    port->MoveTo(5, 7);
    draw_vstring(*port, text);
    // Pixel (j, i) of the upright text lands at (5 + i, 7 + w - 1 - j); nothing else is inked.
    int inked = 0;
    for (int v = 0; v < im.height(); ++v)
        for (int hh = 0; hh < im.width(); ++hh) {
            bool want = false;
            // Inverts that mapping: from image pixel (hh, v) it finds upright pixel (j, i).
            // Outside the text's box nothing may be black, with the top byte of each pixel
            // ignored.
            int i = hh - 5, j = w - 1 - (v - 7);
            if (i >= 0 && i < h && j >= 0 && j < w) want = upright.get(j, i);
            bool black = (im.pixel(hh, v) & 0xFFFFFF) == 0;
            inked += black;
            ASSERT_EQ(black, want) << "at " << hh << "," << v;
        }
    EXPECT_GT(inked, 0);
}
