/*
 * Runs a dialog whose tab control picks among panels. Panels are registered with add_panel before
 * FinishCreateSelf, which appends one tab per panel and picks the panel to open on. A panel is
 * built from its layout only when its tab is first chosen, in show_panel. Leaving a panel first
 * asks its validate, and a refusal puts the tab control back on the panel still shown. On OK the
 * shown panel is checked once more, then every panel that was built commits, hidden ones included,
 * before done; Cancel closes without any commit.
 */
#include "app/dialogs/tab_dialog.h"

#include "platform/ui/layout.h"

namespace tolvane {

TabDialog::TabDialog(ui::Commander* owner, const ui::Rect& contentBounds, uint32_t attributes,
                     ui::PaneIDT tabsID)
    : DialogBox(owner, contentBounds, attributes), tabsID_(tabsID) {}

void TabDialog::add_panel(int16_t layout, const std::string& title) {
    panels_.push_back(Panel{layout, title, nullptr});
}

void TabDialog::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    tabs_ = dynamic_cast<ui::TabsControl*>(FindPaneByID(tabsID_));
    const int n = static_cast<int>(panels_.size());
    // A preset index past the end, or one naming a tab without a panel, is dropped. A negative
    // preset stays negative, and the first panel with a layout is taken below.
    if (current_ >= n || (current_ >= 0 && panels_[static_cast<size_t>(current_)].layout == 0))
        current_ = -1;
    if (tabs_ == nullptr) return;
    for (const Panel& p : panels_) tabs_->AppendTab(p.title, p.layout != 0);
    // Example: layouts {0, 5, 7} with the default preset 0 drop to -1, then settle on index 1, and
    // the tab control is set to 2 because tab values count from 1. With no layout at all, current_
    // stays -1 and the value is 0.
    if (current_ < 0)
        for (int i = 0; i < n; ++i)
            if (panels_[static_cast<size_t>(i)].layout != 0) {
                current_ = i;
                break;
            }
    // Set before listening starts, so the start is not taken for a user's choice.
    tabs_->SetValueQuietly(current_ + 1);
    tabs_->AddListener(this);
}

void TabDialog::ActivateSelf() {
    DialogBox::ActivateSelf();
    // Only the first activation builds and shows the panel; later ones find shown_ set.
    if (shown_ == nullptr && current_ >= 0) show_panel();
}

void TabDialog::DrawSelf(gfx::Port& port) {
    DialogBox::DrawSelf(port);
    if (tabs_ == nullptr) return;
    const ui::Rect f = tabs_->GetFrameInWindow();
    const ui::Rect content = tabs_->GetContentRect();
    gfx::PortState saved(port);
    port.PenNormal();
    port.RGBForeColor(gfx::RGBColor{0xB4B4, 0xB4B4, 0xB4B4});
    // The frame starts one pixel above the tabs' content area, whose top is relative to the tab
    // control's frame, and runs to the bottom of that frame.
    port.FrameRect(ui::Rect{f.top + content.top - 1, f.left, f.bottom, f.right});
}

bool TabDialog::HandleMessage(int32_t message, void* param) {
    if (message == msg::OK) {
        // Returning false keeps the dialog open on the panel that refused.
        if (shown_ != nullptr && !shown_->validate()) return false;
        for (Panel& p : panels_)
            if (p.view != nullptr) p.view->commit();
        done();
        return true;
    }
    if (message == msg::Cancel) return true;
    if (tabs_ != nullptr && message == tabsID_) {
        show_panel();
        return false;
    }
    (void)param;
    return false;
}

void TabDialog::show_panel() {
    if (tabs_ == nullptr) return;
    const int wanted = tabs_->GetValue() - 1;
    const bool inRange = wanted >= 0 && wanted < static_cast<int>(panels_.size());
    bool shown = false;
    // A panel that refuses to be left, or a tab value outside the panels, ends with shown false.
    if (!(shown_ != nullptr && !shown_->validate()) && inRange) {
        Panel& p = panels_[static_cast<size_t>(wanted)];
        if (p.view == nullptr && p.layout != 0) {
            ui::View* container = tabs_->GetSuperView();
            ui::View* v = ui::MakeViewFromLayout(p.layout, container, this);
            p.view = dynamic_cast<TabDialogPanel*>(v);
            // A layout whose top view is not a TabDialogPanel is deleted again; the tab then has
            // no panel and falls back below.
            if (p.view == nullptr && v != nullptr) container->DeleteSubPane(v);
            if (p.view != nullptr) {
                ui::Rect content = tabs_->GetContentRect();
                ui::Rect tf = tabs_->GetFrame();
                p.view->PlaceInSuperAt(tf.left + content.left, tf.top + content.top);
            }
        }
        if (p.view != nullptr && p.view != shown_) {
            // The dialog takes the target first, so the old panel is not the target while it is
            // hidden.
            SwitchTarget(this);
            if (shown_ != nullptr) shown_->Hide();
            p.view->Show();
            SwitchTarget(p.view);
            shown_ = p.view;
            current_ = wanted;
            shown = true;
        } else if (p.view != nullptr) {
            shown = true;  // already in front
        }
    }
    if (!shown) {
        // Back to the tab of the panel still shown, without hearing of it.
        ui::ListeningPaused pause(*this);
        // current_ still names the panel shown; the tab control counts from 1.
        tabs_->SetValue(current_ + 1);
        tabs_->Refresh();
    }
}

}  // namespace tolvane
