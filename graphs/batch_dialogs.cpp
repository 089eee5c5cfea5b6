/*
 * Holds four modal dialogs for batch runs and the SeriesView two of them share to pick a parameter
 * and the series of values it steps through. SeriesView loads a stored MRunParm from the document
 * or makes a default one, shows it, re-validates silently on every edit to refresh its
 * MRunValueList preview, and broadcasts its pane id when the parameter changes. MultipleRuns and
 * ParameterPlot handle that id to re-enable their modes or pick a target window, and on OK write
 * the checked series back to the document. SensitivityRuns moves parameters between two lists, and
 * CheckDTReport shows six step-check figures for one result variable of two runs.
 */
#include "graphs/batch_dialogs.h"

#include <cmath>
#include <optional>

#include "app/documents/document.h"
#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "results/numfmt.h"
#include "engine/xerr.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"
#include "results/batch.h"
#include "graphs/choose_data.h"
#include "graphs/output_window.h"
#include "graphs/run_commands.h"

namespace tolvane {

namespace {

constexpr int kSeriesW = 520, kSeriesH = 214;
constexpr int kListW = 190, kListH = 200;
constexpr int32_t kButtonW = 96;

TolvaneDoc& document_of(ui::Commander* c) {
    // A dialog opened on the document itself uses it; otherwise the document is found from the
    // commander as a pane.
    if (auto* d = dynamic_cast<TolvaneDoc*>(c)) return *d;
    return TolvaneDoc::GetDoc(dynamic_cast<ui::Pane*>(c));
}

// Controls pass a pointer to their new value; a null pointer or zero counts as off, so callers
// ignore a button being turned off.
bool is_on(void* param) { return param != nullptr && *static_cast<const int32_t*>(param) != 0; }

}  // namespace

// ---- MRunValueList

MRunValueList::MRunValueList(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame)
    : ListBox(super, id, frame, gfx::TextState{}) {}

void MRunValueList::set_mrparm(const MRunParm& s) {
    s_ = s;
    RemoveRows(CountRows(), 1, false);
    if (s.parm >= 0) InsertRows(s.n < 2 ? 1 : s.n, 0, false);
    Refresh();
}

std::string MRunValueList::row_text(int32_t row) const {
    // Rows are 1-based: row 1 shows value(0).
    if (s_.n < 2) return "???";
    return fmtdec(s_.value(row - 1), 6);
}

void MRunValueList::DrawCell(gfx::Port& port, int32_t row, const ui::Rect& cell) {
    // The text's baseline sits one font ascent below the cell's top, 2 in from its left edge.
    port.MoveTo(cell.left + 2, cell.top + GetFontInfo().ascent);
    port.DrawString(row_text(row));
}

// ---- SeriesView

SeriesView::SeriesView(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame, TolvaneDoc& doc,
                       ui::Commander* fields, bool offer_none)
    : ui::View(super, id, frame), doc_(doc), none_(offer_none) {
    // The series on the left, 312 wide; the values it gives listed on the right.
    ui::Column c(gfx::Rect::FromSize(0, 0, 312, frame.height()), 12);
    ui::Row parm = c.NextRow(28, 2);
    new ui::StaticText(this, 0, parm.Next(110, 20, 5), "Parameter:");
    popup_ = new ui::PopupMenu(this, parm_popup, parm.Next(200, 28), parm_popup);
    ui::Row runs = c.NextRow(26, 2);
    new ui::StaticText(this, 0, runs.Next(110, 20, 4), "Number of runs:");
    runs_ = new ui::EditField(this, fields, runs_field, runs.Next(80, 26), "", runs_field, 8);
    // The Values group fills the rest of the left column; its own fields are laid out in a column
    // inside its margins.
    group_ = new ui::GroupBox(this, values_group, c.Rest(), "Values");
    ui::Column g(ui::InsideMargins(312, c.Rest().height(), 12, 26, 16, 0), 6);
    ui::Row first = g.NextRow(26, 2);
    new ui::StaticText(group_, 0, first.Next(98, 20, 4), "Initial value:");
    initial_ = new ui::EditField(group_, fields, initial_field, first.Next(184, 26), "",
                                 initial_field, 64);
    ui::Row last = g.NextRow(26, 2);
    new ui::StaticText(group_, 0, last.Next(98, 20, 4), "Final value:");
    final_ =
        new ui::EditField(group_, fields, final_field, last.Next(184, 26), "", final_field, 64);
    // The kinds of series under the fields.
    ui::Row kinds(initial_->GetFrame().left, g.Top() + 2, 312, 2);
    // The row starts at the initial field's left edge, just under the fields, so the buttons line
    // up with them.
    linear_ =
        new ui::RadioButton(group_, linear_button, kinds.Next(90, 22), "Linear", linear_button);
    geometric_ = new ui::RadioButton(group_, geometric_button, kinds.Next(100, 22), "Geometric",
                                     geometric_button);
    // The list column starts at 330, right of the 312-wide series column, and spans the view's
    // full height.
    ui::Column values(ui::InsideMargins(frame.width(), frame.height(), 330, 5, 0, 0), 1);
    new ui::StaticText(this, 0, values.Next(150, 20), "Values:");
    list_ = new MRunValueList(this, value_list, values.Rest());
}

void SeriesView::FinishCreateSelf() {
    if (none_) {
        // With None offered, item 1 is "(None)" and item 2 a separator; get_parm returns null for
        // both and parameters follow them.
        popup_->AppendItem("(None)");
        popup_->AppendItem("-");
    }
    for (int k = 0; k < doc_.count_vis_parm(); ++k)
        if (const ParmInfo* p = doc_.get_vis_parm(k)) popup_->AppendItem(p->name(true));
    // Item 1: None when offered, otherwise the first visible parameter.
    popup_->SetValueQuietly(1);
    for (ui::Control* c : std::initializer_list<ui::Control*>{popup_, linear_, geometric_})
        c->AddListener(this);
    // Edits in any field re-run update_values, keeping the preview current as the user types.
    for (ui::EditField* f : {runs_, initial_, final_}) f->AddListener(this);
    set_fields();
    // Typing goes to the number of runs when the dialog opens.
    runs_->SelectAll();
    ui::Commander::SwitchTarget(runs_);
}

void SeriesView::select(const ParmInfo* p) {
    // Falls back to None when offered, else the first parameter, when p is null or not visible;
    // visible index 0 maps to item first_parm_item().
    int item = none_ ? 1 : first_parm_item();
    if (p != nullptr && doc_.is_vis_parm(*p)) item = p->get_vidx() + first_parm_item();
    popup_->SetValueQuietly(item);
    set_fields();
}

const ParmInfo* SeriesView::get_parm() const {
    const int item = popup_->GetValue();
    if (item < first_parm_item()) return nullptr;
    return doc_.get_vis_parm(item - first_parm_item());
}

void SeriesView::set_fields() {
    const ParmInfo* p = get_parm();
    MRunParm s;
    // No stored series for this parameter: the default is 3 runs starting and ending at the
    // parameter's current value, which validate rejects as equal until one end is changed.
    if (!doc_.get_mrparm(p != nullptr ? p->idx : -1, s)) {
        s = MRunParm{};
        s.parm = p != nullptr ? p->idx : -1;
        s.n = 3;
        if (p != nullptr) s.initial = s.final = p->value();
    }
    {
        // Paused so each field written here does not trigger update_values; it runs once at the
        // end instead.
        ui::ListeningPaused pause(*this);
        runs_->SetDescriptor(std::to_string(s.n));
        if (p != nullptr) {
            group_->Enable();
            float_output(*initial_, s.initial, 6);
            float_output(*final_, s.final, 6);
            linear_->SetValue(s.geometric ? 0 : 1);
            geometric_->SetValue(s.geometric ? 1 : 0);
        } else {
            // Without a parameter only the run count applies: the values group is disabled and
            // both kinds cleared.
            group_->Disable();
            initial_->SetDescriptor("");
            final_->SetDescriptor("");
            linear_->SetValue(0);
            geometric_->SetValue(0);
        }
    }
    update_values();
}

bool SeriesView::validate(MRunParm& out, bool report) {
    const ParmInfo* p = get_parm();
    // The parameter index is set before any check, so a failed read still leaves out.parm naming
    // the chosen parameter.
    out = MRunParm{};
    out.parm = p != nullptr ? p->idx : -1;
    try {
        const double n = read_number(*runs_);
        // Accepts whole numbers from 2 to 1000; 2.5 fails the floor test and NaN fails the range
        // test.
        if (!(n >= 2 && n <= 1000) || n != std::floor(n)) {
            out.n = 0;
            throw InputError(runs_, series_text::bad_runs);
        }
        out.n = static_cast<int>(n);
        if (p != nullptr) {
            out.initial = read_number(*initial_);
            out.final = read_number(*final_);
            // Equal ends are rejected; a geometric series also needs both ends non-zero and of one
            // sign, so 1 to 100 passes while -1 to 100 or 0 to 100 fails.
            if (out.initial == out.final) throw InputError(final_, series_text::same_values);
            out.geometric = geometric_->GetValue() != 0;
            if (out.geometric && !(out.initial * out.final > 0))
                throw InputError(final_, series_text::bad_geometric);
        }
    } catch (const InputError& e) {
        // With report false the error is dropped; update_values relies on that to check quietly on
        // each edit.
        if (report) e.report();
        return false;
    }
    return true;
}

void SeriesView::update_values() {
    MRunParm s;
    if (!validate(s, false)) s.n = 0;
    list_->set_mrparm(s);
}

void SeriesView::ListenToMessage(ui::MessageT message, void* param) {
    switch (message) {
    case parm_popup:
        set_fields();
        // The fields show the chosen parameter's series: what is typed next replaces the value in
        // the one that has the keyboard.
        for (ui::EditField* f : {runs_, initial_, final_})
            if (f->IsTarget()) f->SelectAll();
        // Tells the dialog, by this view's own pane id, that the parameter changed.
        BroadcastMessage(GetPaneID(), this);
        return;
    case linear_button:
    case geometric_button:
        // Only the button being turned on acts; it clears the other with listening paused, so that
        // change does not come back as a message.
        if (!is_on(param)) return;
        {
            ui::ListeningPaused pause(*this);
            (message == linear_button ? geometric_ : linear_)->SetValue(0);
        }
        update_values();
        return;
    case runs_field:
    case initial_field:
    // Each edit re-validates quietly and refreshes the preview.
    case final_field: update_values(); return;
    default: return;
    }
}

// ---- MultipleRuns

MultipleRuns::MultipleRuns(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void MultipleRuns::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    // Base setup runs first so the panes exist before RequirePane looks them up.
    doc_ = &document_of(GetSuperCommander());
    view_ = RequirePane<SeriesView>(series_pane);
    for (int i = 0; i < 3; ++i) modes_[i] = RequirePane<ui::RadioButton>(separate_button + i);
    ok_ = RequirePane<ui::PushButton>(ok_button);
    // Listeners are added before the mode is set below, so that button's message reaches
    // HandleMessage.
    view_->AddListener(this);
    for (ui::RadioButton* b : modes_) b->AddListener(this);
    const std::optional<int> cur = doc_->get_cur_mrparm();
    // Opens on the document's current batch parameter, or None when there is none or it is
    // negative.
    view_->select(cur && *cur >= 0 ? doc_->find_parm(*cur) : nullptr);
    // No mode yet; SetValue below, not the quiet form, lets the button's message set mode_, and a
    // stored mode above 2 falls back to 0.
    mode_ = -1;
    int m = static_cast<int>(doc_->get_mrmode());
    if (m > 2) m = 0;
    modes_[m]->SetValue(1);
    enable();
}

void MultipleRuns::enable() {
    const ParmInfo* p = view_->get_parm();
    const int parm = p != nullptr ? p->idx : -1;
    // Each mode is enabled by what the document accepts for this parameter, -1 standing for None;
    // OK also needs a chosen mode that is still valid.
    for (int i = 0; i <= 2; ++i) set_enabled(modes_[i], doc_->valid_mrmode(parm, i));
    set_enabled(ok_, mode_ >= 0 && doc_->valid_mrmode(parm, mode_));
}

bool MultipleRuns::HandleMessage(int32_t message, void* param) {
    switch (message) {
    case series_pane: enable(); return false;
    case separate_button:
    case mean_button:
    case mean_sd_button:
        if (!is_on(param)) return false;
        // Radio exclusion is kept by hand: the previously chosen button is turned off when another
        // comes on. The offset from separate_button is the mode number, so mean_sd_button gives
        // mode 2.
        if (mode_ >= 0 && mode_ != message - separate_button) modes_[mode_]->SetValue(0);
        mode_ = message - separate_button;
        enable();
        return false;
    case msg::OK: {
        MRunParm s;
        // Nothing is stored until a mode is chosen and the series passes, with its error shown if
        // not.
        if (mode_ < 0 || !view_->validate(s, true)) return false;
        doc_->set_mrparm(s, true);
        doc_->set_mrmode(static_cast<MRunMode>(mode_));
        doc_->SetModified(true);
        return true;
    }
    case msg::Cancel: return true;
    default: return false;
    }
}

// ---- ParameterPlot

ParameterPlot::ParameterPlot(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

const ParmInfo* ParameterPlot::DoModal(ui::Commander* from) {
    auto* d = dynamic_cast<ParameterPlot*>(DialogBox::Create(kParameterPlotLayout, from));
    if (d == nullptr) return nullptr;
    const ParmInfo* chosen = nullptr;
    // result_ points at this local for the whole modal loop; HandleMessage writes the parameter
    // there only for msg::OK, so the caller gets null after Cancel or ThirdButton.
    d->result_ = &chosen;
    d->DialogBox::DoModal();
    return chosen;
}

OutputWindow* ParameterPlot::first_window_of(const ParmInfo* p) const {
    if (p == nullptr) return nullptr;
    // The first graph window whose get_ivar is p, compared by pointer.
    for (OutputWindow* w : doc_->graph_windows())
        if (w->get_ivar() == p) return w;
    return nullptr;
}

void ParameterPlot::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    doc_ = &document_of(GetSuperCommander());
    view_ = RequirePane<SeriesView>(series_pane);
    chooser_ = RequirePane<ChooseYView>(chooser_pane);
    new_window_ = RequirePane<ui::CheckBox>(new_window_box);
    run_ = RequirePane<ui::PushButton>(run_button);
    ok_ = RequirePane<ui::PushButton>(msg::ThirdButton);
    view_->AddListener(this);
    chooser_->AddListener(this);
    new_window_->AddListener(this);
    // Paused for the rest of setup so select, init and SetValue here do not run HandleMessage;
    // enable_run is called directly at the end.
    ui::ListeningPaused pause(*this);
    // Opened from a graph window: that window is the target and starts with its own parameter and
    // variables, plotting in place.
    if (auto* w = dynamic_cast<OutputWindow*>(GetSuperCommander())) {
        target_ = w;
        view_->select(w->get_ivar());
        chooser_->init(w->get_yvars());
        new_window_->SetValue(0);
    } else {
        const std::optional<int> cur = doc_->get_cur_mrparm();
        view_->select(cur && *cur >= 0 ? doc_->find_parm(*cur) : nullptr);
        // Opened elsewhere: the target is the first window already plotting the chosen parameter;
        // a new window is the default, and the box can be changed only when such a window exists.
        target_ = first_window_of(view_->get_parm());
        if (target_ != nullptr) chooser_->init(target_->get_yvars());
        new_window_->SetValue(1);
        set_enabled(new_window_, target_ != nullptr);
    }
    enable_run();
}

void ParameterPlot::enable_run() {
    const bool on = new_window_->GetValue() != 0;
    // Run and OK both need at least one chosen variable and somewhere to plot: a new window, or a
    // target that is not locked.
    const bool ok =
        chooser_->count_vars() > 0 && (on || (target_ != nullptr && !target_->is_lock()));
    set_enabled(run_, ok);
    set_enabled(ok_, ok);
}

bool ParameterPlot::HandleMessage(int32_t message, void*) {
    switch (message) {
    case series_pane: {
        // The new parameter may have no window plotting it; then a new window is forced and the
        // box disabled.
        target_ = first_window_of(view_->get_parm());
        if (target_ != nullptr) {
            new_window_->Enable();
        } else {
            new_window_->SetValue(1);
            new_window_->Disable();
        }
        enable_run();
        return false;
    }
    case chooser_pane:
    case new_window_box: enable_run(); return false;
    case msg::OK:
    case msg::ThirdButton: {
        MRunParm s;
        std::vector<OutVar> vars;
        if (!view_->validate(s, true) || !chooser_->validate(vars)) return false;
        const ParmInfo* p = view_->get_parm();
        // This SeriesView offers no None item, so null means the document has no visible
        // parameter.
        if (p == nullptr) return false;
        doc_->set_mrparm(s, false);
        OutputWindow* w = target_;
        // A new window is made when asked for or when no target exists; if it cannot be created
        // nothing is plotted and false is returned.
        if (new_window_->GetValue() != 0 || w == nullptr) {
            w = new_output_window(*doc_);
            if (w == nullptr) return false;
            w->set_ivar(p);
            w->ShowWindow();
        }
        w->set_yvars(vars);
        // The chosen variables then go to whichever window was picked, new or existing, and it is
        // rebuilt.
        w->rebuild();
        doc_->SetModified(true);
        if (result_ != nullptr && message == msg::OK) *result_ = p;
        return true;
    }
    case msg::Cancel: return true;
    default: return false;
    }
}

// ---- SensitivityRuns

SensitivityRuns::SensitivityRuns(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void SensitivityRuns::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    doc_ = &document_of(GetSuperCommander());
    avail_ = RequirePane<ItemListBox>(available_list);
    chosen_ = RequirePane<ItemListBox>(chosen_list);
    add_ = RequirePane<ui::PushButton>(add_button);
    remove_ = RequirePane<ui::PushButton>(remove_button);
    ok_ = RequirePane<ui::PushButton>(ok_button);
    for (int k = 0; k < doc_->count_vis_parm(); ++k) {
        const ParmInfo* p = doc_->get_vis_parm(k);
        // Only visible parameters with an index of model::nsys or more are offered.
        if (p != nullptr && p->idx >= model::nsys)
            avail_->add_item(new PItem(p->name(true), p->idx, -1), false);
    }
    // Restores the stored choice: each symbol takes the first enabled available entry with that
    // symbol and disables it, so duplicates and symbols no longer offered are dropped.
    for (int sym : doc_->get_sensitivity().parms) {
        for (int i = 0; i < avail_->count_items(); ++i) {
            auto* a = static_cast<PItem*>(avail_->get_item(i));
            if (a->sym != sym || !a->enabled) continue;
            // The chosen item records its row in the available list, so removing it can re-enable
            // that row.
            chosen_->add_item(new PItem(a->name_, sym, i), false);
            avail_->enable_item(i, false);
            break;
        }
    }
    // Items were added without refreshing; both lists redraw once here.
    avail_->Refresh();
    chosen_->Refresh();
    avail_->AddListener(this);
    chosen_->AddListener(this);
    // Add and Remove wait for a selection; OK needs at least one chosen parameter.
    set_enabled(add_, false);
    set_enabled(remove_, false);
    set_enabled(ok_, chosen_->count_items() > 0);
}

void SensitivityRuns::add_selected() {
    const int a = avail_->get_select();
    auto* item = dynamic_cast<PItem*>(avail_->get_sel_item());
    // A disabled entry has already been chosen, so it cannot be added twice.
    if (item == nullptr || !item->enabled) return;
    const int index = chosen_->add_item(new PItem(item->name_, item->sym, a));
    avail_->enable_item(a, false);
    set_enabled(add_, false);
    chosen_->set_select(index);
    set_enabled(ok_, true);
}

void SensitivityRuns::remove_selected() {
    const int index = chosen_->get_select();
    auto* item = dynamic_cast<PItem*>(chosen_->get_sel_item());
    if (item == nullptr) return;
    const int a = item->avail;
    chosen_->remove_item(index);
    // Re-enables and selects the entry's original row in the available list.
    if (a >= 0) {
        avail_->enable_item(a, true);
        avail_->set_select(a);
    }
    set_enabled(remove_, false);
    set_enabled(ok_, chosen_->count_items() > 0);
}

bool SensitivityRuns::HandleMessage(int32_t message, void* param) {
    switch (message) {
    case available_list:
        // A message with a non-null param adds the selection at once; a null one only decides
        // whether Add can be used.
        if (param != nullptr) {
            add_selected();
        } else {
            ItemListBox::Item* it = avail_->get_sel_item();
            set_enabled(add_, it != nullptr && it->enabled);
        }
        return false;
    case add_button: add_selected(); return false;
    case chosen_list:
        if (param != nullptr)
            remove_selected();
        else
            set_enabled(remove_, chosen_->get_sel_item() != nullptr);
        return false;
    case remove_button: remove_selected(); return false;
    case msg::OK: {
        SensitivityInfo si;
        // Symbols are stored in the chosen list's order.
        for (int i = 0; i < chosen_->count_items(); ++i)
            si.parms.push_back(static_cast<PItem*>(chosen_->get_item(i))->sym);
        doc_->set_sensitivity(si);
        doc_->SetModified(true);
        return true;
    }
    case msg::Cancel: return true;
    default: return false;
    }
}

// ---- CheckDTReport

CheckDTReport::CheckDTReport(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void CheckDTReport::Show(TolvaneDoc& doc, const RCPtr<RunInfo>& fine, const RCPtr<RunInfo>& base,
                         bool tolerance) {
    auto* d = dynamic_cast<CheckDTReport*>(DialogBox::Create(kCheckDTReportLayout, &doc));
    if (d == nullptr) return;
    // The same report serves the tolerance check, under another title.
    if (tolerance) d->SetDescriptor("Check TOLERANCE Report");
    d->init(fine, base);
    d->DialogBox::DoModal();
}

void CheckDTReport::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    doc_ = &document_of(GetSuperCommander());
    popup_ = RequirePane<ui::PopupMenu>(var_popup);
    for (int k = 0; k < 6; ++k) figures_[k] = RequirePane<ui::StaticText>(first_figure + k);
    popup_->AddListener(this);
}

void CheckDTReport::init(const RCPtr<RunInfo>& fine, const RCPtr<RunInfo>& base) {
    fine_ = fine;
    base_ = base;
    results_.clear();
    popup_->RemoveAllItems();
    if (!fine_) return;
    for (int i = 0; i < fine_->nres; ++i) {
        const VarID v = fine_->get_vid(i);
        // A first result that is the time value is skipped; results_ maps popup item k to result
        // results_[k - 1], so with results time, A, B it holds {1, 2}.
        if (i == 0 && v == VarID(model::TIME, vc_value)) continue;
        results_.push_back(i);
        popup_->AppendItem(doc_->var_name(v, -1));
    }
    // No fine run or no variables leave the popup empty and the figures as they were.
    if (results_.empty()) return;
    popup_->SetValueQuietly(1);
    build_report(results_.front());
}

void CheckDTReport::build_report(int result) {
    // With either run missing a default StepCheck is used; whenever c.ok is false each figure
    // reads "?".
    const StepCheck c = fine_ && base_ ? step_check(*fine_, result, *base_) : StepCheck{};
    // The order matches the six labels: largest difference, its time and RMS, then the same three
    // relative.
    const double figures[] = {c.max_abs, c.t_abs, c.rms_abs, c.max_rel, c.t_rel, c.rms_rel};
    for (int k = 0; k < 6; ++k) {
        std::string s;
        if (c.ok)
            catdec(figures[k], 4, s);
        else
            s = "?";
        figures_[k]->SetDescriptor(s);
    }
}

std::vector<std::string> CheckDTReport::figures() const {
    std::vector<std::string> out;
    for (const ui::StaticText* f : figures_) out.push_back(f->GetDescriptor());
    return out;
}

bool CheckDTReport::HandleMessage(int32_t message, void*) {
    if (message == var_popup) {
        const int item = popup_->GetValue();
        // Items outside results_ are ignored.
        if (item >= 1 && item <= static_cast<int>(results_.size()))
            build_report(results_[static_cast<size_t>(item - 1)]);
        return false;
    }
    // Closes on OK or Cancel; a popup choice keeps the dialog open.
    return message == ok_button || message == msg::Cancel;
}

// ---- Layouts

void register_batch_layouts() {
    ui::RegisterWindowLayout(kMultipleRunsLayout, [](ui::Commander* super) -> ui::WindowPane* {
        TolvaneDoc& doc = document_of(super);
        constexpr int32_t W = dialog_rows::kLeft + kSeriesW + dialog_rows::kRight;
        // The series, and below it the modes, one a row.
        ui::Column c = dialog_rows::column(W, 4);
        const ui::Rect series = c.Next(kSeriesW, kSeriesH);
        c.Space(12);
        ui::Rect modes[3];
        // Three rows of 300 by 22 for the modes, in the order of their ids.
        for (ui::Rect& m : modes) m = c.Next(300, 22);
        const ui::Rect ok = dialog_rows::last_button(c, kButtonW);

        auto* dlg = new MultipleRuns(super, dialog_rows::centred(W, dialog_rows::height(c)));
        dlg->SetDescriptor("Batch Runs");
        new SeriesView(dlg, MultipleRuns::series_pane, series, doc, dlg, true);
        const char* titles[] = {"Separate runs", "Mean", "Mean and standard deviation"};
        // Button i gets id and message separate_button + i, which HandleMessage turns back into
        // mode i.
        for (int i = 0; i < 3; ++i)
            new ui::RadioButton(dlg, MultipleRuns::separate_button + i, modes[i], titles[i],
                                MultipleRuns::separate_button + i);
        add_ok_cancel(*dlg, ok, "Run", MultipleRuns::ok_button);
        return dlg;
    });

    ui::RegisterWindowLayout(kParameterPlotLayout, [](ui::Commander* super) -> ui::WindowPane* {
        TolvaneDoc& doc = document_of(super);
        constexpr int32_t W = dialog_rows::kLeft + kSeriesW + dialog_rows::kRight;
        // The series; the variables with their statistics; where the plot goes. Run and Cancel
        // at the right of the buttons' row, OK (set up without running) at its left.
        ui::Column c = dialog_rows::column(W, 4);
        const ui::Rect series = c.Next(kSeriesW, kSeriesH);
        c.Space(10);
        const ui::Rect chooser = c.Next(kSeriesW, ChooseYView::height(true));
        c.Space(10);
        const ui::Rect newWindow = c.Next(300, 22);
        ui::Row buttons = dialog_rows::button_row(c);
        // Run is placed from the right end of the row, OK from the left.
        const ui::Rect run = buttons.NextFromRight(kButtonW, dialog_rows::kButtonH);
        const ui::Rect ok = buttons.Next(kButtonW, dialog_rows::kButtonH);

        auto* dlg = new ParameterPlot(super, dialog_rows::centred(W, dialog_rows::height(c)));
        dlg->SetDescriptor("Parameter Plot");
        new SeriesView(dlg, ParameterPlot::series_pane, series, doc, dlg, false);
        new ChooseYView(dlg, ParameterPlot::chooser_pane, chooser, doc, true);
        new ui::CheckBox(dlg, ParameterPlot::new_window_box, newWindow, "Plot in a new window",
                         ParameterPlot::new_window_box);
        add_ok_cancel(*dlg, run, "Run", ParameterPlot::run_button);
        // Sends ThirdButton, which HandleMessage handles like Run except that the DoModal result
        // stays null.
        new ui::PushButton(dlg, msg::ThirdButton, ok, "OK", msg::ThirdButton);
        return dlg;
    });

    ui::RegisterWindowLayout(kSensitivityLayout, [](ui::Commander* super) -> ui::WindowPane* {
        constexpr int32_t midW = 110, listsTop = 36;
        // Two lists, a 110-wide middle column and 16 on each side of it, between the dialog's side
        // margins.
        constexpr int32_t W = dialog_rows::kLeft + 2 * kListW + midW + 2 * 16 + dialog_rows::kRight;
        // The two lists, laid out as a pair; the buttons below them.
        ui::Column c = dialog_rows::column(W, 0);
        // Moves the column below the lists, which start 36 down, so the buttons row follows them.
        c.Below(listsTop + kListH);
        const ui::Rect ok = dialog_rows::last_button(c, kButtonW);

        auto* dlg = new SensitivityRuns(super, dialog_rows::centred(W, dialog_rows::height(c)));
        dlg->SetDescriptor("Sensitivity");
        add_list_pair(dlg,
                      {SensitivityRuns::available_list, SensitivityRuns::add_button,
                       SensitivityRuns::remove_button, SensitivityRuns::chosen_list},
                      "Parameters:", "Sensitivity to:", W, listsTop, kListW, kListH);
        add_ok_cancel(*dlg, ok, "Run", SensitivityRuns::ok_button);
        return dlg;
    });

    ui::RegisterWindowLayout(kCheckDTReportLayout, [](ui::Commander* super) -> ui::WindowPane* {
        constexpr int32_t W = 420;
        ui::Column c = dialog_rows::column(W, 10);
        ui::Row variable = c.NextRow(28);
        const ui::Rect label = variable.Next(80, 20, 4), popup = variable.Next(220, 28);
        c.Space(8);
        // The figures in two groups of three, absolute then relative: a label and its figure each.
        ui::Rect labels[6], figures[6];
        for (int k = 0; k < 6; ++k) {
            // An extra 10 separates the absolute figures from the relative ones.
            if (k == 3) c.Space(10);
            ui::Row figure = c.NextRow(20, 6);
            labels[k] = figure.Next(210, 20);
            // Each figure takes what is left of its row after its 210-wide label.
            figures[k] = figure.Rest(20);
        }
        const ui::Rect ok = dialog_rows::last_button(c, kButtonW);

        auto* dlg = new CheckDTReport(super, dialog_rows::centred(W, dialog_rows::height(c)));
        dlg->SetDescriptor("Check DT Report");
        new ui::StaticText(dlg, 0, label, "Variable:");
        new ui::PopupMenu(dlg, CheckDTReport::var_popup, popup, CheckDTReport::var_popup);
        const char* texts[] = {
            "Largest difference:",          "at time:", "RMS difference:",
            "Largest relative difference:", "at time:", "RMS relative difference:"};
        for (int k = 0; k < 6; ++k) {
            new ui::StaticText(dlg, 0, labels[k], texts[k]);
            // Ids first_figure to first_figure + 5 are the ones FinishCreateSelf looks up.
            new ui::StaticText(dlg, CheckDTReport::first_figure + k, figures[k], "");
        }
        new ui::PushButton(dlg, CheckDTReport::ok_button, ok, "OK", CheckDTReport::ok_button);
        dlg->SetDefaultButton(CheckDTReport::ok_button);
        // OK is both the default and the cancel button, so either way the dialog gets ok_button,
        // which HandleMessage treats as closing.
        dlg->SetCancelButton(CheckDTReport::ok_button);
        return dlg;
    });
}

}  // namespace tolvane
