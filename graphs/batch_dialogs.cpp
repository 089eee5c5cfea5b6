#include "graphs/batch_dialogs.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "results/numfmt.h"
#include "engine/xerr.h"
#include "platform/ui/layout.h"
#include "results/batch.h"
#include "graphs/choose_data.h"
#include "graphs/output_window.h"

namespace tolvane {

namespace {

constexpr int kSeriesW = 520, kSeriesH = 214;
constexpr int kListW = 190, kListH = 200;


TolvaneDoc& document_of(ui::Commander* c) {
    if (auto* d = dynamic_cast<TolvaneDoc*>(c)) return *d;
    return TolvaneDoc::GetDoc(dynamic_cast<ui::Pane*>(c));
}

gfx::Rect centred(int w, int h) {
    const gfx::Rect d = ui::DesktopBounds();
    return gfx::Rect::FromSize(d.left + (d.width() - w) / 2,
                               d.top + std::max(20, (d.height() - h) / 3), w, h);
}

// OK and Cancel at the bottom right of a dialog w wide and h high; OK is pane ok_id.
void add_buttons(DialogBox* dlg, int w, int h, ui::PaneIDT ok_id, const char* ok_title) {
    add_ok_cancel(*dlg, gfx::Rect::FromSize(w - 20 - 96, h - 14 - 28, 96, 28), ok_title, ok_id);
}

bool is_on(void* param) { return param != nullptr && *static_cast<const int32_t*>(param) != 0; }

// Items of the error string list that the tools use; items already there stay as they are.
void add_messages() {
    add_string_list_items(
        128, {{2, "The parameter plot has no series of values for its parameter."},
              {6, "Sensitivity runs need a fixed-step integration method and a DT that the "
                  "equations do not define."}});
}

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
    if (s_.n < 2) return "???";
    return fmtdec(s_.value(row - 1), 6);
}

void MRunValueList::DrawCell(gfx::Port& port, int32_t row, const ui::Rect& cell) {
    port.MoveTo(cell.left + 2, cell.top + GetFontInfo().ascent);
    port.DrawString(row_text(row));
}

// ---- SeriesView

SeriesView::SeriesView(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame, TolvaneDoc& doc,
                       ui::Commander* fields, bool offer_none)
    : ui::View(super, id, frame), doc_(doc), none_(offer_none) {
    new ui::StaticText(this, 0, gfx::Rect::FromSize(0, 5, 110, 20), "Parameter:");
    popup_ = new ui::PopupMenu(this, parm_popup, gfx::Rect::FromSize(112, 0, 200, 28), parm_popup);
    new ui::StaticText(this, 0, gfx::Rect::FromSize(0, 44, 110, 20), "Number of runs:");
    new ui::EditField(this, fields, runs_field, gfx::Rect::FromSize(112, 40, 80, 26), "",
                      runs_field, 8);
    auto* g = new ui::GroupBox(this, values_group, gfx::Rect::FromSize(0, 78, 312, kSeriesH - 78),
                               "Values");
    new ui::StaticText(g, 0, gfx::Rect::FromSize(12, 30, 98, 20), "Initial value:");
    new ui::EditField(g, fields, initial_field, gfx::Rect::FromSize(112, 26, 184, 26), "",
                      initial_field, 64);
    new ui::StaticText(g, 0, gfx::Rect::FromSize(12, 62, 98, 20), "Final value:");
    new ui::EditField(g, fields, final_field, gfx::Rect::FromSize(112, 58, 184, 26), "",
                      final_field, 64);
    new ui::RadioButton(g, linear_button, gfx::Rect::FromSize(112, 92, 90, 22), "Linear",
                        linear_button);
    new ui::RadioButton(g, geometric_button, gfx::Rect::FromSize(204, 92, 100, 22), "Geometric",
                        geometric_button);
    new ui::StaticText(this, 0, gfx::Rect::FromSize(330, 5, 150, 20), "Values:");
    list_ = new MRunValueList(this, value_list,
                              gfx::Rect::FromSize(330, 26, frame.width() - 330, kSeriesH - 26));
}

ui::Control* SeriesView::button(ui::PaneIDT id) const {
    return dynamic_cast<ui::Control*>(const_cast<SeriesView*>(this)->FindPaneByID(id));
}

ui::EditField* SeriesView::field(ui::PaneIDT id) const {
    return dynamic_cast<ui::EditField*>(const_cast<SeriesView*>(this)->FindPaneByID(id));
}

void SeriesView::FinishCreateSelf() {
    if (none_) {
        popup_->AppendItem("(None)");
        popup_->AppendItem("-");
    }
    for (int k = 0; k < doc_.count_vis_parm(); ++k)
        if (const ParmInfo* p = doc_.get_vis_parm(k)) popup_->AppendItem(p->name(true));
    popup_->SetValueQuietly(1);
    for (ui::PaneIDT id : {parm_popup, linear_button, geometric_button})
        if (ui::Control* c = button(id)) c->AddListener(this);
    for (ui::PaneIDT id : {runs_field, initial_field, final_field})
        if (ui::EditField* f = field(id)) f->AddListener(this);
    set_fields();
    // Typing goes to the number of runs when the dialog opens.
    if (ui::EditField* f = field(runs_field)) {
        f->SelectAll();
        ui::Commander::SwitchTarget(f);
    }
}

void SeriesView::select(const ParmInfo* p) {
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
    if (!doc_.get_mrparm(p != nullptr ? p->idx : -1, s)) {
        s = MRunParm{};
        s.parm = p != nullptr ? p->idx : -1;
        s.n = 3;
        if (p != nullptr) s.initial = s.final = p->value();
    }
    {
        ui::ListeningPaused pause(*this);
        field(runs_field)->SetDescriptor(std::to_string(s.n));
        ui::Pane* group = FindPaneByID(values_group);
        if (p != nullptr) {
            group->Enable();
            float_output(*field(initial_field), s.initial, 6);
            float_output(*field(final_field), s.final, 6);
            button(linear_button)->SetValue(s.geometric ? 0 : 1);
            button(geometric_button)->SetValue(s.geometric ? 1 : 0);
        } else {
            group->Disable();
            field(initial_field)->SetDescriptor("");
            field(final_field)->SetDescriptor("");
            button(linear_button)->SetValue(0);
            button(geometric_button)->SetValue(0);
        }
    }
    update_values();
}

bool SeriesView::validate(MRunParm& out, bool report) {
    const ParmInfo* p = get_parm();
    out = MRunParm{};
    out.parm = p != nullptr ? p->idx : -1;
    try {
        ui::EditField* runs = field(runs_field);
        const double n = read_number(*runs);
        if (!(n >= 2 && n <= 1000) || n != std::floor(n)) {
            out.n = 0;
            throw InputError(runs, series_text::bad_runs);
        }
        out.n = static_cast<int>(n);
        if (p != nullptr) {
            ui::EditField* last = field(final_field);
            out.initial = read_number(*field(initial_field));
            out.final = read_number(*last);
            if (out.initial == out.final) throw InputError(last, series_text::same_values);
            out.geometric = button(geometric_button)->GetValue() != 0;
            if (out.geometric && !(out.initial * out.final > 0))
                throw InputError(last, series_text::bad_geometric);
        }
    } catch (const InputError& e) {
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
        BroadcastMessage(GetPaneID(), this);
        return;
    case linear_button:
    case geometric_button:
        if (!is_on(param)) return;
        {
            ui::ListeningPaused pause(*this);
            button(message == linear_button ? geometric_button : linear_button)->SetValue(0);
        }
        update_values();
        return;
    case runs_field:
    case initial_field:
    case final_field: update_values(); return;
    default: return;
    }
}

// ---- MultipleRuns

MultipleRuns::MultipleRuns(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void MultipleRuns::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    doc_ = &document_of(GetSuperCommander());
    view_ = FindPane<SeriesView>(series_pane);
    view_->AddListener(this);
    for (ui::PaneIDT id = separate_button; id <= mean_sd_button; ++id)
        FindPane<ui::Control>(id)->AddListener(this);
    const std::optional<int> cur = doc_->get_cur_mrparm();
    view_->select(cur && *cur >= 0 ? doc_->find_parm(*cur) : nullptr);
    mode_ = -1;
    int m = static_cast<int>(doc_->get_mrmode());
    if (m > 2) m = 0;
    FindPane<ui::Control>(separate_button + m)->SetValue(1);
    enable();
}

void MultipleRuns::enable() {
    const ParmInfo* p = view_->get_parm();
    const int parm = p != nullptr ? p->idx : -1;
    for (int i = 0; i <= 2; ++i)
        set_enabled(FindPaneByID(separate_button + i), doc_->valid_mrmode(parm, i));
    set_enabled(FindPaneByID(ok_button), mode_ >= 0 && doc_->valid_mrmode(parm, mode_));
}

bool MultipleRuns::HandleMessage(int32_t message, void* param) {
    switch (message) {
    case series_pane: enable(); return false;
    case separate_button:
    case mean_button:
    case mean_sd_button:
        if (!is_on(param)) return false;
        if (mode_ >= 0 && mode_ != message - separate_button)
            FindPane<ui::Control>(separate_button + mode_)->SetValue(0);
        mode_ = message - separate_button;
        enable();
        return false;
    case msg::OK: {
        MRunParm s;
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
    register_batch_layouts();
    auto* d = dynamic_cast<ParameterPlot*>(DialogBox::Create(kParameterPlotLayout, from));
    if (d == nullptr) return nullptr;
    const ParmInfo* chosen = nullptr;
    d->result_ = &chosen;
    d->DialogBox::DoModal();
    return chosen;
}

OutputWindow* ParameterPlot::first_window_of(const ParmInfo* p) const {
    if (p == nullptr) return nullptr;
    for (OutputWindow* w : doc_->graph_windows())
        if (w->get_ivar() == p) return w;
    return nullptr;
}

void ParameterPlot::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    doc_ = &document_of(GetSuperCommander());
    view_ = FindPane<SeriesView>(series_pane);
    chooser_ = FindPane<ChooseYView>(chooser_pane);
    auto* box = FindPane<ui::Control>(new_window_box);
    view_->AddListener(this);
    chooser_->AddListener(this);
    box->AddListener(this);
    ui::ListeningPaused pause(*this);
    if (auto* w = dynamic_cast<OutputWindow*>(GetSuperCommander())) {
        target_ = w;
        view_->select(w->get_ivar());
        chooser_->init(w->get_yvars());
        box->SetValue(0);
    } else {
        const std::optional<int> cur = doc_->get_cur_mrparm();
        view_->select(cur && *cur >= 0 ? doc_->find_parm(*cur) : nullptr);
        target_ = first_window_of(view_->get_parm());
        if (target_ != nullptr) chooser_->init(target_->get_yvars());
        box->SetValue(1);
        set_enabled(box, target_ != nullptr);
    }
    enable_run();
}

void ParameterPlot::enable_run() {
    const bool on = FindPane<ui::Control>(new_window_box)->GetValue() != 0;
    const bool ok =
        chooser_->count_vars() > 0 && (on || (target_ != nullptr && !target_->is_lock()));
    set_enabled(FindPaneByID(run_button), ok);
    set_enabled(FindPaneByID(msg::ThirdButton), ok);
}

bool ParameterPlot::HandleMessage(int32_t message, void*) {
    switch (message) {
    case series_pane: {
        target_ = first_window_of(view_->get_parm());
        auto* box = FindPane<ui::Control>(new_window_box);
        if (target_ != nullptr) {
            box->Enable();
        } else {
            box->SetValue(1);
            box->Disable();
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
        if (p == nullptr) return false;
        doc_->set_mrparm(s, false);
        OutputWindow* w = target_;
        if (FindPane<ui::Control>(new_window_box)->GetValue() != 0 || w == nullptr) {
            w = doc_->new_output_window();
            if (w == nullptr) return false;
            w->set_ivar(p);
            w->ShowWindow();
        }
        w->set_yvars(vars);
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

void SensitivityRuns::enable(ui::PaneIDT id, bool on) { set_enabled(FindPaneByID(id), on); }

void SensitivityRuns::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    doc_ = &document_of(GetSuperCommander());
    avail_ = FindPane<ItemListBox>(available_list);
    chosen_ = FindPane<ItemListBox>(chosen_list);
    for (int k = 0; k < doc_->count_vis_parm(); ++k) {
        const ParmInfo* p = doc_->get_vis_parm(k);
        if (p != nullptr && p->idx >= model::nsys)
            avail_->add_item(new PItem(p->name(true), p->idx, -1), false);
    }
    for (int sym : doc_->get_sensitivity().parms) {
        for (int i = 0; i < avail_->count_items(); ++i) {
            auto* a = static_cast<PItem*>(avail_->get_item(i));
            if (a->sym != sym || !a->enabled) continue;
            chosen_->add_item(new PItem(a->name_, sym, i), false);
            avail_->enable_item(i, false);
            break;
        }
    }
    avail_->Refresh();
    chosen_->Refresh();
    avail_->AddListener(this);
    chosen_->AddListener(this);
    enable(add_button, false);
    enable(remove_button, false);
    enable(ok_button, chosen_->count_items() > 0);
}

void SensitivityRuns::add_selected() {
    const int a = avail_->get_select();
    auto* item = dynamic_cast<PItem*>(avail_->get_sel_item());
    if (item == nullptr || !item->enabled) return;
    const int index = chosen_->add_item(new PItem(item->name_, item->sym, a));
    avail_->enable_item(a, false);
    enable(add_button, false);
    chosen_->set_select(index);
    enable(ok_button, true);
}

void SensitivityRuns::remove_selected() {
    const int index = chosen_->get_select();
    auto* item = dynamic_cast<PItem*>(chosen_->get_sel_item());
    if (item == nullptr) return;
    const int a = item->avail;
    chosen_->remove_item(index);
    if (a >= 0) {
        avail_->enable_item(a, true);
        avail_->set_select(a);
    }
    enable(remove_button, false);
    enable(ok_button, chosen_->count_items() > 0);
}

bool SensitivityRuns::HandleMessage(int32_t message, void* param) {
    switch (message) {
    case available_list:
        if (param != nullptr) {
            add_selected();
        } else {
            ItemListBox::Item* it = avail_->get_sel_item();
            enable(add_button, it != nullptr && it->enabled);
        }
        return false;
    case add_button: add_selected(); return false;
    case chosen_list:
        if (param != nullptr)
            remove_selected();
        else
            enable(remove_button, chosen_->get_sel_item() != nullptr);
        return false;
    case remove_button: remove_selected(); return false;
    case msg::OK: {
        SensitivityInfo si;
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
    register_batch_layouts();
    auto* d = dynamic_cast<CheckDTReport*>(DialogBox::Create(kCheckDTReportLayout, &doc));
    if (d == nullptr) return;
    if (tolerance) d->SetDescriptor("Check TOLERANCE Report");
    d->init(fine, base);
    d->DialogBox::DoModal();
}

void CheckDTReport::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    doc_ = &document_of(GetSuperCommander());
    popup_ = FindPane<ui::PopupMenu>(var_popup);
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
        if (i == 0 && v == VarID(model::TIME, vc_value)) continue;
        results_.push_back(i);
        popup_->AppendItem(doc_->var_name(v, -1));
    }
    if (results_.empty()) return;
    popup_->SetValueQuietly(1);
    build_report(results_.front());
}

void CheckDTReport::build_report(int result) {
    const StepCheck c = fine_ && base_ ? step_check(*fine_, result, *base_) : StepCheck{};
    const double figures[] = {c.max_abs, c.t_abs, c.rms_abs, c.max_rel, c.t_rel, c.rms_rel};
    for (int k = 0; k < 6; ++k) {
        std::string s;
        if (c.ok)
            catdec(figures[k], 4, s);
        else
            s = "?";
        if (ui::Pane* p = FindPaneByID(first_figure + k)) p->SetDescriptor(s);
    }
}

std::vector<std::string> CheckDTReport::figures() const {
    std::vector<std::string> out;
    for (int k = 0; k < 6; ++k)
        if (ui::Pane* p = const_cast<CheckDTReport*>(this)->FindPaneByID(first_figure + k))
            out.push_back(p->GetDescriptor());
    return out;
}

bool CheckDTReport::HandleMessage(int32_t message, void*) {
    if (message == var_popup) {
        const int item = popup_->GetValue();
        if (item >= 1 && item <= static_cast<int>(results_.size()))
            build_report(results_[static_cast<size_t>(item - 1)]);
        return false;
    }
    return message == ok_button || message == msg::Cancel;
}

// ---- Layouts

void register_batch_layouts() {
    if (ui::HasWindowLayout(kMultipleRunsLayout)) return;
    add_messages();

    ui::RegisterWindowLayout(kMultipleRunsLayout, [](ui::Commander* super) -> ui::WindowPane* {
        TolvaneDoc& doc = document_of(super);
        const int W = kSeriesW + 40, H = 16 + kSeriesH + 16 + 3 * 26 + 60;
        auto* dlg = new MultipleRuns(super, centred(W, H));
        dlg->SetDescriptor("Batch Runs");
        new SeriesView(dlg, MultipleRuns::series_pane,
                       gfx::Rect::FromSize(20, 16, kSeriesW, kSeriesH), doc, dlg, true);
        const char* modes[] = {"Separate runs", "Mean", "Mean and standard deviation"};
        for (int i = 0; i < 3; ++i)
            new ui::RadioButton(dlg, MultipleRuns::separate_button + i,
                                gfx::Rect::FromSize(20, 16 + kSeriesH + 16 + 26 * i, 300, 22),
                                modes[i], MultipleRuns::separate_button + i);
        add_buttons(dlg, W, H, MultipleRuns::ok_button, "Run");
        return dlg;
    });

    ui::RegisterWindowLayout(kParameterPlotLayout, [](ui::Commander* super) -> ui::WindowPane* {
        TolvaneDoc& doc = document_of(super);
        const int chooserH = 20 + 206 + 8 + 30 + 2 * 24 + 8;
        const int W = kSeriesW + 40, H = 16 + kSeriesH + 14 + chooserH + 30 + 56;
        auto* dlg = new ParameterPlot(super, centred(W, H));
        dlg->SetDescriptor("Parameter Plot");
        new SeriesView(dlg, ParameterPlot::series_pane,
                       gfx::Rect::FromSize(20, 16, kSeriesW, kSeriesH), doc, dlg, false);
        new ChooseYView(dlg, ParameterPlot::chooser_pane,
                        gfx::Rect::FromSize(20, 16 + kSeriesH + 14, kSeriesW, chooserH), doc, true);
        new ui::CheckBox(dlg, ParameterPlot::new_window_box,
                         gfx::Rect::FromSize(20, 16 + kSeriesH + 14 + chooserH + 4, 300, 22),
                         "Plot in a new window", ParameterPlot::new_window_box);
        add_buttons(dlg, W, H, ParameterPlot::run_button, "Run");
        new ui::PushButton(dlg, msg::ThirdButton, gfx::Rect::FromSize(20, H - 14 - 28, 96, 28),
                           "OK", msg::ThirdButton);
        return dlg;
    });

    ui::RegisterWindowLayout(kSensitivityLayout, [](ui::Commander* super) -> ui::WindowPane* {
        const int midW = 110, W = 2 * kListW + midW + 2 * 16 + 40, H = 16 + 20 + kListH + 62;
        auto* dlg = new SensitivityRuns(super, centred(W, H));
        dlg->SetDescriptor("Sensitivity");
        add_list_pair(dlg,
                      {SensitivityRuns::available_list, SensitivityRuns::add_button,
                       SensitivityRuns::remove_button, SensitivityRuns::chosen_list},
                      "Parameters:", "Sensitivity to:", W, 36, kListW, kListH);
        add_buttons(dlg, W, H, SensitivityRuns::ok_button, "Run");
        return dlg;
    });

    ui::RegisterWindowLayout(kCheckDTReportLayout, [](ui::Commander* super) -> ui::WindowPane* {
        const int W = 420, H = 300;
        auto* dlg = new CheckDTReport(super, centred(W, H));
        dlg->SetDescriptor("Check DT Report");
        new ui::StaticText(dlg, 0, gfx::Rect::FromSize(20, 20, 80, 20), "Variable:");
        new ui::PopupMenu(dlg, CheckDTReport::var_popup, gfx::Rect::FromSize(100, 16, 220, 28),
                          CheckDTReport::var_popup);
        const char* labels[] = {
            "Largest difference:",          "at time:", "RMS difference:",
            "Largest relative difference:", "at time:", "RMS relative difference:"};
        for (int k = 0; k < 6; ++k) {
            const int y = 62 + 30 * k + (k >= 3 ? 10 : 0);
            new ui::StaticText(dlg, 0, gfx::Rect::FromSize(20, y, 210, 20), labels[k]);
            new ui::StaticText(dlg, CheckDTReport::first_figure + k,
                               gfx::Rect::FromSize(236, y, W - 256, 20), "");
        }
        new ui::PushButton(dlg, CheckDTReport::ok_button,
                           gfx::Rect::FromSize(W - 20 - 96, H - 14 - 28, 96, 28), "OK",
                           CheckDTReport::ok_button);
        dlg->SetDefaultButton(CheckDTReport::ok_button);
        dlg->SetCancelButton(CheckDTReport::ok_button);
        return dlg;
    });
}

}  // namespace tolvane
