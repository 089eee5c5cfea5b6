#include "graphs/solver_dialogs.h"

#include <algorithm>
#include <cmath>

#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"
#include "app/dialogs/fields.h"
#include "results/numfmt.h"
#include "engine/xerr.h"
#include "platform/ui/layout.h"

namespace tolvane {

namespace {

constexpr double huge_limit = 1e100;  // the range of a parameter added to vary
constexpr int kListW = 180, kListH = 150, kButtonsW = 96, kGap = 16;
constexpr int kFieldH = 26, kButtonH = 28, kLabelH = 20;

const char* const kAddTitle = "Add \xC8";       // "Add »"
const char* const kRemoveTitle = "\xC7 Remove";  // "« Remove"

void focus(ui::EditField* f) {
    if (f == nullptr) return;
    f->SelectAll();
    ui::Commander::SwitchTarget(f);
}

void show_number(ui::EditField* f, double x) {
    if (f != nullptr) float_output(*f, x, 6);
}

std::string number(double x, int digits) {
    std::string s;
    catdec(x, digits, s);
    return s;
}

TolvaneDoc* document_of(ui::Commander* c) {
    for (; c != nullptr; c = c->GetSuperCommander())
        if (auto* d = dynamic_cast<TolvaneDoc*>(c)) return d;
    return nullptr;
}

int index_of(const ItemListBox& list, const ItemListBox::Item* item) {
    for (int i = 0; i < list.count_items(); ++i)
        if (list.get_item(i) == item) return i;
    return -1;
}

// Fills a variable pop-up with the offered variables, or the disabled "(no variables)".
void fill_variables(ui::PopupMenu* menu, const TolvaneDoc& doc, std::vector<int>& vars) {
    vars = offered_vars(doc);
    menu->RemoveAllItems();
    for (int v : vars) menu->AppendItem(doc.var_name(VarID(v, vc_value), -1));
    if (vars.empty()) {
        menu->AppendItem(solver_dialog_text::no_variables, false);
        menu->SetValueQuietly(1);
        menu->Disable();
    }
}

// The symbol of a variable pop-up's choice, or -1.
int chosen_var(const ui::PopupMenu* menu, const std::vector<int>& vars) {
    if (menu == nullptr) return -1;
    const int v = menu->GetValue();
    return v >= 1 && v <= static_cast<int>(vars.size()) ? vars[static_cast<size_t>(v - 1)] : -1;
}

void choose_var(ui::PopupMenu* menu, const std::vector<int>& vars, int sym) {
    const auto it = std::find(vars.begin(), vars.end(), sym);
    if (menu != nullptr && it != vars.end()) menu->SetValue(static_cast<int32_t>(it - vars.begin()) + 1);
}

}  // namespace

std::vector<const ParmInfo*> offered_parms(const TolvaneDoc& doc) {
    std::vector<const ParmInfo*> out;
    for (int k = 0; k < doc.count_vis_parm(); ++k)
        if (const ParmInfo* p = doc.get_vis_parm(k); p != nullptr && p->idx > model::TIME) out.push_back(p);
    return out;
}

std::vector<int> offered_vars(const TolvaneDoc& doc) {
    std::vector<int> out;
    if (const model* m = doc.get_model())
        for (int i = model::nsys; i < m->nsym(); ++i)
            if (is_svar(*m, i)) out.push_back(i);
    return out;
}

// ---- The parameters to vary

OptParmView::OptParmView(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame, TolvaneDoc& doc,
                         ui::Commander* fields)
    : ui::View(super, id, frame), doc_(doc) {
    const gfx::TextState font;
    const int right = kListW + kGap + kButtonsW + kGap;
    new ui::StaticText(this, 0, gfx::Rect::FromSize(0, 0, kListW, 18), "Parameters:");
    avail_ = new ItemListBox(this, available_list, gfx::Rect::FromSize(0, 20, kListW, kListH), font);
    add_ = new ui::PushButton(this, add_button,
                              gfx::Rect::FromSize(kListW + kGap, 20 + kListH / 2 - 34, kButtonsW, kButtonH), kAddTitle,
                              add_button);
    remove_ = new ui::PushButton(this, remove_button,
                                 gfx::Rect::FromSize(kListW + kGap, 20 + kListH / 2 + 6, kButtonsW, kButtonH),
                                 kRemoveTitle, remove_button);
    new ui::StaticText(this, 0, gfx::Rect::FromSize(right, 0, kListW, 18), "Vary:");
    chosen_ = new ItemListBox(this, chosen_list, gfx::Rect::FromSize(right, 20, kListW, kListH), font);
    group_ = new ui::GroupBox(this, edit_group, gfx::Rect::FromSize(0, 20 + kListH + 10, width, 82),
                              "Range and starting guesses");
    const char* titles[4] = {"Minimum", "Guess 1", "Guess 2", "Maximum"};
    const ui::PaneIDT ids[4] = {min_field, guess1_field, guess2_field, max_field};
    const int col = (width - 24) / 4;
    for (int k = 0; k < 4; ++k) {
        new ui::StaticText(group_, 0, gfx::Rect::FromSize(12 + k * col, 22, col - 12, 18), titles[k]);
        new ui::EditField(group_, fields, ids[k], gfx::Rect::FromSize(12 + k * col, 42, col - 12, kFieldH), "",
                          ui::msg::Nothing);
    }
}

ui::EditField* OptParmView::field(ui::PaneIDT id) const {
    return dynamic_cast<ui::EditField*>(const_cast<OptParmView*>(this)->FindPaneByID(id));
}

void OptParmView::FinishCreateSelf() {
    for (const ParmInfo* p : offered_parms(doc_)) avail_->add_item(new AItem(p), false);
    avail_->Refresh();
    avail_->AddListener(this);
    chosen_->AddListener(this);
    add_->AddListener(this);
    remove_->AddListener(this);
    add_->Disable();
    start_editing();
}

void OptParmView::setParms(const std::vector<OptParm>& parms) {
    for (const OptParm& o : parms)
        for (int i = 0; i < avail_->count_items(); ++i) {
            auto* a = static_cast<AItem*>(avail_->get_item(i));
            if (a->parm->idx != o.get_parm() || !a->enabled) continue;
            chosen_->add_item(new PItem(o, a->parm, i));
            avail_->enable_item(i, false);
            break;
        }
}

void OptParmView::getParms(std::vector<OptParm>& out) const {
    for (int i = 0; i < chosen_->count_items(); ++i) out.push_back(static_cast<PItem*>(chosen_->get_item(i))->opt);
}

bool OptParmView::validate() {
    if (edit_ == nullptr) return true;
    try {
        const double mn = read_number(*field(min_field));
        const double mx = read_number(*field(max_field));
        const double g1 = read_number(*field(guess1_field));
        const double g2 = read_number(*field(guess2_field));
        try {
            edit_->opt.set(mn, mx, g1, g2);
        } catch (const OptParm::BadRange& e) {
            throw InputError(field(min_field), e.what());
        } catch (const OptParm::BadGuess& e) {
            throw InputError(field(e.which == 1 ? guess1_field : guess2_field), e.what());
        }
    } catch (const InputError& e) {
        {
            ui::ListeningPaused quiet(*this);
            chosen_->set_select(index_of(*chosen_, edit_));
        }
        e.report();
        return false;
    }
    return true;
}

void OptParmView::add_selected() {
    const int row = avail_->get_select();
    auto* a = dynamic_cast<AItem*>(avail_->get_sel_item());
    if (a == nullptr || !a->enabled) return;
    if (!validate()) return;
    const double v = a->parm->value();
    OptParm o(a->parm->idx, -huge_limit, huge_limit, -1, 1);
    if (v != 0) {
        try {
            o = OptParm(a->parm->idx, std::min(-huge_limit, 1.5 * v), std::max(huge_limit, 1.5 * v), 0.5 * v, 1.5 * v);
        } catch (const std::exception&) {
            // A value that is not finite keeps the proposal for zero.
        }
    }
    const int index = chosen_->add_item(new PItem(o, a->parm, row));
    avail_->enable_item(row, false);
    add_->Disable();
    chosen_->set_select(index);
    BroadcastMessage(GetPaneID(), this);
}

void OptParmView::remove_edited() {
    PItem* item = edit_;
    if (item == nullptr) return;
    const int avail = item->avail;
    edit_ = nullptr;
    {
        ui::ListeningPaused quiet(*this);
        chosen_->remove_item(index_of(*chosen_, item));
        chosen_->UnselectAll();
    }
    start_editing();
    avail_->enable_item(avail, true);
    avail_->set_select(avail);
    BroadcastMessage(GetPaneID(), this);
}

void OptParmView::start_editing() {
    if (!validate()) return;
    edit_ = dynamic_cast<PItem*>(chosen_->get_sel_item());
    const ui::PaneIDT ids[4] = {min_field, guess1_field, guess2_field, max_field};
    if (edit_ == nullptr) {
        group_->Disable();
        remove_->Disable();
        for (ui::PaneIDT id : ids) field(id)->SetDescriptor("");
        return;
    }
    group_->Enable();
    remove_->Enable();
    show_number(field(min_field), edit_->opt.get_min());
    show_number(field(guess1_field), edit_->opt.get_guess1());
    show_number(field(guess2_field), edit_->opt.get_guess2());
    show_number(field(max_field), edit_->opt.get_max());
    focus(field(min_field));
}

void OptParmView::ListenToMessage(ui::MessageT message, void* param) {
    switch (message) {
        case available_list:
            if (param != nullptr) {
                add_selected();
            } else {
                const ItemListBox::Item* a = avail_->get_sel_item();
                set_enabled(add_, a != nullptr && a->enabled);
            }
            return;
        case add_button: add_selected(); return;
        case chosen_list:
            if (param != nullptr)
                remove_edited();
            else
                start_editing();
            return;
        case remove_button: remove_edited(); return;
        default: return;
    }
}

// ---- Curve fit

std::string CurveFit::FItem::operator()() const {
    return doc_.var_name(VarID(spec.var, vc_value), -1) + " : " + doc_.get_dsm().getName(spec.dataset) + " (" +
           number(spec.weight, 6) + ")";
}

CurveFit::CurveFit(ui::Commander* owner, const gfx::Rect& bounds) : DialogBox(owner, bounds, ui::wattr::Modal) {}

void CurveFit::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    SetDescriptor("Curve Fit");
    doc_ = document_of(GetSuperCommander());
    view_ = pane<OptParmView>(parms_view);
    fits_ = pane<ItemListBox>(fit_list);
    if (doc_ == nullptr || view_ == nullptr || fits_ == nullptr) return;
    const CurveFitInfo& info = doc_->get_curve_fit();
    view_->setParms(info.parms);

    // Without a stored choice (or with one that is gone) the pop-ups start on their first item, so
    // that they never show an empty choice.
    auto* vmenu = pane<ui::PopupMenu>(variable_popup);
    fill_variables(vmenu, *doc_, vars_);
    if (!vars_.empty()) vmenu->SetValueQuietly(1);
    if (info.fitvar >= 0) set_fitvar(info.fitvar);
    build_fitds();
    set_fitds(info.fitds);
    pane<ui::CheckBox>(multiple_box)->SetValue(info.multiple ? 1 : 0);

    const DatasetManager& dsm = doc_->get_dsm();
    for (const CurveFitInfo::FitSpec& f : info.fits)
        if (dsm.exists(f.dataset) && !dsm.is2D(f.dataset) && std::find(vars_.begin(), vars_.end(), f.var) != vars_.end())
            fits_->add_item(new FItem(*doc_, f), false);
    fits_->Refresh();
    set_enabled(FindPaneByID(add_fit_button), !vars_.empty() && !datasets_.empty());
    show_number(pane<ui::EditField>(tolerance_field), info.tolerance);
    fit_selection();
    enable_ok();

    view_->AddListener(this);
    vmenu->AddListener(this);
    pane<ui::PopupMenu>(dataset_popup)->AddListener(this);
    pane<ui::CheckBox>(multiple_box)->AddListener(this);
    fits_->AddListener(this);
    pane<ui::EditField>(weight_field)->AddListener(this);
}

int CurveFit::get_fitvar() const { return chosen_var(pane<ui::PopupMenu>(variable_popup), vars_); }

void CurveFit::set_fitvar(int sym) { choose_var(pane<ui::PopupMenu>(variable_popup), vars_, sym); }

int CurveFit::get_fitds() const {
    const auto* menu = pane<ui::PopupMenu>(dataset_popup);
    const int v = menu != nullptr ? menu->GetValue() : 0;
    return v >= 1 && v <= static_cast<int>(datasets_.size()) ? datasets_[static_cast<size_t>(v - 1)] : -1;
}

void CurveFit::set_fitds(int id) {
    const auto it = std::find(datasets_.begin(), datasets_.end(), id);
    if (it != datasets_.end()) pane<ui::PopupMenu>(dataset_popup)->SetValue(static_cast<int32_t>(it - datasets_.begin()) + 1);
}

void CurveFit::build_fitds() {
    auto* menu = pane<ui::PopupMenu>(dataset_popup);
    const DatasetManager& dsm = doc_->get_dsm();
    ui::ListeningPaused quiet(*this);
    menu->RemoveAllItems();
    datasets_.clear();
    for (int id = 0; id < dsm.size(); ++id)
        if (dsm.exists(id) && !dsm.is2D(id)) {
            datasets_.push_back(id);
            menu->AppendItem(dsm.getName(id));
        }
    if (datasets_.empty()) {
        menu->AppendItem(solver_dialog_text::no_datasets, false);
        menu->SetValueQuietly(1);
        menu->Disable();
    } else {
        menu->SetValueQuietly(1);
    }
}

void CurveFit::enable_ok() {
    const bool multiple = pane<ui::CheckBox>(multiple_box)->GetValue() != 0;
    const bool ok = view_->countParms() > 0 &&
                    (multiple ? fits_->count_items() > 0 : get_fitvar() >= 0 && get_fitds() >= 0);
    set_enabled(FindPaneByID(ok_button), ok);
}

void CurveFit::fit_selection() {
    auto* sel = dynamic_cast<FItem*>(fits_->get_sel_item());
    auto* weight = pane<ui::EditField>(weight_field);
    set_enabled(FindPaneByID(weight_label), sel != nullptr);
    set_enabled(weight, sel != nullptr);
    set_enabled(FindPaneByID(remove_fit_button), sel != nullptr);
    ui::ListeningPaused quiet(*this);
    if (sel == nullptr) {
        weight->SetDescriptor("");
        return;
    }
    show_number(weight, sel->spec.weight);
    focus(weight);
}

void CurveFit::remove_fit() {
    auto* sel = dynamic_cast<FItem*>(fits_->get_sel_item());
    if (sel == nullptr) return;
    set_fitvar(sel->spec.var);
    set_fitds(sel->spec.dataset);
    fits_->remove_item(fits_->get_select());
    fit_selection();
    enable_ok();
}

bool CurveFit::commit() {
    if (!view_->validate()) return false;
    CurveFitInfo r;
    view_->getParms(r.parms);
    r.fitvar = get_fitvar();
    r.fitds = get_fitds();
    r.multiple = pane<ui::CheckBox>(multiple_box)->GetValue() != 0;
    for (int i = 0; i < fits_->count_items(); ++i) r.fits.push_back(static_cast<FItem*>(fits_->get_item(i))->spec);
    auto* tf = pane<ui::EditField>(tolerance_field);
    try {
        r.tolerance = read_number(*tf);
        if (!(r.tolerance > 0)) throw InputError(tf, solver_dialog_text::tolerance);
    } catch (const InputError& e) {
        e.report();
        return false;
    }
    doc_->set_curve_fit(r);
    doc_->SetModified(true);
    return true;
}

bool CurveFit::HandleMessage(int32_t message, void* param) {
    if (doc_ == nullptr) return message == msg::Cancel || message == msg::OK;
    switch (message) {
        case parms_view:
        case variable_popup:
        case dataset_popup: enable_ok(); return false;
        case import_button: {
            auto* menu = pane<ui::PopupMenu>(dataset_popup);
            const bool was_off = !menu->IsEnabled();
            const int id = doc_->import_dataset(false);
            if (id < 0) return false;
            build_fitds();
            if (was_off && !datasets_.empty()) {
                menu->Enable();
                if (pane<ui::PopupMenu>(variable_popup)->IsEnabled()) set_enabled(FindPaneByID(add_fit_button), true);
            }
            set_fitds(id);
            enable_ok();
            return false;
        }
        case multiple_box:
            enable_ok();
            if (pane<ui::CheckBox>(multiple_box)->GetValue() == 0) fits_->UnselectAll();
            return false;
        case add_fit_button: {
            const int var = get_fitvar(), ds = get_fitds();
            if (var < 0 || ds < 0) return false;
            const int index = fits_->add_item(new FItem(*doc_, CurveFitInfo::FitSpec{var, ds, 1.0f}));
            fits_->set_select(index);
            enable_ok();
            return false;
        }
        case fit_list:
            if (param != nullptr)
                remove_fit();
            else
                fit_selection();
            return false;
        case remove_fit_button: remove_fit(); return false;
        case weight_field: {
            auto* sel = dynamic_cast<FItem*>(fits_->get_sel_item());
            if (sel == nullptr) return false;
            double w;
            try {
                w = float_input(*pane<ui::EditField>(weight_field));
            } catch (const std::exception&) {
                return false;
            }
            if (!(w > 0) || !std::isfinite(static_cast<float>(w))) return false;
            sel->spec.weight = static_cast<float>(w);
            fits_->redraw_item(fits_->get_select());
            return false;
        }
        case msg::OK: return commit();
        case msg::Cancel: return true;
        default: return false;
    }
}

// ---- Boundary value

std::string BoundaryValue::BCItem::operator()() const {
    return doc_.var_name(VarID(cond.var, vc_value), -1) + "(" + number(cond.x, 4) + ") = " + number(cond.target, 4);
}

BoundaryValue::BoundaryValue(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void BoundaryValue::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    SetDescriptor("Boundary Value");
    doc_ = document_of(GetSuperCommander());
    conds_ = pane<ItemListBox>(cond_list);
    avail_ = pane<ItemListBox>(available_list);
    unknowns_ = pane<ItemListBox>(unknown_list);
    if (doc_ == nullptr || conds_ == nullptr || avail_ == nullptr || unknowns_ == nullptr) return;
    const model* m = doc_->get_model();
    starttime_ = m != nullptr ? *m->isym(model::STARTTIME).param() : 0;
    const BVPInfo& info = doc_->get_boundary_value();

    auto* vmenu = pane<ui::PopupMenu>(variable_popup);
    fill_variables(vmenu, *doc_, vars_);
    if (!vars_.empty()) vmenu->SetValueQuietly(1);
    set_enabled(FindPaneByID(add_cond_button), !vars_.empty());
    show_number(pane<ui::EditField>(target_field), 0);
    if (m != nullptr) show_number(pane<ui::EditField>(time_field), *m->isym(model::STOPTIME).param());
    for (const BVPInfo::Cond& c : info.conds) conds_->add_item(new BCItem(*doc_, c), false);
    conds_->Refresh();

    for (const ParmInfo* p : offered_parms(*doc_)) avail_->add_item(new AItem(p), false);
    avail_->Refresh();
    for (const OptParm& o : info.parms)
        for (int i = 0; i < avail_->count_items(); ++i) {
            auto* a = static_cast<AItem*>(avail_->get_item(i));
            if (a->parm->idx != o.get_parm() || !a->enabled) continue;
            unknowns_->add_item(new UItem(o, a->parm, i));
            avail_->enable_item(i, false);
            break;
        }
    show_number(pane<ui::EditField>(tolerance_field), info.tolerance);
    set_enabled(FindPaneByID(remove_cond_button), false);
    set_enabled(FindPaneByID(add_parm_button), false);
    start_editing();
    enable_ok();

    vmenu->AddListener(this);
    conds_->AddListener(this);
    avail_->AddListener(this);
    unknowns_->AddListener(this);
}

void BoundaryValue::enable_ok() {
    const int n = conds_->count_items();
    set_enabled(FindPaneByID(ok_button), n > 0 && n == unknowns_->count_items());
}

bool BoundaryValue::validate() {
    if (edit_ == nullptr) return true;
    try {
        const double mn = read_number(*pane<ui::EditField>(min_field));
        const double mx = read_number(*pane<ui::EditField>(max_field));
        try {
            edit_->opt.set(mn, mx);
        } catch (const OptParm::BadRange& e) {
            throw InputError(pane<ui::EditField>(min_field), e.what());
        }
    } catch (const InputError& e) {
        {
            ui::ListeningPaused quiet(*this);
            unknowns_->set_select(index_of(*unknowns_, edit_));
        }
        e.report();
        return false;
    }
    return true;
}

void BoundaryValue::start_editing() {
    if (!validate()) return;
    edit_ = dynamic_cast<UItem*>(unknowns_->get_sel_item());
    auto* mn = pane<ui::EditField>(min_field);
    auto* mx = pane<ui::EditField>(max_field);
    set_enabled(FindPaneByID(edit_group), edit_ != nullptr);
    set_enabled(FindPaneByID(remove_parm_button), edit_ != nullptr);
    if (edit_ == nullptr) {
        mn->SetDescriptor("");
        mx->SetDescriptor("");
        return;
    }
    show_number(mn, edit_->opt.get_min());
    show_number(mx, edit_->opt.get_max());
    focus(mn);
}

void BoundaryValue::add_condition() {
    const int var = chosen_var(pane<ui::PopupMenu>(variable_popup), vars_);
    if (var < 0) return;
    auto* tf = pane<ui::EditField>(target_field);
    auto* xf = pane<ui::EditField>(time_field);
    BVPInfo::Cond c;
    c.var = var;
    try {
        c.target = read_number(*tf);
        c.x = read_number(*xf);
        if (c.x < starttime_) throw InputError(xf, solver_dialog_text::before_start);
    } catch (const InputError& e) {
        e.report();
        return;
    }
    const int index = conds_->add_item(new BCItem(*doc_, c));
    conds_->set_select(index);
    focus(tf);
    enable_ok();
}

void BoundaryValue::remove_condition() {
    auto* sel = dynamic_cast<BCItem*>(conds_->get_sel_item());
    if (sel == nullptr) return;
    choose_var(pane<ui::PopupMenu>(variable_popup), vars_, sel->cond.var);
    show_number(pane<ui::EditField>(target_field), sel->cond.target);
    show_number(pane<ui::EditField>(time_field), sel->cond.x);
    conds_->remove_item(conds_->get_select());
    enable_ok();
}

void BoundaryValue::add_parameter() {
    const int row = avail_->get_select();
    auto* a = dynamic_cast<AItem*>(avail_->get_sel_item());
    if (a == nullptr || !a->enabled) return;
    if (!validate()) return;
    const double v = a->parm->value();
    OptParm o(a->parm->idx, -1, 1);
    if (v > 0 && std::isfinite(10 * v))
        o = OptParm(a->parm->idx, 0, 10 * v);
    else if (v < 0 && std::isfinite(10 * v))
        o = OptParm(a->parm->idx, 10 * v, 0);
    const int index = unknowns_->add_item(new UItem(o, a->parm, row));
    avail_->enable_item(row, false);
    set_enabled(FindPaneByID(add_parm_button), false);
    unknowns_->set_select(index);
    enable_ok();
}

void BoundaryValue::remove_parameter() {
    UItem* item = edit_;
    if (item == nullptr) return;
    const int avail = item->avail;
    edit_ = nullptr;
    {
        ui::ListeningPaused quiet(*this);
        unknowns_->remove_item(index_of(*unknowns_, item));
        unknowns_->UnselectAll();
    }
    start_editing();
    avail_->enable_item(avail, true);
    avail_->set_select(avail);
    enable_ok();
}

bool BoundaryValue::commit() {
    if (!validate()) return false;
    BVPInfo r;
    for (int i = 0; i < conds_->count_items(); ++i) {
        const BVPInfo::Cond& c = static_cast<BCItem*>(conds_->get_item(i))->cond;
        if (c.x < starttime_) {
            conds_->set_select(i);
            error_msg(solver_dialog_text::before_start);
            return false;
        }
        r.conds.push_back(c);
    }
    for (int i = 0; i < unknowns_->count_items(); ++i) r.parms.push_back(static_cast<UItem*>(unknowns_->get_item(i))->opt);
    auto* tf = pane<ui::EditField>(tolerance_field);
    try {
        r.tolerance = read_number(*tf);
        if (!(r.tolerance > 0)) throw InputError(tf, solver_dialog_text::tolerance_bvp);
    } catch (const InputError& e) {
        e.report();
        return false;
    }
    doc_->set_boundary_value(r);
    doc_->SetModified(true);
    return true;
}

bool BoundaryValue::HandleMessage(int32_t message, void* param) {
    if (doc_ == nullptr) return message == msg::Cancel || message == msg::OK;
    switch (message) {
        case variable_popup: focus(pane<ui::EditField>(target_field)); return false;
        case add_cond_button: add_condition(); return false;
        case cond_list:
            if (param != nullptr)
                remove_condition();
            else
                set_enabled(FindPaneByID(remove_cond_button), conds_->get_sel_item() != nullptr);
            return false;
        case remove_cond_button: remove_condition(); return false;
        case available_list:
            if (param != nullptr)
                add_parameter();
            else
                set_enabled(FindPaneByID(add_parm_button), avail_->get_sel_item() != nullptr);
            return false;
        case add_parm_button: add_parameter(); return false;
        case unknown_list:
            if (param != nullptr)
                remove_parameter();
            else
                start_editing();
            return false;
        case remove_parm_button: remove_parameter(); return false;
        case msg::OK: return commit();
        case msg::Cancel: return true;
        default: return false;
    }
}

// ---- Optimise

Optimize::Optimize(ui::Commander* owner, const gfx::Rect& bounds) : DialogBox(owner, bounds, ui::wattr::Modal) {}

void Optimize::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    SetDescriptor("Optimize");
    doc_ = document_of(GetSuperCommander());
    view_ = dynamic_cast<OptParmView*>(FindPaneByID(parms_view));
    if (doc_ == nullptr || view_ == nullptr) return;
    const OptimizeInfo& info = doc_->get_optimize();
    view_->setParms(info.parms);
    auto* objective = dynamic_cast<ui::EditField*>(FindPaneByID(objective_field));
    objective->SetDescriptor(info.objective);
    show_number(dynamic_cast<ui::EditField*>(FindPaneByID(tolerance_field)), info.tolerance);
    enable_ok();
    view_->AddListener(this);
    objective->AddListener(this);
    focus(objective);
}

void Optimize::enable_ok() {
    const auto* objective = dynamic_cast<ui::EditField*>(FindPaneByID(objective_field));
    set_enabled(FindPaneByID(ok_button), !objective->GetDescriptor().empty() && view_->countParms() > 0);
}

bool Optimize::commit() {
    if (!view_->validate()) return false;
    auto* of = dynamic_cast<ui::EditField*>(FindPaneByID(objective_field));
    auto* tf = dynamic_cast<ui::EditField*>(FindPaneByID(tolerance_field));
    OptimizeInfo r;
    view_->getParms(r.parms);
    r.objective = string_input(*of);
    try {
        try {
            parse_expression(r.objective, doc_->get_model());
        } catch (const xerr_parse& e) {
            throw InputError(of, e.what(), e.get_pos(), e.get_len());
        } catch (const std::exception& e) {
            throw InputError(of, e.what());
        }
        r.tolerance = read_number(*tf);
        if (!(r.tolerance > 0)) throw InputError(tf, solver_dialog_text::tolerance);
    } catch (const InputError& e) {
        e.report();
        return false;
    }
    doc_->set_optimize(r);
    doc_->SetModified(true);
    return true;
}

bool Optimize::HandleMessage(int32_t message, void*) {
    if (doc_ == nullptr) return message == msg::Cancel || message == msg::OK;
    switch (message) {
        case parms_view:
        case objective_field: enable_ok(); return false;
        case msg::OK: return commit();
        case msg::Cancel: return true;
        default: return false;
    }
}

// ---- Layouts

namespace {

// OK and Cancel at the bottom right; Return and Escape press them.
void add_ok_cancel(DialogBox* dlg, ui::PaneIDT ok, int W, int H) {
    tolvane::add_ok_cancel(*dlg, gfx::Rect::FromSize(W - 110, H - 44, 90, kButtonH), "OK", ok);
}

void label(ui::View* v, int x, int y, int w, const char* text) {
    new ui::StaticText(v, 0, gfx::Rect::FromSize(x, y + 4, w, kLabelH), text);
}

gfx::Rect centred(int W, int H) {
    const gfx::Rect d = ui::DesktopBounds();
    return gfx::Rect::FromSize(d.left + (d.width() - W) / 2, d.top + std::max(20, (d.height() - H) / 3), W, H);
}

ui::WindowPane* make_curve_fit(ui::Commander* super) {
    TolvaneDoc* doc = document_of(super);
    if (doc == nullptr) return nullptr;
    const int W = OptParmView::width + 40, H = 560;
    auto* dlg = new CurveFit(super, centred(W, H));
    new OptParmView(dlg, CurveFit::parms_view, gfx::Rect::FromSize(20, 16, OptParmView::width, OptParmView::height),
                    *doc, dlg);
    int y = 16 + OptParmView::height + 18;
    label(dlg, 20, y, 64, "Variable:");
    new ui::PopupMenu(dlg, CurveFit::variable_popup, gfx::Rect::FromSize(86, y, 150, kFieldH), CurveFit::variable_popup);
    label(dlg, 250, y, 60, "Dataset:");
    new ui::PopupMenu(dlg, CurveFit::dataset_popup, gfx::Rect::FromSize(312, y, 110, kFieldH), CurveFit::dataset_popup);
    new ui::PushButton(dlg, CurveFit::import_button, gfx::Rect::FromSize(W - 20 - 82, y - 1, 82, kButtonH),
                       "Import\xC9", CurveFit::import_button);
    y += 36;
    new ui::CheckBox(dlg, CurveFit::multiple_box, gfx::Rect::FromSize(20, y, 300, 22),
                     "Fit several variables and datasets", CurveFit::multiple_box);
    y += 28;
    const int listW = 300, listH = 96;
    new ItemListBox(dlg, CurveFit::fit_list, gfx::Rect::FromSize(20, y, listW, listH), gfx::TextState());
    const int bx = 20 + listW + kGap;
    new ui::PushButton(dlg, CurveFit::add_fit_button, gfx::Rect::FromSize(bx, y, 110, kButtonH), "Add Fit",
                       CurveFit::add_fit_button);
    new ui::PushButton(dlg, CurveFit::remove_fit_button, gfx::Rect::FromSize(bx, y + 34, 110, kButtonH), "Remove Fit",
                       CurveFit::remove_fit_button);
    new ui::StaticText(dlg, CurveFit::weight_label, gfx::Rect::FromSize(bx, y + 72, 56, kLabelH), "Weight:");
    new ui::EditField(dlg, dlg, CurveFit::weight_field, gfx::Rect::FromSize(bx + 58, y + 68, W - 20 - bx - 58, kFieldH),
                      "", CurveFit::weight_field);
    y += listH + 16;
    label(dlg, 20, y, 74, "Tolerance:");
    new ui::EditField(dlg, dlg, CurveFit::tolerance_field, gfx::Rect::FromSize(96, y, 110, kFieldH), "",
                      ui::msg::Nothing);
    add_ok_cancel(dlg, CurveFit::ok_button, W, H);
    return dlg;
}

ui::WindowPane* make_boundary_value(ui::Commander* super) {
    TolvaneDoc* doc = document_of(super);
    if (doc == nullptr) return nullptr;
    const int W = OptParmView::width + 40, H = 536;
    auto* dlg = new BoundaryValue(super, centred(W, H));
    const gfx::TextState font;
    int y = 16;
    new ui::StaticText(dlg, 0, gfx::Rect::FromSize(20, y, 300, 18), "Conditions:");
    y += 22;
    new ui::PopupMenu(dlg, BoundaryValue::variable_popup, gfx::Rect::FromSize(20, y, 140, kFieldH),
                      BoundaryValue::variable_popup);
    label(dlg, 166, y, 14, "=");
    new ui::EditField(dlg, dlg, BoundaryValue::target_field, gfx::Rect::FromSize(182, y, 90, kFieldH), "",
                      ui::msg::Nothing);
    label(dlg, 280, y, 52, "at time");
    new ui::EditField(dlg, dlg, BoundaryValue::time_field, gfx::Rect::FromSize(334, y, 80, kFieldH), "",
                      ui::msg::Nothing);
    y += 36;
    const int listW = 300, listH = 96;
    new ItemListBox(dlg, BoundaryValue::cond_list, gfx::Rect::FromSize(20, y, listW, listH), font);
    const int bx = 20 + listW + kGap;
    new ui::PushButton(dlg, BoundaryValue::add_cond_button, gfx::Rect::FromSize(bx, y, 130, kButtonH),
                       "Add Condition", BoundaryValue::add_cond_button);
    new ui::PushButton(dlg, BoundaryValue::remove_cond_button, gfx::Rect::FromSize(bx, y + 34, 130, kButtonH),
                       "Remove Condition", BoundaryValue::remove_cond_button);
    y += listH + 18;

    const int right = kListW + kGap + kButtonsW + kGap + 20;
    new ui::StaticText(dlg, 0, gfx::Rect::FromSize(20, y, kListW, 18), "Parameters:");
    new ui::StaticText(dlg, 0, gfx::Rect::FromSize(right, y, kListW, 18), "Solve for:");
    y += 20;
    const int plistH = 130;
    new ItemListBox(dlg, BoundaryValue::available_list, gfx::Rect::FromSize(20, y, kListW, plistH), font);
    new ui::PushButton(dlg, BoundaryValue::add_parm_button,
                       gfx::Rect::FromSize(20 + kListW + kGap, y + plistH / 2 - 34, kButtonsW, kButtonH), kAddTitle,
                       BoundaryValue::add_parm_button);
    new ui::PushButton(dlg, BoundaryValue::remove_parm_button,
                       gfx::Rect::FromSize(20 + kListW + kGap, y + plistH / 2 + 6, kButtonsW, kButtonH), kRemoveTitle,
                       BoundaryValue::remove_parm_button);
    new ItemListBox(dlg, BoundaryValue::unknown_list, gfx::Rect::FromSize(right, y, kListW, plistH), font);
    y += plistH + 10;
    auto* group = new ui::GroupBox(dlg, BoundaryValue::edit_group, gfx::Rect::FromSize(20, y, OptParmView::width, 82),
                                   "Range");
    const int col = (OptParmView::width - 24) / 4;
    new ui::StaticText(group, 0, gfx::Rect::FromSize(12, 22, col - 12, 18), "Minimum");
    new ui::EditField(group, dlg, BoundaryValue::min_field, gfx::Rect::FromSize(12, 42, col - 12, kFieldH), "",
                      ui::msg::Nothing);
    new ui::StaticText(group, 0, gfx::Rect::FromSize(12 + col, 22, col - 12, 18), "Maximum");
    new ui::EditField(group, dlg, BoundaryValue::max_field, gfx::Rect::FromSize(12 + col, 42, col - 12, kFieldH), "",
                      ui::msg::Nothing);
    y += 82 + 16;
    label(dlg, 20, y, 74, "Tolerance:");
    new ui::EditField(dlg, dlg, BoundaryValue::tolerance_field, gfx::Rect::FromSize(96, y, 110, kFieldH), "",
                      ui::msg::Nothing);
    add_ok_cancel(dlg, BoundaryValue::ok_button, W, H);
    return dlg;
}

ui::WindowPane* make_optimize(ui::Commander* super) {
    TolvaneDoc* doc = document_of(super);
    if (doc == nullptr) return nullptr;
    const int W = OptParmView::width + 40, H = 16 + OptParmView::height + 18 + 36 + 36 + 64;
    auto* dlg = new Optimize(super, centred(W, H));
    new OptParmView(dlg, Optimize::parms_view, gfx::Rect::FromSize(20, 16, OptParmView::width, OptParmView::height),
                    *doc, dlg);
    int y = 16 + OptParmView::height + 18;
    label(dlg, 20, y, 74, "Minimize:");
    new ui::EditField(dlg, dlg, Optimize::objective_field, gfx::Rect::FromSize(96, y, W - 20 - 96, kFieldH), "",
                      Optimize::objective_field);
    y += 36;
    label(dlg, 20, y, 74, "Tolerance:");
    new ui::EditField(dlg, dlg, Optimize::tolerance_field, gfx::Rect::FromSize(96, y, 110, kFieldH), "",
                      ui::msg::Nothing);
    add_ok_cancel(dlg, Optimize::ok_button, W, H);
    return dlg;
}

}  // namespace

void register_solver_layouts() {
    ui::RegisterWindowLayout(kCurveFitLayout, make_curve_fit);
    ui::RegisterWindowLayout(kBoundaryValueLayout, make_boundary_value);
    ui::RegisterWindowLayout(kOptimizeLayout, make_optimize);
}

}  // namespace tolvane
