/*
 * Runs the modal print preview for a Printable commander: a window layout, registered once, places
 * the paging buttons, the page text, the command buttons and a PreviewPane. FinishCreateSelf
 * records the pane's frame as the largest place and calls build_printout. build_printout lays the
 * printable out in a fresh Printout, fits the pane to the paper's proportions and calls show_page.
 * show_page records the current page into the pane and updates the page text and button states.
 * The paging buttons and keys reach show_page through go_to, and Page Setup and Margins rebuild
 * the printout when they report a change.
 */
#include "app/printing/print_preview.h"

#include <algorithm>
#include <new>

#include "app/dialogs/errors.h"
#include "app/printing/margins.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

const gfx::RGBColor kPlaceColor{0xC8C8, 0xC8C8, 0xC8C8};  // around the page
const gfx::RGBColor kFrameColor{0x5555, 0x5555, 0x5555};  // the line around the page

// The window is as large as the desktop allows, so that the page shows as large as it can, and at
// least wide enough for its rows. Navigation stands above the page, centred on the page text; the
// commands below it; the page's place, on grey, fills what is between.
void register_layout() {
    // Registration happens once per layout number; later calls to Show reuse the registered
    // builder.
    if (ui::HasWindowLayout(PrintPreview::kLayout)) return;
    ui::RegisterWindowLayout(PrintPreview::kLayout, [](ui::Commander* super) -> ui::WindowPane* {
        const ui::Rect d = ui::DesktopBounds();
        // Worked example for a 1440 x 900 desktop: h = clamp(840, 420, 900) = 840 and w =
        // clamp(840 * 3 / 4 + 40 = 670, 600, 1400) = 670, a portrait window centred on the
        // desktop.
        const int32_t h = std::clamp(d.height() - 60, 420, 900);
        const int32_t w = std::clamp(h * 3 / 4 + 40, 600, d.width() - 40);
        constexpr int32_t kBH = 28, kNavW = 86, kGap = 10, kTextW = 130, kTextGap = 12;
        ui::Column c(ui::InsideMargins(w, h, 20, 12, 20, 14), 14);
        ui::Row nav = c.NextRow(kBH);
        // The page text is centred on the window width; the back and forward rows run from the
        // column's edges to within kTextGap of it.
        const ui::Rect text = ui::Rect::FromSize((w - kTextW) / 2, nav.Top() + 4, kTextW, 20);
        ui::Row back(c.Area().left, nav.Top(), text.left - kTextGap, kGap);
        ui::Row forward(text.right + kTextGap, nav.Top(), c.Area().right, kGap);
        // Filling from the right puts Previous beside the page text and First outside it; forward
        // mirrors this with Next beside the text and Last outside it.
        const ui::Rect previous = back.NextFromRight(kNavW, kBH),
                       first = back.NextFromRight(kNavW, kBH);
        const ui::Rect next = forward.Next(kNavW, kBH), last = forward.Next(kNavW, kBH);
        ui::Row commands = c.BottomRow(kBH, kGap);
        const ui::Rect pageSetup = commands.Next(118, kBH), margins = commands.Next(100, kBH);
        const ui::Rect print = commands.NextFromRight(96, kBH),
                       close = commands.NextFromRight(96, kBH);
        ui::Rect place = c.Rest();
        // The place stops 14 pixels above the command row, so the grey area never runs under the
        // buttons.
        place.bottom = commands.Top() - 14;

        auto* p = new PrintPreview(super, ui::Rect::FromSize(d.left + (d.width() - w) / 2,
                                                             d.top + (d.height() - h) / 2, w, h));
        p->SetDescriptor("Print Preview");
        auto button = [&](ui::PaneIDT id, const ui::Rect& frame, const char* title) {
            new ui::PushButton(p, id, frame, title, id);
        };
        button(PrintPreview::button_first, first, "First");
        button(PrintPreview::button_previous, previous, "Previous");
        auto* pageText = new ui::StaticText(p, PrintPreview::text_page, text, "");
        pageText->SetAlignment(ui::StaticText::Align::Center);
        button(PrintPreview::button_next, next, "Next");
        button(PrintPreview::button_last, last, "Last");
        button(PrintPreview::button_page_setup, pageSetup, "Page Setup\xC9");
        button(PrintPreview::button_margins, margins, "Margins\xC9");
        button(PrintPreview::button_print, print, "Print\xC9");
        button(PrintPreview::button_close, close, "Close");
        // The largest place of the page; the pane is fitted into it with the page's proportions.
        new PreviewPane(p, PrintPreview::pane_preview, place);
        p->SetDefaultButton(PrintPreview::button_print);
        p->SetCancelButton(PrintPreview::button_close);
        return p;
    });
}

}  // namespace

// ---- PreviewPane

PreviewPane::PreviewPane(ui::View* super, ui::PaneIDT id, const ui::Rect& frame)
    : ui::Pane(super, id, frame) {
    drawsSelf_ = true;
}

void PreviewPane::SetPicture(gfx::Picture p) {
    picture_ = std::move(p);
    Refresh();
}

void PreviewPane::DrawSelf(gfx::Port& port) {
    const ui::Rect r = GetLocalFrame();
    port.RGBBackColor(gfx::kWhite);
    port.EraseRect(r);
    // An empty frame stands for a page that could not be recorded, or for no printout at all, so a
    // centred message replaces the page; the baseline sits at half the height plus half of ascent
    // minus descent.
    if (picture_.frame().empty()) {
        const std::string text = "Not enough memory to create preview image";
        gfx::FontInfo fi = port.GetFontInfo();
        port.MoveTo(r.left + (r.width() - port.StringWidth(text)) / 2,
                    r.top + (r.height() + fi.ascent - fi.descent) / 2);
        port.DrawString(text);
        return;
    }
    // The picture covers the whole paper and is scaled into the pane, which build_printout has
    // sized to the paper's proportions.
    picture_.Draw(port, r);
}

// ---- PrintPreview

void PrintPreview::Show(ui::Commander* printable) {
    // FinishCreateSelf later recovers this Printable from the dialog's super commander, so any
    // other commander gets no dialog.
    if (dynamic_cast<Printable*>(printable) == nullptr) return;
    register_layout();
    DialogBox::DoModal(kLayout, printable);
}

PrintPreview::PrintPreview(ui::Commander* owner, const ui::Rect& contentBounds)
    : DialogBox(owner, contentBounds, ui::wattr::Modal) {}

PrintPreview::~PrintPreview() = default;

void PrintPreview::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    pane_ = FindPane<PreviewPane>(pane_preview);
    // place_ keeps the frame the layout gave the pane; it must be saved before build_printout
    // resizes the pane inside it.
    if (pane_ != nullptr) place_ = pane_->GetFrame();
    printable_ = dynamic_cast<Printable*>(GetSuperCommander());
    build_printout();
}

void PrintPreview::enable(ui::PaneIDT id, bool on) {
    if (ui::Pane* b = FindPaneByID(id)) on ? b->Enable() : b->Disable();
}

void PrintPreview::build_printout() {
    if (printable_ == nullptr) return;
    ui::BusyCursor busy;
    // Resetting first runs the old printout's printCleanup before the new Printout asks the
    // printable for its page count again.
    printout_.reset();
    printout_ = std::make_unique<Printout>(*printable_, window_title_of(*GetSuperCommander()));
    if (pane_ != nullptr) {
        const ui::Rect r = fit_page(place_, printout_->pageWidth(), printout_->pageHeight());
        pane_->PlaceInSuperAt(r.left, r.top);
        pane_->ResizeFrameTo(r.width(), r.height());
        // Refresh repaints the whole dialog, so the grey place and the frame follow the pane's new
        // size.
        Refresh();
    }
    // With no pages last_ is -1. current_ is clamped into 0..max(0, last_): page index 7 with 5
    // pages becomes 4, and with no pages it becomes 0.
    last_ = printout_->pageCount() - 1;
    current_ = std::clamp(current_, 0, std::max(0, last_));
    show_page();
}

void PrintPreview::show_page() {
    const bool any = printout_ != nullptr && last_ >= 0;
    if (pane_ != nullptr) {
        gfx::Picture page;  // an empty frame shows that there was no memory for the page
        try {
            if (any)
                page = printout_->preview(current_);
            else if (printout_ != nullptr)
                page = gfx::Picture(
                    gfx::Rect::FromSize(0, 0, printout_->pageWidth(), printout_->pageHeight()));
        } catch (const std::bad_alloc&) {
            // An allocation failure while recording leaves an empty picture, which PreviewPane
            // draws as the memory message.
            page = gfx::Picture();
        }
        pane_->SetPicture(std::move(page));
    }
    if (ui::Pane* t = FindPaneByID(text_page))
        t->SetDescriptor(any ? "Page " + std::to_string(current_ + 1) + " of " +
                                   std::to_string(last_ + 1)
                             : std::string("Nothing to print"));
    // First and Previous are enabled only after page 0, Next and Last only before last_, and Print
    // only when there are pages.
    enable(button_first, any && current_ > 0);
    enable(button_previous, any && current_ > 0);
    enable(button_next, any && current_ < last_);
    enable(button_last, any && current_ < last_);
    enable(button_print, any);
}

void PrintPreview::go_to(int page) {
    // Out-of-range requests are clamped: Previous on page 0 asks for -1, is clamped back to 0,
    // equals current_ and returns without redrawing.
    if (last_ < 0) return;
    page = std::clamp(page, 0, last_);
    if (page == current_) return;
    current_ = page;
    show_page();
}

bool PrintPreview::HandleMessage(int32_t message, void*) {
    switch (message) {
    case button_previous: go_to(current_ - 1); return false;
    case button_next: go_to(current_ + 1); return false;
    case button_first: go_to(0); return false;
    case button_last: go_to(last_); return false;
    // Close is the only message answered with true; every other message returns false.
    case button_close: return true;
    case button_page_setup:
        // getPageFormat returns the session's shared format, so the page setup edits it in place;
        // the printout is rebuilt only when PageSetup returns true.
        if (printout_ && ui::PrintService::Get().PageSetup(printout_->getPageFormat()))
            build_printout();
        return false;
    case button_margins:
        // The new Printout reads the margins from the preferences again, so the rebuild picks up
        // what the dialog changed.
        if (Margins::Run(this)) build_printout();
        return false;
    case button_print:
        if (printout_) {
            try {
                printout_->print();
            } catch (const ui::PlatformError& e) {
                // A print failure is reported and the preview stays on its current page.
                error_msg("Can't print \xD2" + window_title_of(*GetSuperCommander()) + "\xD3", e);
            }
        }
        return false;
    default: return false;
    }
}

bool PrintPreview::HandleKeyPress(const ui::KeyPress& key) {
    ui::PaneIDT button = 0;
    switch (key.keyCode) {
    case ui::key::Home: button = button_first; break;
    case ui::key::PageUp: button = button_previous; break;
    case ui::key::End: button = button_last; break;
    case ui::key::PageDown: button = button_next; break;
    default: return DialogBox::HandleKeyPress(key);
    }
    // The paging keys click the matching buttons, so they reach HandleMessage the same way as the
    // mouse. The key counts as handled even when no such button is found.
    if (auto* b = FindPane<ui::Control>(button)) b->SimulateHotSpotClick(10);
    return true;
}

void PrintPreview::DrawSelf(gfx::Port& port) {
    DialogBox::DrawSelf(port);
    port.RGBBackColor(kPlaceColor);
    port.EraseRect(place_);
    if (pane_ != nullptr) {
        gfx::PortState saved(port);
        port.RGBForeColor(kFrameColor);
        port.PenNormal();
        // The frame is drawn one pixel outside the pane's frame, so it borders the page without
        // covering it; PortState restores the pen and colours afterwards.
        port.FrameRect(pane_->GetFrame().inset(-1, -1));
    }
}

}  // namespace tolvane
