// Where a window's panes stand: one row per pane, the window first, then its panes depth first in
// the order they were built, each with its id and its frame in the window's content. A layout test
// keeps the rows of a dialog as a table and compares them, so that rearranging the code that builds
// the dialog provably moves no pane by a pixel.
#pragma once

#include <ostream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/pane.h"

namespace tolvane::testing {

struct PaneFrame {
    int id, left, top, width, height;
    bool operator==(const PaneFrame&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PaneFrame& f) {
    return os << "{" << f.id << ", " << f.left << ", " << f.top << ", " << f.width << ", "
              << f.height << "}";
}

inline void add_pane_frames(const ui::Pane& p, std::vector<PaneFrame>& out) {
    const gfx::Rect r = p.GetFrameInWindow();
    out.push_back({p.GetPaneID(), r.left, r.top, r.width(), r.height()});
    if (auto* v = dynamic_cast<const ui::View*>(&p))
        for (const ui::Pane* sub : v->GetSubPanes()) add_pane_frames(*sub, out);
}

inline std::vector<PaneFrame> pane_frames(const ui::Pane& window) {
    std::vector<PaneFrame> out;
    add_pane_frames(window, out);
    return out;
}

// Fails with the window's rows, written as a table to compare, when they are not `expected`.
inline void expect_pane_frames(const ui::Pane& window, const std::vector<PaneFrame>& expected) {
    const std::vector<PaneFrame> got = pane_frames(window);
    if (got == expected) return;
    std::ostringstream os;
    for (size_t i = 0; i < got.size() || i < expected.size(); ++i) {
        os << "  ";
        if (i < got.size()) os << got[i] << ",";
        if (i >= expected.size() || !(i < got.size() && got[i] == expected[i]))
            os << "  // expected " << (i < expected.size() ? expected[i] : PaneFrame{});
        os << "\n";
    }
    ADD_FAILURE() << "the panes of \"" << window.GetDescriptor() << "\" stand elsewhere:\n"
                  << os.str();
}

}  // namespace tolvane::testing
