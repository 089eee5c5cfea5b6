#include "results/plot/drawing.h"

namespace tolvane {

void get_font(const gfx::Port& port, TextStyle& style) {
    const gfx::TextState& t = port.GetTextState();
    style.font = t.font;
    style.face = t.face;
    style.size = t.size;
}

void set_font(gfx::Port& port, const TextStyle& style) {
    gfx::TextState t = port.GetTextState();
    t.font = style.font;
    t.face = style.face;
    t.size = style.size;
    port.SetTextState(t);
}

void draw_vstring(gfx::Port& port, std::string_view text) {
    // The text in an upright image w wide and a + d high, baseline at a ...
    gfx::Bitmap upright = gfx::RenderText(port.GetTextState(), text);
    const int32_t w = upright.width(), h = upright.height();
    if (w <= 0 || h <= 0) return;
    // ... turned: the pixel at column j, row i goes to column i, row w - 1 - j.
    gfx::Bitmap turned(h, w);
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j) turned.set(i, w - 1 - j, upright.get(j, i));
    port.CopyBits(turned, port.GetPen(), gfx::mode::srcOr);
}

}  // namespace tolvane
