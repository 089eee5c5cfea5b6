// What the text engine's tests share: a host whose mouse follows a script and whose drags drop
// where the script says, a clipboard in memory, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/picture.h"
#include "platform/text/engine.h"
#include "platform/ui/services.h"
#include "tests/support/memory_clipboard.h"

namespace tolvane::text::testing {

// The mouse positions a click goes through before the button comes up; a drag that drops at
// `dropAt` (or is cancelled).
class ScriptedHost : public TextHost {
public:
    std::deque<Point> path;
    bool dragMoves = false;
    std::optional<Point> dropAt;
    bool dropCopies = false;
    TextEngine* dropInto = nullptr;
    std::vector<Rect> invalid;
    int drags = 0;

    void InvalidateText(const Rect& r) override { invalid.push_back(r); }
    bool TrackMouse(Point& where) override {
        if (path.empty()) return false;  // released where the mouse last was
        where = path.front();
        path.pop_front();
        return true;
    }
    bool WaitMouseMoved(Point) override { return dragMoves; }
    int TrackDrag(const Rect&, ui::DragSupplier supply) override {
        ++drags;
        if (!dropAt || dropInto == nullptr) return ui::kDragCancelled;
        ui::DragData d = supply(ui::DragFlavor::StyledText);
        std::optional<Scrap> s = Scrap::Decode(d.styled.value_or(""));
        if (!s) return ui::kDragCancelled;
        return dropInto->Drop(*dropAt, *s, dropCopies) ? ui::kDragDropped : ui::kDragCancelled;
    }
};

using tolvane::testing::ClipboardScope;
using tolvane::testing::MemoryClipboard;

inline ui::KeyPress KeyCode(uint8_t code, uint16_t mods = 0) {
    ui::KeyPress k;
    k.keyCode = code;
    k.modifiers = mods;
    switch (code) {
    case ui::key::Backspace: k.charCode = 8; break;
    case ui::key::ForwardDelete: k.charCode = 127; break;
    case ui::key::Return: k.charCode = 13; break;
    case ui::key::Home: k.charCode = 1; break;  // the toolkit's Home is the object mark's code
    case ui::key::End: k.charCode = 4; break;
    default: k.charCode = 28; break;
    }
    return k;
}

inline ui::KeyPress Char(char c, uint16_t mods = 0) {
    ui::KeyPress k;
    k.charCode = static_cast<uint8_t>(c);
    k.keyCode = 0;
    k.modifiers = mods;
    return k;
}

inline void Type(TextEngine& e, std::string_view s) {
    for (char c : s) e.Key(Char(c));
}

// The lines of a text as strings, the return at a line's end shown as '|'.
inline std::vector<std::string> Lines(TextEngine& e) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < e.CountLines(); ++i) {
        Range r = e.GetLineRange(i);
        std::string s =
            e.GetText().substr(static_cast<size_t>(r.start), static_cast<size_t>(r.length()));
        for (char& c : s)
            if (c == kReturn) c = '|';
        out.push_back(s);
    }
    return out;
}

// The calls of a recorded drawing that put ink or background down, with the colour or text state
// set before them: what an op-for-op comparison looks at.
inline std::vector<std::string> DrawingOps(const gfx::Picture& p) {
    std::vector<std::string> out;
    std::istringstream in(p.Describe());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("EraseRect", 0) == 0 || line.rfind("PaintRect", 0) == 0 ||
            line.rfind("FrameRect", 0) == 0 || line.rfind("DrawString", 0) == 0 ||
            line.rfind("Fore", 0) == 0 || line.rfind("Text", 0) == 0)
            out.push_back(line);
    }
    // Repeated settings of the same colour or text state say nothing.
    std::vector<std::string> dedup;
    std::string lastFore, lastText;
    for (const std::string& s : out) {
        if (s.rfind("Fore", 0) == 0) {
            if (s == lastFore) continue;
            lastFore = s;
        } else if (s.rfind("Text", 0) == 0) {
            if (s == lastText) continue;
            lastText = s;
        }
        dedup.push_back(s);
    }
    return dedup;
}

}  // namespace tolvane::text::testing
