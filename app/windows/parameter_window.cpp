/*
 * Shows a document's visible parameters in a list, each row with its name, a mark when modified,
 * and its value. The window also lets the user choose the integration method, edit or reset the
 * selected value, and run. List rows start at 1: row k + 1 draws visible parameter k. The list
 * keeps the selected parameter's name so that refresh can select it again after rebuilding. A
 * typed value goes from the field through apply_field to the document's set_parm. refresh and
 * update_parms bring the list and field up to date; editing_ and filling_ stop the field from
 * being rewritten while it is being typed in or filled.
 */
#include "app/windows/parameter_window.h"

#include <algorithm>

#include "app/dialogs/commands.h"
#include "app/documents/document.h"
#include "results/plot/drawing.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "results/numfmt.h"
#include "app/dialogs/output_file.h"
#include "platform/ui/services.h"

namespace tolvane {

namespace {

const std::string content_name = "Parameters";

constexpr int32_t kWidth = 320, kHeight = 420;
constexpr int32_t kMargin = 10, kButtonW = 80, kButtonH = 28, kRowH = 26;

// New windows cascade from the desktop's top-left corner, right of the text windows.
ui::Rect next_place() {
    static int n = 0;
    const ui::Rect d = ui::DesktopBounds();
    const int step = 24 * (n++ % 8);
    return ui::Rect::FromSize(d.left + 620 + step, d.top + 40 + step, kWidth, kHeight);
}

}  // namespace

std::string parameter_list_text(const TolvaneDoc& doc) {
    std::string out;
    for (int k = 0; k < doc.count_vis_parm(); ++k)
        if (const ParmInfo* p = doc.get_vis_parm(k))
            out += p->name(true) + '\t' + fmtdec(p->value(), 6) + '\r';
    return out;
}

// ---- ParameterList

ParameterList::ParameterList(ui::View* super, TolvaneDoc& doc, const ui::Rect& frame)
    : ListBox(super, parm_pane::list, frame, application_text()),
      doc_(doc),
      text_(application_text()) {
    // The width of two asterisks in the list's font.
    gap_ = gfx::TextWidth(text_, "**");
}

void ParameterList::refresh() {
    // Recomputed from scratch each time, because visible names may have changed since the last
    // refresh.
    widest_ = 0;
    for (int k = 0; k < doc_.count_vis_parm(); ++k)
        if (const ParmInfo* p = doc_.get_vis_parm(k))
            widest_ = std::max(widest_, static_cast<int>(gfx::TextWidth(text_, p->name(true))));
    // All rows are removed and one row per visible parameter is inserted; cell contents are read
    // from the document when they are drawn.
    RemoveRows(CountRows(), 1, false);
    InsertRows(doc_.count_vis_parm(), 0, false);
    Refresh();
}

void ParameterList::redraw(int symbolIndex) {
    const ParmInfo* p = doc_.find_parm(symbolIndex);
    // Hidden or unknown parameters have no row, so nothing is redrawn for them.
    if (p != nullptr && doc_.is_vis_parm(*p)) RefreshRow(p->get_vidx() + 1);
}

const ParmInfo* ParameterList::get_parm() const {
    const int32_t row = GetSelectedRow();
    // Row 0 means nothing is selected; row 3 stands for visible parameter 2.
    return row > 0 ? doc_.get_vis_parm(row - 1) : nullptr;
}

void ParameterList::select_parm(int symbolIndex) {
    const ParmInfo* p = doc_.find_parm(symbolIndex);
    if (p == nullptr || !doc_.is_vis_parm(*p)) {
        UnselectAll();
        return;
    }
    ScrollRowIntoView(p->get_vidx() + 1);
    SelectRow(p->get_vidx() + 1);
}

void ParameterList::SelectionChanged() {
    const ParmInfo* p = get_parm();
    // The name is kept rather than the row, so the same parameter can be found after the rows
    // change.
    selected_ = p != nullptr ? p->sym->get_name() : std::string();
    ListBox::SelectionChanged();
}

void ParameterList::ClickCell(int32_t row, const ui::MouseDown& m) {
    // Worked out before the base handles the click, which may change the selection. A single click
    // on the row already selected is broadcast again with a null param, so the window chooses that
    // parameter once more.
    const bool again = m.clickCount < 2 && row == GetSelectedRow();
    ListBox::ClickCell(row, m);
    if (again) BroadcastMessage(GetPaneID(), nullptr);
}

void ParameterList::DrawCell(gfx::Port& port, int32_t row, const ui::Rect& cell) {
    const ParmInfo* p = doc_.get_vis_parm(row - 1);
    if (p == nullptr) return;
    // Every string in the cell shares one baseline, one font ascent below the cell's top.
    const int32_t base = cell.top + GetFontInfo().ascent;
    port.MoveTo(cell.left + 2, base);
    port.DrawString(p->name(true));
    if (p->modified()) {
        port.MoveTo(cell.left + mark_left(), base);
        port.DrawString("*");
    }
    port.MoveTo(cell.left + value_left(), base);
    port.DrawString(fmtdec(p->value(), 6));
}

// ---- ParameterField

bool ParameterField::HandleKeyPress(const ui::KeyPress& key) {
    // Up and Down skip the field's own handling and go up the commander chain, so the window moves
    // the list selection even while the value is being typed.
    if (key.keyCode == ui::key::Up || key.keyCode == ui::key::Down)
        return ui::Commander::HandleKeyPress(key);
    return ui::EditField::HandleKeyPress(key);
}

bool ParameterField::ObeyCommand(ui::CommandT command, void* param) {
    // With nothing selected in the field, Copy goes to the window, which copies the whole
    // parameter list.
    if (command == ui::cmd::Copy && GetSelectionLength() == 0)
        return ui::Commander::ObeyCommand(command, param);
    return ui::EditField::ObeyCommand(command, param);
}

void ParameterField::FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) {
    if (command == ui::cmd::Copy && GetSelectionLength() == 0) {
        ui::Commander::FindCommandStatus(command, status);
        return;
    }
    ui::EditField::FindCommandStatus(command, status);
}

// ---- ParameterWindow

ParameterWindow::ParameterWindow(TolvaneDoc& doc)
    : ParameterWindowBase(&doc, next_place(),
                          ui::wattr::Regular | ui::wattr::CloseBox | ui::wattr::Resizable),
      doc_(doc) {
    SetMinSize(240, 220);
    popup_ = new ui::PopupMenu(this, parm_pane::method, ui::Rect(), parm_pane::method);
    field_ = new ParameterField(this, this, parm_pane::value, ui::Rect(), "", parm_pane::value);
    reset_ = new ui::PushButton(this, parm_pane::reset, ui::Rect(), "Reset", parm_pane::reset);
    list_ = new ParameterList(this, doc, ui::Rect::FromSize(0, 0, 100, 100));
    run_ = new ui::PushButton(this, parm_pane::run, ui::Rect(), "Run", parm_pane::run);
    // The panes were created with empty frames; layout gives them their places.
    layout();
    UpdateTitle();
}

const std::string* ParameterWindow::ContentName() const { return &content_name; }

void ParameterWindow::layout() {
    const int32_t w = GetFrame().width(), h = GetFrame().height();
    const int32_t inner = w - 2 * kMargin;
    popup_->PlaceInSuperAt(kMargin, kMargin);
    popup_->ResizeFrameTo(inner, kRowH);
    const int32_t row2 = kMargin + kRowH + 8;
    field_->PlaceInSuperAt(kMargin, row2 + 1);
    // The field shares its row with Reset, 8 to its left, and is set 1 lower and 2 shorter than
    // the row.
    field_->ResizeFrameTo(inner - kButtonW - 8, kRowH - 2);
    reset_->PlaceInSuperAt(w - kMargin - kButtonW, row2);
    reset_->ResizeFrameTo(kButtonW, kRowH);
    // The list fills the space between the value row and the Run button, but is never shorter than
    // 40.
    const int32_t top = row2 + kRowH + 8, bottom = h - kMargin - kButtonH - 8;
    list_->PlaceInSuperAt(kMargin, top);
    list_->ResizeFrameTo(inner, std::max(40, bottom - top));
    run_->PlaceInSuperAt(w - kMargin - kButtonW, h - kMargin - kButtonH);
    run_->ResizeFrameTo(kButtonW, kButtonH);
}

void ParameterWindow::ResizeFrameBy(int32_t dw, int32_t dh) {
    Window::ResizeFrameBy(dw, dh);
    if (run_ != nullptr) layout();
}

void ParameterWindow::FinishCreateSelf() {
    for (int i = 0; i < model::iml.size(); ++i) {
        const PLUGIN_IMETH* r = model::imeth_get(i);
        // Popup item i + 1 stands for method i, labelled by its description when there is one and
        // by its name otherwise.
        popup_->AppendItem(r->description != nullptr && r->description[0] != 0 ? r->description
                                                                               : r->name);
    }
    popup_->AddListener(this);
    reset_->AddListener(this);
    field_->AddListener(this);
    list_->AddListener(this);
    run_->AddListener(this);
    refresh();
}

void ParameterWindow::refresh() {
    const model* m = doc_.get_model();
    for (int i = 0; i < popup_->CountItems(); ++i) {
        const PLUGIN_IMETH* r = model::imeth_get(i);
        // Methods are enabled only when there is a model, and when get_udt is true, only methods
        // with a fixed_step are enabled.
        popup_->SetItemEnabled(
            i + 1, m != nullptr && r != nullptr && (!m->get_udt() || r->fixed_step != nullptr));
    }
    if (m != nullptr)
        popup_->SetValueQuietly(m->get_imethod() + 1);
    else
        popup_->SetValueQuietly(0);
    m != nullptr ? popup_->Enable() : popup_->Disable();
    // The list is rebuilt; the parameter being edited stays selected while it is visible (the
    // rows may already stand for other parameters: the name was kept when it was selected).
    const std::string keep = list_->selected_name();
    // Looked up by name before the rebuild, because afterwards the selected row may stand for
    // another parameter.
    const ParmInfo* p = keep.empty() ? nullptr : doc_.find_parm(keep);
    list_->refresh();
    list_->select_parm(p != nullptr ? p->get_idx() : -1);
    edit_parm(list_->get_parm());
    // Run follows the document's Run command.
    ui::CommandStatus run;
    doc_.FindCommandStatus(cmd::Run, run);
    run.enabled ? run_->Enable() : run_->Disable();
}

void ParameterWindow::edit_parm(const ParmInfo* p) {
    // While apply_field is writing the typed value, the field is left alone, so the user's text
    // and caret stay; Reset's state is still updated.
    if (!editing_) {
        // Filling the field makes it send messages; filling_ makes ListenToMessage ignore them, so
        // they are not applied back as edits.
        filling_ = true;
        // Only an enabled field takes typing: without a parameter the window itself is the
        // target, and its arrow keys choose one.
        if (p != nullptr) {
            float_output(*field_, p->value(), 6);
            field_->Enable();
            // Typing replaces the value shown.
            field_->SelectAll();
            SetLatentSub(field_);
            // The field takes the keys only when the window is already on duty, so a window in the
            // background does not take focus.
            if (IsOnDuty()) ui::Commander::SwitchTarget(field_);
        } else {
            field_->SetDescriptor("");
            field_->Disable();
            SetLatentSub(nullptr);
        }
        filling_ = false;
    }
    (p != nullptr && p->modified()) ? reset_->Enable() : reset_->Disable();
}

void ParameterWindow::update_parms(const std::set<int>& changed) {
    for (int i : changed) list_->redraw(i);
    edit_parm(list_->get_parm());
    // Draws the redrawn rows now instead of waiting for the next update.
    list_->UpdatePort();
}

void ParameterWindow::reset_selected() {
    const ParmInfo* p = list_->get_parm();
    if (p == nullptr) return;
    // The value goes back to the parameter's default, and the document is marked modified.
    doc_.set_parm(*p, p->get_default(), true);
    doc_.SetModified(true);
}

void ParameterWindow::apply_field() {
    const ParmInfo* p = list_->get_parm();
    if (p == nullptr) return;
    editing_ = true;
    try {
        const double v = float_input(*field_);
        doc_.set_parm(*p, v, true);
        doc_.SetModified(true);
    } catch (const std::exception&) {
        // Text that does not give a finite number leaves the parameter as it is.
    }
    editing_ = false;
}

void ParameterWindow::ListenToMessage(ui::MessageT message, void* param) {
    switch (message) {
    case parm_pane::method:
        // Item 1 selects method 0; a value below 1 selects nothing.
        if (popup_->GetValue() >= 1) doc_.set_imethod(popup_->GetValue() - 1, true);
        break;
    case parm_pane::reset: reset_selected(); break;
    case parm_pane::value:
        if (!filling_) apply_field();
        break;
    case parm_pane::list: {
        const auto* mods = static_cast<const uint16_t*>(param);
        // An option-click on the list resets the parameter. The null param sent on a re-click
        // chooses the parameter for editing again.
        if (mods != nullptr && (*mods & ui::mod::Option) != 0)
            reset_selected();
        else
            edit_parm(list_->get_parm());
        break;
    }
    case parm_pane::run: doc_.ObeyCommand(cmd::Run, nullptr); break;
    default: break;
    }
}

bool ParameterWindow::HandleKeyPress(const ui::KeyPress& key) {
    if (key.keyCode == ui::key::Up || key.keyCode == ui::key::Down) {
        const int32_t n = list_->CountRows(), row = list_->GetSelectedRow();
        // With no rows, the key is still consumed, so it does not reach anything else.
        if (n == 0) return true;
        // Movement stops at row 1 and row n, and Down with nothing selected (row 0) goes to row 1.
        // For example, with n = 5, Down on row 5 stays at 5, and that parameter is chosen again.
        const int32_t next = key.keyCode == ui::key::Up ? std::max(1, row - 1)
                                                        : (row == 0 ? 1 : std::min(n, row + 1));
        list_->ScrollRowIntoView(next);
        if (next != row)
            list_->SelectRow(next);
        else
            edit_parm(list_->get_parm());  // chosen again, as by a click on the selected row
        return true;
    }
    return Window::HandleKeyPress(key);
}

bool ParameterWindow::ObeyCommand(ui::CommandT command, void* param) {
    if (command == ui::cmd::Copy) {
        try {
            // Copies the whole visible list, whatever is selected; a failure is reported, and the
            // command still counts as handled.
            ui::Clipboard::Get().PutText(parameter_list_text(doc_));
        } catch (const std::exception& e) {
            error_msg("could not copy parameters to clipboard", e);
        }
        return true;
    }
    if (command == cmd::SaveWindowAs) {
        OutputFile out(&doc_.GetDescriptor(), content_name, 0);
        // When out is not ok, nothing is written and the command still counts as handled.
        if (!out.ok()) return true;
        try {
            std::unique_ptr<std::ofstream> f = out.open(FourCC("ttxt"), FourCC("TEXT"));
            const std::string text = parameter_list_text(doc_);
            f->write(text.data(), static_cast<std::streamsize>(text.size()));
            f->flush();
            // Flushed first so that a failed write shows in the stream's state, and the failure is
            // reported through out.
            if (!*f) throw std::runtime_error("the file could not be written");
        } catch (const std::exception& e) {
            out.report(e);
        }
        return true;
    }
    return Window::ObeyCommand(command, param);
}

void ParameterWindow::FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) {
    if (command == ui::cmd::Copy) {
        status.enabled = true;
        status.name = "Copy Parameters";
        return;
    }
    if (command == cmd::SaveWindowAs) {
        status.enabled = true;
        status.name = "Save Parameters As\xC9";
        return;
    }
    Window::FindCommandStatus(command, status);
}

void ParameterWindow::AttemptClose() {
    if (TolvaneDoc::GetDoc(this).AllowSubRemoval(this)) DoClose();
}

}  // namespace tolvane
