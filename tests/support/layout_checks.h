// Checks that hold for any good layout of a window, whatever it shows: every pane lies inside the
// view that holds it (so inside its window), no two panes of one view overlap, and a label beside a
// field stands on the field's row. Only panes that are shown count: the panels of the tabs not
// chosen are left out.
//
// A label is a static text with words in it; it labels the field (an edit field or a control) that
// it stands wholly left of and is built just before (labels in a row before one field, such as
// "Name:" and "#", all count). A unit ("pixels") is a label built just after a field, wholly right
// of it and level with it (their frames share some height): a text built after a field is as often
// the caption of what follows. A label is on its field's row when their middles lie at most
// kRowSlack pixels apart: a label's text is drawn from the top of its frame, so a label a few
// pixels lower than its field's top lines up with the field's text.
//
// A pane that lies wholly inside a group box or a tab control of the same view stands on it, not
// over it: panels go on their tab control, and a box's panes may be its neighbours.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/pane.h"
#include "platform/ui/window.h"

namespace tolvane::testing {

constexpr int32_t kRowSlack = 3;

namespace layout_detail {

inline const char* kind_of(const ui::Pane& p) {
    if (dynamic_cast<const ui::StaticText*>(&p)) return "text";
    if (dynamic_cast<const ui::EditField*>(&p)) return "field";
    if (dynamic_cast<const ui::PushButton*>(&p)) return "button";
    if (dynamic_cast<const ui::CheckBox*>(&p)) return "check box";
    if (dynamic_cast<const ui::RadioButton*>(&p)) return "radio button";
    if (dynamic_cast<const ui::PopupMenu*>(&p)) return "pop-up menu";
    if (dynamic_cast<const ui::GroupBox*>(&p)) return "group box";
    if (dynamic_cast<const ui::TabsControl*>(&p)) return "tab control";
    if (dynamic_cast<const ui::ScrollBar*>(&p)) return "scroll bar";
    if (dynamic_cast<const ui::Control*>(&p)) return "control";
    if (dynamic_cast<const ui::WindowPane*>(&p)) return "window";
    if (dynamic_cast<const ui::View*>(&p)) return "view";
    return "pane";
}

// The pane in words: its kind, id, text and frame in the window.
inline std::string describe(const ui::Pane& p) {
    std::ostringstream os;
    os << kind_of(p) << " " << p.GetPaneID();
    if (const std::string text = p.GetDescriptor(); !text.empty()) os << " \"" << text << "\"";
    const gfx::Rect r = p.GetFrameInWindow();
    os << " {" << r.left << ", " << r.top << ", " << r.width() << ", " << r.height() << "}";
    return os.str();
}

inline bool inside(const gfx::Rect& inner, const gfx::Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

inline bool is_label(const ui::Pane& p) {
    return dynamic_cast<const ui::StaticText*>(&p) != nullptr &&
           p.GetDescriptor().find_first_not_of(" ") != std::string::npos;
}

inline bool is_field(const ui::Pane& p) {
    if (dynamic_cast<const ui::EditField*>(&p)) return true;
    return dynamic_cast<const ui::Control*>(&p) != nullptr &&
           dynamic_cast<const ui::ScrollBar*>(&p) == nullptr &&
           dynamic_cast<const ui::TabsControl*>(&p) == nullptr;
}

// Panes that other panes of their view may stand on.
inline bool carries_panes(const ui::Pane& p) {
    return dynamic_cast<const ui::GroupBox*>(&p) != nullptr ||
           dynamic_cast<const ui::TabsControl*>(&p) != nullptr;
}

// Whether two panes share some height.
inline bool level(const ui::Pane& a, const ui::Pane& b) {
    return a.GetFrame().top < b.GetFrame().bottom && b.GetFrame().top < a.GetFrame().bottom;
}

inline void check_row(const ui::Pane& label, const ui::Pane& field,
                      std::vector<std::string>& faults) {
    const gfx::Rect l = label.GetFrame(), f = field.GetFrame();
    if (std::abs((l.top + l.bottom) - (f.top + f.bottom)) <= 2 * kRowSlack) return;
    faults.push_back(describe(label) + " is not on the row of " + describe(field));
}

inline void check_view(const ui::View& view, std::vector<std::string>& faults) {
    std::vector<const ui::Pane*> shown;
    for (const ui::Pane* p : view.GetSubPanes())
        if (p->IsShownSelf()) shown.push_back(p);
    const gfx::Rect bounds = view.GetLocalFrame();
    for (const ui::Pane* p : shown)
        if (!inside(p->GetFrame(), bounds))
            faults.push_back(describe(*p) + " reaches out of " + describe(view));
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const ui::Pane &a = *shown[i], &b = *shown[j];
            if (a.GetFrame().intersect(b.GetFrame()).empty()) continue;
            if ((carries_panes(a) && inside(b.GetFrame(), a.GetFrame())) ||
                (carries_panes(b) && inside(a.GetFrame(), b.GetFrame())))
                continue;
            faults.push_back(describe(a) + " overlaps " + describe(b));
        }
    for (size_t k = 0; k < shown.size(); ++k) {
        const ui::Pane& field = *shown[k];
        if (!is_field(field)) continue;
        for (size_t j = k;
             j-- > 0 && is_label(*shown[j]) && shown[j]->GetFrame().right <= field.GetFrame().left;)
            check_row(*shown[j], field, faults);
        for (size_t j = k + 1;
             j < shown.size() && is_label(*shown[j]) &&
             shown[j]->GetFrame().left >= field.GetFrame().right && level(*shown[j], field);
             ++j)
            check_row(*shown[j], field, faults);
    }
    for (const ui::Pane* p : shown)
        if (auto* v = dynamic_cast<const ui::View*>(p)) check_view(*v, faults);
}

}  // namespace layout_detail

// What is wrong with the layout of a window (or of any view), one line per fault; none for a good
// layout.
inline std::vector<std::string> layout_faults(const ui::View& window) {
    std::vector<std::string> faults;
    layout_detail::check_view(window, faults);
    return faults;
}

// Fails, naming every fault, when the layout of a window is not good.
inline void expect_good_layout(const ui::View& window) {
    const std::vector<std::string> faults = layout_faults(window);
    if (faults.empty()) return;
    std::ostringstream os;
    for (const std::string& f : faults) os << "  " << f << "\n";
    ADD_FAILURE() << "the layout of \"" << window.GetDescriptor() << "\" is not good:\n"
                  << os.str();
}

}  // namespace tolvane::testing
