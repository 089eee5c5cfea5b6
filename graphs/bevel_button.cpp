/*
 * Draws the graph windows' buttons from a table of character-art icons. icon_exists maps an id
 * from either the small or the large range onto one of sixteen art entries, icon_size gives the
 * square's side, and draw_icon paints each art row as runs of one letter. A BevelButton sizes
 * itself from its icon or its title when it is built. ClickSelf follows the mouse until it is
 * released and, if the release is inside, calls Click. Click flips a toggle quietly and then
 * broadcasts once to the listeners, which include the superview when it is a Listener. DrawSelf
 * fills the face for the pressed or on state, draws the cut-corner edge, then the icon or the
 * centred title.
 */
#include "graphs/bevel_button.h"

#include <algorithm>
#include <array>

#include "platform/ui/broadcaster.h"

namespace tolvane {

namespace {

// Both styles draw the same art; the large style only adds a 2-pixel inset on each side, so
// icon_size gives it 10 + 2 * 2 = 14.
constexpr int kArt = 10;  // the icons' art is 10 x 10 pixels

// The art of button v's icon, row by row: '.' is left alone, the letters are the colours below.
using Art = std::array<const char*, kArt>;
// The table is indexed by the id minus its style's base, so ids 203 and 303 both draw entry 3.
// draw_icon reads kArt characters of each string without checking their length.
const Art icon_art[16] = {
    // 0 run
    Art{"..........", ".gg.......", ".gggg.....", ".gggggg...", ".gggggggg.", ".gggggggg.",
        ".gggggg...", ".gggg.....", ".gg.......", ".........."},
    // 1 lock
    Art{"...####...", "..##..##..", "..#....#..", "..#....#..", ".########.", ".########.",
        ".####.###.", ".####.###.", ".########.", ".........."},
    // 2 overlay: two runs of one curve
    Art{"..........", ".##....##.", "#..#..#..#", "....##....", "..........", ".rr....rr.",
        "r..r..r..r", "....rr....", "..........", ".........."},
    // 3 table
    Art{"##########", "#..#.....#", "##########", "#..#.....#", "#..#.....#", "##########",
        "#..#.....#", "#..#.....#", "##########", ".........."},
    // 4 spectrum
    Art{"..........", "...#......", "...#......", "...#......", "...#..#...", "..##..#...",
        "..##.##...", ".###.###..", "##########", ".........."},
    // 5 legend
    Art{"##########", "#wwwwwwww#", "#rrrw###w#", "#wwwwwwww#", "#bbbw###w#", "#wwwwwwww#",
        "#gggw###w#", "#wwwwwwww#", "##########", ".........."},
    // 6 parameter box
    Art{"##########", "#yyyyyyyy#", "#y##y=y#y#", "#yyyyyyyy#", "#y#yy=##y#", "#yyyyyyyy#",
        "#y##y=y#y#", "#yyyyyyyy#", "##########", ".........."},
    // 7 trigger: a sawtooth split into traces
    Art{"..........", "...#...#..", "..##..##..", ".#.#.#.#..", "#..##..#..", "...#...#..",
        "...#...#..", "..........", "..........", ".........."},
    // 8 markers
    Art{"..........", ".......##.", ".......##.", "...##.....", "...##.....", "..........",
        "##........", "##....##..", "......##..", ".........."},
    // 9 grid
    Art{"+..+..+..+", "++++++++++", "+..+..+..+", "+..+..+..+", "++++++++++", "+..+..+..+",
        "+..+..+..+", "++++++++++", "+..+..+..+", ".........."},
    // 10 readout
    Art{"....#.....", "..#####...", ".#..#..#..", ".#..#..#..", "#########.", ".#..#..#..",
        ".#..#..#..", "..#####...", "....#.....", ".........."},
    // 11 readout that sets initial values
    Art{"...#......", ".#####....", ".#.#.#....", "#######...", ".#.#.#....", ".#####.bb.",
        "...#..b..b", "......b..b", "......b..b", ".......bb."},
    // 12 zoom out
    Art{"..####....", ".#....#...", "#......#..", "#.####.#..", "#......#..", ".#....#...",
        "..#####...", "......##..", ".......##.", "........##"},
    // 13 colour cycling
    Art{"..........", ".rr.gg.bb.", ".rr.gg.bb.", ".rr.gg.bb.", ".rr.gg.bb.", ".rr.gg.bb.",
        ".rr.gg.bb.", ".rr.gg.bb.", ".rr.gg.bb.", ".........."},
    // 14 dash cycling
    Art{"..........", "##########", "..........", "..........", "###.###.##", "..........",
        "..........", "#.#.#.#.#.", "..........", ".........."},
    // 15 nullclines
    Art{"#.........", ".#.......b", "..#.....b.", "...#...b..", "....#.b...", ".....#....",
        "....b.#...", "...b...#..", "..b.....#.", ".b.......#"},
};

// Letters not listed here, such as '#' and '=', take the default colour. draw_icon skips '.', so
// '.' never reaches this function.
gfx::RGBColor art_color(char c) {
    switch (c) {
    case 'r': return {0xC800, 0x1800, 0x1800};
    case 'g': return {0x1000, 0x9000, 0x2000};
    case 'b': return {0x1000, 0x4000, 0xC000};
    case 'y': return {0xFFFF, 0xF600, 0xB000};
    case 'w': return {0xFFFF, 0xFFFF, 0xFFFF};
    case '+': return {0x7000, 0x7000, 0x7000};
    default: return {0x2000, 0x2000, 0x2000};
    }
}

// The face fills for the off, on and pressed states, the edges for off and on, and the grey used
// for disabled art and titles.
const gfx::RGBColor face_off{0xF0F0, 0xF0F0, 0xF0F0};
const gfx::RGBColor face_on{0xC4C4, 0xD4D4, 0xE8E8};
const gfx::RGBColor face_pressed{0xA8A8, 0xBCBC, 0xD8D8};
const gfx::RGBColor edge_off{0x8C8C, 0x8C8C, 0x8C8C};
const gfx::RGBColor edge_on{0x4C4C, 0x6A6A, 0x9292};
const gfx::RGBColor grayed{0xA8A8, 0xA8A8, 0xA8A8};

// An id passes only if it is at least kSmallIconBase and its offset from its range's base is 0 to
// 15. For 250 the offset is 50, and 316 gives 16, so both fail. Text buttons have icon 0, which
// fails the first test.
bool icon_exists(int16_t icon) {
    const int v = icon >= kLargeIconBase ? icon - kLargeIconBase : icon - kSmallIconBase;
    return icon >= kSmallIconBase && v >= 0 && v < 16;
}

}  // namespace

// An unknown id gives 0 here, so the constructor makes a 6-by-6 key with no art.
int icon_size(int16_t icon) {
    if (!icon_exists(icon)) return 0;
    return icon >= kLargeIconBase ? 14 : kArt;
}

void draw_icon(gfx::Port& port, int16_t icon, gfx::Point at, bool enabled) {
    if (!icon_exists(icon)) return;
    const bool large = icon >= kLargeIconBase;
    const Art& art = icon_art[icon - (large ? kLargeIconBase : kSmallIconBase)];
    const int inset = large ? 2 : 0;
    // saved puts the port's drawing state back when the function returns, after the colour changes
    // below.
    gfx::PortState saved(port);
    port.PenNormal();
    for (int row = 0; row < kArt; ++row) {
        const char* line = art[static_cast<size_t>(row)];
        // Each run of equal characters is drawn as one horizontal line. On row ".gggg....." the
        // run starting at col 1 ends at 5, giving a line from column 1 to column 4.
        for (int col = 0; col < kArt;) {
            const char c = line[col];
            int end = col + 1;
            while (end < kArt && line[end] == c) ++end;
            if (c != '.') {
                // When disabled, the light letters 'w' and 'y' take the off face colour and every
                // other letter is grey.
                port.RGBForeColor(enabled ? art_color(c)
                                          : (c == 'w' || c == 'y' ? face_off : grayed));
                port.MoveTo(at.h + inset + col, at.v + inset + row);
                port.LineTo(at.h + inset + end - 1, at.v + inset + row);
            }
            col = end;
        }
    }
}

// Only kLargeButtonText gives 11 points; any other value, kSmallButtonText included, gives 9.
gfx::TextState BevelButton::TextTraits(int16_t traits) {
    gfx::TextState t;
    t.font = gfx::font::helvetica;
    t.face = 0;
    t.size = traits == kLargeButtonText ? 11 : 9;
    return t;
}

// The 6 extra pixels leave 3 on each side, which is why DrawSelf places the icon at r.left + 3. A
// large icon makes a 20-pixel-square button.
BevelButton::BevelButton(ui::View* super, ui::PaneIDT id, gfx::Point at, int16_t icon,
                         ui::MessageT message, Behavior behavior)
    : ui::Control(super, id,
                  gfx::Rect::FromSize(at.h, at.v, icon_size(icon) + 6, icon_size(icon) + 6),
                  message, 0, 0, 1),
      icon_(icon),
      behavior_(behavior) {
    drawsSelf_ = true;
}

// The frame starts empty and is resized once the title is measured: 6 pixels of margin on each
// side of the text, and 3 above and below it. A title 40 wide in a font with ascent 9 and descent
// 2 gives a 52 by 17 button.
BevelButton::BevelButton(ui::View* super, ui::PaneIDT id, gfx::Point at, const std::string& title,
                         int16_t traits, ui::MessageT message, Behavior behavior)
    : ui::Control(super, id, gfx::Rect::FromSize(at.h, at.v, 0, 0), message, 0, 0, 1),
      title_(title),
      traits_(traits),
      behavior_(behavior) {
    drawsSelf_ = true;
    const gfx::TextState t = TextTraits(traits);
    const gfx::FontInfo fi = gfx::FontMetrics(t);
    ResizeFrameTo(gfx::TextWidth(t, title) + 6 + 6, fi.ascent + fi.descent + 6);
}

// Without this, a superview that listens would hear no button unless something else added it.
void BevelButton::FinishCreateSelf() {
    if (auto* l = dynamic_cast<ui::Listener*>(GetSuperView())) AddListener(l);
}

// The parameter points at the member modifiers_, so it stays valid after Click returns.
void BevelButton::BroadcastValueMessage() {
    if (valueMessage_ != ui::msg::Nothing) BroadcastMessage(valueMessage_, &modifiers_);
}

// The toggle's value is set quietly so that only one message goes out, the one sent by
// BroadcastValueMessage.
void BevelButton::Click(uint16_t modifiers) {
    if (!IsEnabled()) return;
    modifiers_ = modifiers;
    clickModifiers_ = modifiers;
    if (behavior_ == Behavior::Toggle) SetValueQuietly(GetValue() != 0 ? 0 : 1);
    BroadcastValueMessage();
}

// A simulated click ignores the part and carries no modifiers.
void BevelButton::SimulateHotSpotClick(int16_t) { Click(0); }

// While the button is held, it redraws only when the mouse crosses the frame's edge. A release
// outside the frame ends the press without a click.
void BevelButton::ClickSelf(const ui::MouseDown& m) {
    pressed_ = true;
    Refresh();
    bool inside = true;
    while (ui::StillDown()) {
        const bool in = GetLocalFrame().contains(ui::GetMouse(*this));
        if (in != inside) {
            inside = in;
            pressed_ = in;
            Refresh();
        }
    }
    pressed_ = false;
    Refresh();
    if (inside) Click(m.modifiers);
}

// The face is inset by 1 so that the 1-pixel edge lines stay outside it.
void BevelButton::DrawSelf(gfx::Port& port) {
    const gfx::Rect r = GetLocalFrame();
    const bool on = GetValue() != 0, enabled = IsEnabled();
    port.PenNormal();
    port.RGBForeColor(pressed_ ? face_pressed : on ? face_on : face_off);
    port.PaintRect(r.inset(1, 1));
    // The edge with its corners cut, so that the button reads as a rounded key.
    port.RGBForeColor(enabled && on ? edge_on : edge_off);
    // Each side stops one pixel short of the corners, which leaves the corner pixels unpainted.
    port.MoveTo(r.left + 1, r.top);
    port.LineTo(r.right - 2, r.top);
    port.MoveTo(r.left + 1, r.bottom - 1);
    port.LineTo(r.right - 2, r.bottom - 1);
    port.MoveTo(r.left, r.top + 1);
    port.LineTo(r.left, r.bottom - 2);
    port.MoveTo(r.right - 1, r.top + 1);
    port.LineTo(r.right - 1, r.bottom - 2);
    // Only icon buttons have a nonzero icon_; text buttons keep 0.
    if (icon_ != 0) {
        draw_icon(port, icon_, gfx::Point{r.left + 3, r.top + 3}, enabled);
        return;
    }
    const gfx::TextState t = TextTraits(traits_);
    port.SetTextState(t);
    const gfx::FontInfo fi = gfx::FontMetrics(t);
    port.RGBForeColor(enabled ? gfx::kBlack : grayed);
    // The title is centred across the button, with its baseline 3 pixels plus the ascent below the
    // top, matching the padding the constructor added.
    port.MoveTo(r.left + (r.width() - gfx::TextWidth(t, title_)) / 2, r.top + 3 + fi.ascent);
    port.DrawString(title_);
}

}  // namespace tolvane
