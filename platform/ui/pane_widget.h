// The widget behind a pane drawn by us: it shows the pane's image and hands clicks to the pane.
#pragma once

#include <QMouseEvent>
#include <QWidget>

#include "platform/ui/pane.h"

namespace tolvane::ui {

class PaneCanvas : public QWidget {
public:
    PaneCanvas(Pane* pane, QWidget* parent);
    Pane* pane() const { return pane_; }
    void detach() { pane_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void Click(QMouseEvent* e, bool secondOfDouble);
    Pane* pane_;
    int wheelRest_ = 0;  // eighths of a degree not yet turned into lines
};

// The pane that owns a widget (null for widgets that are not panes).
Pane* PaneOfWidget(QWidget* w);
void SetPaneOfWidget(QWidget* w, Pane* p);

// Click counting shared by all panes: a click on the same pane within 4 pixels of the previous one
// and within the platform's double-click interval (event times, in ms) counts one more; the press
// the toolkit reports as completing a double-click counts at least 2.
int CountClick(Pane* p, Point where, quint64 when, bool secondOfDouble);
// Mouse state seen by the layer (for StillDown and GetMouse).
void NoteMouse(bool down, const QPoint& global, Qt::KeyboardModifiers mods);

}  // namespace tolvane::ui
