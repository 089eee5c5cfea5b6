// The print preview: one page at a time as it will be printed, with buttons to step through the
// pages, change the page setup or the margins (the pages are laid out again) and print.
#pragma once

#include <memory>
#include <string>

#include "app/dialogs/dialog_box.h"
#include "app/printing/printout.h"

namespace tolvane {

// The preview's page: a picture of the whole paper drawn scaled into the pane on white.
class PreviewPane : public ui::Pane {
public:
    PreviewPane(ui::View* super, ui::PaneIDT id, const ui::Rect& frame);
    // Replaces the picture and redraws.
    void SetPicture(gfx::Picture p);
    const gfx::Picture& GetPicture() const { return picture_; }
    void DrawSelf(gfx::Port& port) override;

private:
    gfx::Picture picture_;
};

class PrintPreview : public DialogBox {
public:
    // A number of its own: the dialogs of the model commands use 128 to 175.
    static constexpr int16_t kLayout = 190;
    // Panes and their messages.
    enum : ui::PaneIDT {
        pane_preview = 1,
        button_previous = 2,
        button_next = 3,
        button_close = 4,
        button_page_setup = 5,
        button_margins = 6,
        button_print = 7,
        text_page = 8,
        button_first = 9,
        button_last = 10,
    };

    // Shows the preview of a commander that is a Printable (modally); nothing for another.
    static void Show(ui::Commander* printable);

    PrintPreview(ui::Commander* owner, const ui::Rect& contentBounds);
    ~PrintPreview() override;

    bool HandleMessage(int32_t message, void* param) override;
    bool HandleKeyPress(const ui::KeyPress& key) override;
    void DrawSelf(gfx::Port& port) override;

    // Lays the printable out again on the session's page and shows the current page (kept when it
    // still exists, else the last).
    void build_printout();
    void show_page();
    int current_page() const { return current_; }
    int last_page() const { return last_; }
    Printout* printout() const { return printout_.get(); }
    // The area the preview pane is fitted into.
    const ui::Rect& largest_place() const { return place_; }

protected:
    void FinishCreateSelf() override;

private:
    void go_to(int page);
    void enable(ui::PaneIDT button, bool on);

    Printable* printable_ = nullptr;
    std::unique_ptr<Printout> printout_;
    PreviewPane* pane_ = nullptr;
    ui::Rect place_;
    int last_ = -1;
    int current_ = 0;
};

}  // namespace tolvane
