// A user's clicks and keys as the toolkit delivers them: to one of our windows, which hands a click
// to the widget under the pointer (giving the keyboard focus as a click does) and a key to the
// widget that has the focus, never straight to a widget the test picked.
#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <string>

#include "platform/ui/window.h"

namespace tolvane::testing {

inline QWindow* toolkit_window(const ui::WindowPane& w) {
    return w.GetFrameWidget()->windowHandle();
}

// The point `at` of pane `p` (in the pane's own coordinates) in its window's toolkit window.
inline QPoint window_point(const ui::Pane& p, ui::Point at) {
    const ui::WindowPane* w = p.GetWindow();
    const QPoint content = w->GetWidget()->mapTo(w->GetFrameWidget(), QPoint(0, 0));
    const ui::Rect f = p.GetFrameInWindow();
    return content + QPoint(f.left + at.h, f.top + at.v);
}

// A click at `at` of pane `p`, or at its middle.
inline void click_in_window(const ui::Pane& p, ui::Point at) {
    QTest::mouseClick(toolkit_window(*p.GetWindow()), Qt::LeftButton, {}, window_point(p, at));
}
inline void click_in_window(const ui::Pane& p) {
    const ui::Rect f = p.GetLocalFrame();
    click_in_window(p, ui::Point{f.width() / 2, f.height() / 2});
}

// Keys pressed and text typed in window `w`.
inline void key_in_window(const ui::WindowPane& w, Qt::Key k) {
    QTest::keyClick(toolkit_window(w), k);
}
inline void type_in_window(const ui::WindowPane& w, const std::string& text) {
    for (char c : text) QTest::keyClick(toolkit_window(w), c);
}

}  // namespace tolvane::testing
