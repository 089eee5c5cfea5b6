/*
 * Builds and runs the curve-fit, boundary-value and optimise dialogs. Each layout function
 * computes frames on a column, creates the dialog and its panes with fixed pane ids, and registers
 * under a layout id. Each dialog's FinishCreateSelf looks its panes up again by id, loads the
 * document's stored settings into them, and only then starts listening. OptParmView, shared by
 * curve fit and optimise, moves parameters between an available list and a chosen list and edits
 * the chosen one's range and guesses; BoundaryValue repeats that logic with only a range. An
 * unfinished range edit is validated before the selection may move, and OK writes a freshly built
 * settings record to the document only after every check passes.
 */
#include "graphs/solver_dialogs.h"

#include <algorithm>
#include <cmath>

#include "app/documents/document.h"
#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"
#include "app/dialogs/fields.h"
#include "results/numfmt.h"
#include "engine/xerr.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

constexpr double huge_limit = 1e100;  // the range of a parameter added to vary
constexpr int kListW = 180, kListH = 150, kGap = 16;
constexpr int kFieldH = 26, kLabelH = 20;
using dialog_rows::kButtonH;

// Selects the whole text and makes the field the keyboard target; a null field is ignored.
void focus(ui::EditField* f) {
    if (f == nullptr) return;
    f->SelectAll();
    ui::Commander::SwitchTarget(f);
}

// Null fields are skipped; the value is written through float_output with 6 as its last argument.
void show_number(ui::EditField* f, double x) {
    if (f != nullptr) float_output(*f, x, 6);
}

// catdec appends to the string it is given, so it starts empty here.
std::string number(double x, int digits) {
    std::string s;
    catdec(x, digits, s);
    return s;
}

// Walks up the supercommander chain to the first TolvaneDoc, or nullptr if there is none. With no
// document, the dialogs load nothing and HandleMessage only lets OK and Cancel close them.
TolvaneDoc* document_of(ui::Commander* c) {
    for (; c != nullptr; c = c->GetSuperCommander())
        if (auto* d = dynamic_cast<TolvaneDoc*>(c)) return d;
    return nullptr;
}

// Finds the item by pointer identity, not by contents; -1 when it is not in the list.
int index_of(const ItemListBox& list, const ItemListBox::Item* item) {
    for (int i = 0; i < list.count_items(); ++i)
        if (list.get_item(i) == item) return i;
    return -1;
}

// Fills a variable pop-up with the offered variables, or the disabled "(no variables)".
void fill_variables(ui::PopupMenu* menu, const TolvaneDoc& doc, std::vector<int>& vars) {
    // vars is replaced whole so that it lines up with the menu: menu item k (counting from 1) is
    // vars[k-1].
    vars = offered_vars(doc);
    menu->RemoveAllItems();
    for (int v : vars) menu->AppendItem(doc.var_name(VarID(v, vc_value), -1));
    if (vars.empty()) {
        menu->AppendItem(solver_dialog_text::no_variables, false);
        // The placeholder keeps the menu value at 1, not 0, but with vars empty chosen_var still
        // gives -1.
        menu->SetValueQuietly(1);
        menu->Disable();
    }
}

// The symbol of a variable pop-up's choice, or -1.
int chosen_var(const ui::PopupMenu* menu, const std::vector<int>& vars) {
    if (menu == nullptr) return -1;
    const int v = menu->GetValue();
    // Menu values count from 1. With vars {5, 9, 12}, value 2 gives 9, while 0 or 4 gives -1.
    return v >= 1 && v <= static_cast<int>(vars.size()) ? vars[static_cast<size_t>(v - 1)] : -1;
}

void choose_var(ui::PopupMenu* menu, const std::vector<int>& vars, int sym) {
    const auto it = std::find(vars.begin(), vars.end(), sym);
    // A symbol that is not offered leaves the menu's choice unchanged.
    if (menu != nullptr && it != vars.end())
        menu->SetValue(static_cast<int32_t>(it - vars.begin()) + 1);
}

// The fields of a group of range values, left to right in columns a quarter of the group wide,
// each under its title; their keys go to `fields`.
class RangeFields {
public:
    // Each of four columns is a quarter of the group's width less a 24 margin, minus a 12 gap: a
    // 400-wide group gives 376 / 4 - 12 = 82.
    RangeFields(ui::GroupBox* group, ui::Commander* fields)
        : group_(group), fields_(fields), w_((group->GetFrame().width() - 24) / 4 - 12) {}
    ui::EditField* add(ui::PaneIDT id, const char* title) {
        // The title row and the field row advance by the same width on each add, so every title
        // sits over its field; the two rows differ only in their second argument (22 against 42).
        new ui::StaticText(group_, 0, titles_.Next(w_, 18), title);
        // The field's commander is `fields`, normally the dialog, so its keystrokes go there
        // rather than to this group.
        return new ui::EditField(group_, fields_, id, boxes_.Next(w_, kFieldH), "",
                                 ui::msg::Nothing);
    }

private:
    ui::GroupBox* group_;
    ui::Commander* fields_;
    int w_;
    ui::Row titles_{12, 22, 0, 12}, boxes_{12, 42, 0, 12};
};

}  // namespace

// Keeps the visible parameters whose index is above model::TIME; null entries are skipped.
std::vector<const ParmInfo*> offered_parms(const TolvaneDoc& doc) {
    std::vector<const ParmInfo*> out;
    for (int k = 0; k < doc.count_vis_parm(); ++k)
        if (const ParmInfo* p = doc.get_vis_parm(k); p != nullptr && p->idx > model::TIME)
            out.push_back(p);
    return out;
}

// Symbols from model::nsys up to nsym() that is_svar accepts; empty when the document has no
// model.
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
    ui::Column c(gfx::Rect::FromSize(0, 0, width, height), 10);
    // The list pair takes the top of the view, each list kListW wide and kListH tall under a
    // 20-high caption row.
    const ListPairPanes lists = add_list_pair_panes(
        this, {available_list, add_button, remove_button, chosen_list},
        list_pair_frames(c.Next(width, 20 + kListH), kListW, 2), "Parameters:", "Vary:");
    avail_ = lists.left;
    add_ = lists.add;
    remove_ = lists.remove;
    chosen_ = lists.right;
    group_ = new ui::GroupBox(this, edit_group, c.Next(width, 82), "Range and starting guesses");
    // The range fields send their keys to `fields`, the dialog, not to this view.
    RangeFields range(group_, fields);
    min_ = range.add(min_field, "Minimum");
    guess1_ = range.add(guess1_field, "Guess 1");
    guess2_ = range.add(guess2_field, "Guess 2");
    max_ = range.add(max_field, "Maximum");
}

void OptParmView::FinishCreateSelf() {
    // Items are added without redrawing and the list is refreshed once afterwards.
    for (const ParmInfo* p : offered_parms(doc_)) avail_->add_item(new AItem(p), false);
    avail_->Refresh();
    // Listeners are attached only after the lists are filled.
    avail_->AddListener(this);
    chosen_->AddListener(this);
    add_->AddListener(this);
    remove_->AddListener(this);
    // Add stays off until an enabled available item is selected.
    add_->Disable();
    // With nothing chosen yet, this disables the range group and Remove and blanks the four
    // fields.
    start_editing();
}

// Each stored OptParm is matched to the first enabled available item with the same parameter
// index, which is then disabled. A repeated index therefore finds no match and is dropped, and so
// is a parameter that is no longer offered. PItem keeps the available row i, so removing the item
// later enables that row again.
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

// Appends to `out` without clearing it first.
void OptParmView::getParms(std::vector<OptParm>& out) const {
    for (int i = 0; i < chosen_->count_items(); ++i)
        out.push_back(static_cast<PItem*>(chosen_->get_item(i))->opt);
}

// Checks only the item being edited. OptParm::set validates the four numbers and throws BadRange
// or BadGuess, which become an InputError on the field at fault. If set succeeds, the item's
// OptParm already holds the new values.
bool OptParmView::validate() {
    if (edit_ == nullptr) return true;
    try {
        const double mn = read_number(*min_);
        const double mx = read_number(*max_);
        const double g1 = read_number(*guess1_);
        const double g2 = read_number(*guess2_);
        try {
            edit_->opt.set(mn, mx, g1, g2);
        } catch (const OptParm::BadRange& e) {
            throw InputError(min_, e.what());
        } catch (const OptParm::BadGuess& e) {
            throw InputError(e.which == 1 ? guess1_ : guess2_, e.what());
        }
    } catch (const InputError& e) {
        {
            // The chosen list's selection goes back to the edited item while listening is paused,
            // so this view does not hear the change and start editing another item.
            ui::ListeningPaused quiet(*this);
            chosen_->set_select(index_of(*chosen_, edit_));
        }
        e.report();
        return false;
    }
    return true;
}

// The selection is validated first, so a bad range on the item being edited blocks the add.
void OptParmView::add_selected() {
    const int row = avail_->get_select();
    auto* a = dynamic_cast<AItem*>(avail_->get_sel_item());
    if (a == nullptr || !a->enabled) return;
    if (!validate()) return;
    const double v = a->parm->value();
    // Default proposal: a range of ±1e100 with guesses -1 and 1, used as is when the current value
    // is zero.
    OptParm o(a->parm->idx, -huge_limit, huge_limit, -1, 1);
    if (v != 0) {
        try {
            // Guesses are half and one and a half times the value. The min and max change the
            // range only when 1.5·v lies beyond ±1e100: for v = 4 the range stays ±1e100 and the
            // guesses become 2 and 6.
            o = OptParm(a->parm->idx, std::min(-huge_limit, 1.5 * v), std::max(huge_limit, 1.5 * v),
                        0.5 * v, 1.5 * v);
        } catch (const std::exception&) {
            // A value that is not finite keeps the proposal for zero.
        }
    }
    // The PItem records the available row, so remove_edited can enable it again.
    const int index = chosen_->add_item(new PItem(o, a->parm, row));
    avail_->enable_item(row, false);
    add_->Disable();
    chosen_->set_select(index);
    // The dialogs that listen for parms_view recount the parameters to decide whether OK is
    // enabled.
    BroadcastMessage(GetPaneID(), this);
}

// edit_ is cleared before the item leaves the list, so the start_editing call below neither
// validates nor keeps a pointer to the removed item.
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
    // With nothing selected, the range group and Remove are disabled again.
    start_editing();
    avail_->enable_item(avail, true);
    // The freed parameter is selected in the available list, ready to be added again.
    avail_->set_select(avail);
    BroadcastMessage(GetPaneID(), this);
}

// If the edited item's fields are invalid, validate has put its selection back and edit_ stays as
// it was. Otherwise the newly selected chosen item becomes the one edited, and its values fill the
// fields.
void OptParmView::start_editing() {
    if (!validate()) return;
    edit_ = dynamic_cast<PItem*>(chosen_->get_sel_item());
    if (edit_ == nullptr) {
        group_->Disable();
        remove_->Disable();
        for (ui::EditField* f : {min_, guess1_, guess2_, max_}) f->SetDescriptor("");
        return;
    }
    group_->Enable();
    remove_->Enable();
    show_number(min_, edit_->opt.get_min());
    show_number(guess1_, edit_->opt.get_guess1());
    show_number(guess2_, edit_->opt.get_guess2());
    show_number(max_, edit_->opt.get_max());
    focus(min_);
}

// For the two lists, a non-null param adds or removes the selected item, and a null one only
// updates which buttons and fields are enabled.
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
    // Shows "name : dataset (weight)", with the weight formatted to 6 digits.
    return doc_.var_name(VarID(spec.var, vc_value), -1) + " : " +
           doc_.get_dsm().getName(spec.dataset) + " (" + number(spec.weight, 6) + ")";
}

CurveFit::CurveFit(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void CurveFit::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    SetDescriptor("Curve Fit");
    doc_ = document_of(GetSuperCommander());
    // The panes are looked up before the document check, so the pointers are set even when no
    // document is found.
    view_ = RequirePane<OptParmView>(parms_view);
    fits_ = RequirePane<ItemListBox>(fit_list);
    variables_ = RequirePane<ui::PopupMenu>(variable_popup);
    datasets_menu_ = RequirePane<ui::PopupMenu>(dataset_popup);
    multiple_ = RequirePane<ui::CheckBox>(multiple_box);
    add_fit_ = RequirePane<ui::PushButton>(add_fit_button);
    remove_fit_ = RequirePane<ui::PushButton>(remove_fit_button);
    weight_label_ = RequirePane<ui::StaticText>(weight_label);
    weight_ = RequirePane<ui::EditField>(weight_field);
    tolerance_ = RequirePane<ui::EditField>(tolerance_field);
    ok_ = RequirePane<ui::PushButton>(ok_button);
    // Without a document, nothing is loaded and no listener is added.
    if (doc_ == nullptr) return;
    const CurveFitInfo& info = doc_->get_curve_fit();
    view_->setParms(info.parms);

    // Without a stored choice (or with one that is gone) the pop-ups start on their first item, so
    // that they never show an empty choice.
    fill_variables(variables_, *doc_, vars_);
    if (!vars_.empty()) variables_->SetValueQuietly(1);
    // A stored variable that is still offered replaces the first item.
    if (info.fitvar >= 0) set_fitvar(info.fitvar);
    build_fitds();
    // A stored dataset that is still listed is chosen; otherwise the first dataset stays chosen.
    set_fitds(info.fitds);
    multiple_->SetValue(info.multiple ? 1 : 0);

    const DatasetManager& dsm = doc_->get_dsm();
    // A stored fit is kept only if its dataset still exists and is not 2D, and its variable is
    // still offered.
    for (const CurveFitInfo::FitSpec& f : info.fits)
        if (dsm.exists(f.dataset) && !dsm.is2D(f.dataset) &&
            std::find(vars_.begin(), vars_.end(), f.var) != vars_.end())
            fits_->add_item(new FItem(*doc_, f), false);
    fits_->Refresh();
    // Add Fit needs both a variable and a dataset to choose from.
    set_enabled(add_fit_, !vars_.empty() && !datasets_.empty());
    show_number(tolerance_, info.tolerance);
    // Enables Weight and Remove Fit only when a fit is selected.
    fit_selection();
    enable_ok();

    // Listening starts last, so none of the loading above reaches HandleMessage.
    view_->AddListener(this);
    variables_->AddListener(this);
    datasets_menu_->AddListener(this);
    multiple_->AddListener(this);
    fits_->AddListener(this);
    weight_->AddListener(this);
}

int CurveFit::get_fitvar() const { return chosen_var(variables_, vars_); }

void CurveFit::set_fitvar(int sym) { choose_var(variables_, vars_, sym); }

// Same mapping as chosen_var, over datasets_: menu item k is datasets_[k-1], and anything else
// gives -1.
int CurveFit::get_fitds() const {
    const int v = datasets_menu_->GetValue();
    return v >= 1 && v <= static_cast<int>(datasets_.size()) ? datasets_[static_cast<size_t>(v - 1)]
                                                             : -1;
}

void CurveFit::set_fitds(int id) {
    const auto it = std::find(datasets_.begin(), datasets_.end(), id);
    if (it != datasets_.end())
        datasets_menu_->SetValue(static_cast<int32_t>(it - datasets_.begin()) + 1);
}

// Rebuilds the menu from the dataset ids 0 to size()-1 that exist and are not 2D, keeping
// datasets_ in the same order. Listening is paused so the rebuild does not count as a user choice.
// A menu that was disabled stays disabled here; the import handler enables it again.
void CurveFit::build_fitds() {
    const DatasetManager& dsm = doc_->get_dsm();
    ui::ListeningPaused quiet(*this);
    datasets_menu_->RemoveAllItems();
    datasets_.clear();
    for (int id = 0; id < dsm.size(); ++id)
        if (dsm.exists(id) && !dsm.is2D(id)) {
            datasets_.push_back(id);
            datasets_menu_->AppendItem(dsm.getName(id));
        }
    if (datasets_.empty()) {
        datasets_menu_->AppendItem(solver_dialog_text::no_datasets, false);
        datasets_menu_->SetValueQuietly(1);
        datasets_menu_->Disable();
    } else {
        datasets_menu_->SetValueQuietly(1);
    }
}

// OK needs at least one parameter to vary. In multiple mode it also needs at least one fit in the
// list; otherwise it needs both pop-ups to hold a real choice.
void CurveFit::enable_ok() {
    const bool multiple = multiple_->GetValue() != 0;
    const bool ok = view_->countParms() > 0 &&
                    (multiple ? fits_->count_items() > 0 : get_fitvar() >= 0 && get_fitds() >= 0);
    set_enabled(ok_, ok);
}

// Listening is paused while the weight text is set, so the weight_field handler does not read it
// back as an edit.
void CurveFit::fit_selection() {
    auto* sel = dynamic_cast<FItem*>(fits_->get_sel_item());
    set_enabled(weight_label_, sel != nullptr);
    set_enabled(weight_, sel != nullptr);
    set_enabled(remove_fit_, sel != nullptr);
    ui::ListeningPaused quiet(*this);
    if (sel == nullptr) {
        weight_->SetDescriptor("");
        return;
    }
    show_number(weight_, sel->spec.weight);
    focus(weight_);
}

// The removed fit's variable and dataset are loaded back into the pop-ups, so Add Fit recreates it
// with weight 1.
void CurveFit::remove_fit() {
    auto* sel = dynamic_cast<FItem*>(fits_->get_sel_item());
    if (sel == nullptr) return;
    set_fitvar(sel->spec.var);
    set_fitds(sel->spec.dataset);
    fits_->remove_item(fits_->get_select());
    fit_selection();
    enable_ok();
}

// The single choice and the fit list are both saved, whatever the Multiple box says. The document
// changes only after the parameters and the tolerance have passed their checks.
bool CurveFit::commit() {
    if (!view_->validate()) return false;
    CurveFitInfo r;
    view_->getParms(r.parms);
    r.fitvar = get_fitvar();
    r.fitds = get_fitds();
    r.multiple = multiple_->GetValue() != 0;
    for (int i = 0; i < fits_->count_items(); ++i)
        r.fits.push_back(static_cast<FItem*>(fits_->get_item(i))->spec);
    try {
        r.tolerance = read_number(*tolerance_);
        // Written as !(t > 0) so that zero, negative values and NaN are all refused.
        if (!(r.tolerance > 0)) throw InputError(tolerance_, solver_dialog_text::tolerance);
    } catch (const InputError& e) {
        e.report();
        return false;
    }
    doc_->set_curve_fit(r);
    doc_->SetModified(true);
    return true;
}

bool CurveFit::HandleMessage(int32_t message, void* param) {
    // Without a document, only OK and Cancel are handled, and both close the dialog.
    if (doc_ == nullptr) return message == msg::Cancel || message == msg::OK;
    switch (message) {
    case parms_view:
    case variable_popup:
    case dataset_popup: enable_ok(); return false;
    case import_button: {
        // build_fitds never enables the menu again, so this records whether it held only the
        // placeholder before the import.
        const bool was_off = !datasets_menu_->IsEnabled();
        const int id = doc_->import_dataset(false);
        // A negative id means nothing was imported, and the dialog stays as it was.
        if (id < 0) return false;
        build_fitds();
        if (was_off && !datasets_.empty()) {
            datasets_menu_->Enable();
            // Add Fit is enabled only if there are also variables; the variable pop-up is disabled
            // when there are none.
            if (variables_->IsEnabled()) set_enabled(add_fit_, true);
        }
        set_fitds(id);
        enable_ok();
        return false;
    }
    case multiple_box:
        enable_ok();
        if (multiple_->GetValue() == 0) fits_->UnselectAll();
        return false;
    case add_fit_button: {
        const int var = get_fitvar(), ds = get_fitds();
        if (var < 0 || ds < 0) return false;
        // Each new fit starts with weight 1. The same variable and dataset may be added more than
        // once.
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
    // Runs on each edit of the weight field. Text that fails to parse, is not positive, or
    // overflows a float leaves the old weight: 1e40 is finite as a double but infinite as a float,
    // so it is ignored.
    case weight_field: {
        auto* sel = dynamic_cast<FItem*>(fits_->get_sel_item());
        if (sel == nullptr) return false;
        double w;
        try {
            w = float_input(*weight_);
        } catch (const std::exception&) {
            return false;
        }
        if (!(w > 0) || !std::isfinite(static_cast<float>(w))) return false;
        sel->spec.weight = static_cast<float>(w);
        fits_->redraw_item(fits_->get_select());
        return false;
    }
    // The dialog closes on OK only if commit succeeds.
    case msg::OK: return commit();
    case msg::Cancel: return true;
    default: return false;
    }
}

// ---- Boundary value

std::string BoundaryValue::BCItem::operator()() const {
    // Shows "name(time) = target", with both numbers formatted to 4 digits.
    return doc_.var_name(VarID(cond.var, vc_value), -1) + "(" + number(cond.x, 4) +
           ") = " + number(cond.target, 4);
}

BoundaryValue::BoundaryValue(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void BoundaryValue::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    SetDescriptor("Boundary Value");
    doc_ = document_of(GetSuperCommander());
    conds_ = RequirePane<ItemListBox>(cond_list);
    avail_ = RequirePane<ItemListBox>(available_list);
    unknowns_ = RequirePane<ItemListBox>(unknown_list);
    variables_ = RequirePane<ui::PopupMenu>(variable_popup);
    target_ = RequirePane<ui::EditField>(target_field);
    time_ = RequirePane<ui::EditField>(time_field);
    min_ = RequirePane<ui::EditField>(min_field);
    max_ = RequirePane<ui::EditField>(max_field);
    tolerance_ = RequirePane<ui::EditField>(tolerance_field);
    add_cond_ = RequirePane<ui::PushButton>(add_cond_button);
    remove_cond_ = RequirePane<ui::PushButton>(remove_cond_button);
    add_parm_ = RequirePane<ui::PushButton>(add_parm_button);
    remove_parm_ = RequirePane<ui::PushButton>(remove_parm_button);
    edit_group_ = RequirePane<ui::GroupBox>(edit_group);
    ok_ = RequirePane<ui::PushButton>(ok_button);
    if (doc_ == nullptr) return;
    const model* m = doc_->get_model();
    // The model's start time, or 0 without a model; conditions at an earlier time are refused.
    starttime_ = m != nullptr ? *m->isym(model::STARTTIME).param() : 0;
    const BVPInfo& info = doc_->get_boundary_value();

    fill_variables(variables_, *doc_, vars_);
    if (!vars_.empty()) variables_->SetValueQuietly(1);
    set_enabled(add_cond_, !vars_.empty());
    show_number(target_, 0);
    // The time field starts at the model's stop time.
    if (m != nullptr) show_number(time_, *m->isym(model::STOPTIME).param());
    for (const BVPInfo::Cond& c : info.conds) conds_->add_item(new BCItem(*doc_, c), false);
    conds_->Refresh();

    for (const ParmInfo* p : offered_parms(*doc_)) avail_->add_item(new AItem(p), false);
    avail_->Refresh();
    // Same matching as OptParmView::setParms: the first enabled available row with the same index
    // is taken and disabled.
    for (const OptParm& o : info.parms)
        for (int i = 0; i < avail_->count_items(); ++i) {
            auto* a = static_cast<AItem*>(avail_->get_item(i));
            if (a->parm->idx != o.get_parm() || !a->enabled) continue;
            unknowns_->add_item(new UItem(o, a->parm, i));
            avail_->enable_item(i, false);
            break;
        }
    show_number(tolerance_, info.tolerance);
    set_enabled(remove_cond_, false);
    set_enabled(add_parm_, false);
    start_editing();
    enable_ok();

    variables_->AddListener(this);
    conds_->AddListener(this);
    avail_->AddListener(this);
    unknowns_->AddListener(this);
}

// OK needs at least one condition and exactly as many unknowns as conditions: 2 conditions with 1
// unknown keep it off.
void BoundaryValue::enable_ok() {
    const int n = conds_->count_items();
    set_enabled(ok_, n > 0 && n == unknowns_->count_items());
}

// Like OptParmView::validate, but only min and max go to OptParm::set, which can throw only
// BadRange here.
bool BoundaryValue::validate() {
    if (edit_ == nullptr) return true;
    try {
        const double mn = read_number(*min_);
        const double mx = read_number(*max_);
        try {
            edit_->opt.set(mn, mx);
        } catch (const OptParm::BadRange& e) {
            throw InputError(min_, e.what());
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

// If the current range is invalid, the selection has been put back and nothing else changes.
void BoundaryValue::start_editing() {
    if (!validate()) return;
    edit_ = dynamic_cast<UItem*>(unknowns_->get_sel_item());
    set_enabled(edit_group_, edit_ != nullptr);
    set_enabled(remove_parm_, edit_ != nullptr);
    if (edit_ == nullptr) {
        min_->SetDescriptor("");
        max_->SetDescriptor("");
        return;
    }
    show_number(min_, edit_->opt.get_min());
    show_number(max_, edit_->opt.get_max());
    focus(min_);
}

// Nothing is added without a variable, or when the target or time is invalid, or when the time is
// before the start time.
void BoundaryValue::add_condition() {
    const int var = chosen_var(variables_, vars_);
    if (var < 0) return;
    BVPInfo::Cond c;
    c.var = var;
    try {
        c.target = read_number(*target_);
        c.x = read_number(*time_);
        if (c.x < starttime_) throw InputError(time_, solver_dialog_text::before_start);
    } catch (const InputError& e) {
        e.report();
        return;
    }
    const int index = conds_->add_item(new BCItem(*doc_, c));
    conds_->set_select(index);
    // Focus returns to the target field, ready for the next condition.
    focus(target_);
    enable_ok();
}

// The removed condition's variable, target and time are loaded back into the entry row, so it can
// be edited and added again.
void BoundaryValue::remove_condition() {
    auto* sel = dynamic_cast<BCItem*>(conds_->get_sel_item());
    if (sel == nullptr) return;
    choose_var(variables_, vars_, sel->cond.var);
    show_number(target_, sel->cond.target);
    show_number(time_, sel->cond.x);
    conds_->remove_item(conds_->get_select());
    enable_ok();
}

// The default range is -1 to 1. A positive value v gives 0 to 10v and a negative one gives 10v to
// 0: v = 3 gives 0 to 30, and v = -0.5 gives -5 to 0. A zero value, or one where 10v is not
// finite, keeps -1 to 1.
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
    set_enabled(add_parm_, false);
    unknowns_->set_select(index);
    enable_ok();
}

// Follows the same order as OptParmView::remove_edited: edit_ is cleared before the item leaves
// the list.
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

// Conditions loaded from storage were never checked against the start time, so each one is checked
// here, and the first that fails is selected.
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
    for (int i = 0; i < unknowns_->count_items(); ++i)
        r.parms.push_back(static_cast<UItem*>(unknowns_->get_item(i))->opt);
    try {
        r.tolerance = read_number(*tolerance_);
        if (!(r.tolerance > 0)) throw InputError(tolerance_, solver_dialog_text::tolerance_bvp);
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
    // Choosing a variable moves focus to the target field.
    case variable_popup: focus(target_); return false;
    case add_cond_button: add_condition(); return false;
    case cond_list:
        if (param != nullptr)
            remove_condition();
        else
            set_enabled(remove_cond_, conds_->get_sel_item() != nullptr);
        return false;
    case remove_cond_button: remove_condition(); return false;
    case available_list:
        if (param != nullptr)
            add_parameter();
        else
            set_enabled(add_parm_, avail_->get_sel_item() != nullptr);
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

Optimize::Optimize(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void Optimize::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    SetDescriptor("Optimize");
    doc_ = document_of(GetSuperCommander());
    view_ = RequirePane<OptParmView>(parms_view);
    objective_ = RequirePane<ui::EditField>(objective_field);
    tolerance_ = RequirePane<ui::EditField>(tolerance_field);
    ok_ = RequirePane<ui::PushButton>(ok_button);
    if (doc_ == nullptr) return;
    const OptimizeInfo& info = doc_->get_optimize();
    view_->setParms(info.parms);
    // The stored objective is shown as raw text.
    objective_->SetDescriptor(info.objective);
    show_number(tolerance_, info.tolerance);
    enable_ok();
    view_->AddListener(this);
    objective_->AddListener(this);
    focus(objective_);
}

void Optimize::enable_ok() {
    // OK needs some objective text and at least one parameter; the text is not parsed until
    // commit.
    set_enabled(ok_, !objective_->GetDescriptor().empty() && view_->countParms() > 0);
}

// The objective is parsed only to check it, and the parse result is discarded. A parse error
// highlights the text at its reported position and length; any other exception marks the whole
// field.
bool Optimize::commit() {
    if (!view_->validate()) return false;
    OptimizeInfo r;
    view_->getParms(r.parms);
    r.objective = string_input(*objective_);
    try {
        try {
            parse_expression(r.objective, doc_->get_model());
        } catch (const xerr_parse& e) {
            throw InputError(objective_, e.what(), e.get_pos(), e.get_len());
        } catch (const std::exception& e) {
            throw InputError(objective_, e.what());
        }
        r.tolerance = read_number(*tolerance_);
        if (!(r.tolerance > 0)) throw InputError(tolerance_, solver_dialog_text::tolerance);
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

// The dialogs are as wide as the parameter view plus the standard left and right margins.
constexpr int32_t kDialogW = dialog_rows::kLeft + OptParmView::width + dialog_rows::kRight;

// The width of OK and Cancel.
constexpr int32_t kOkW = 90;

// A label beside a field of a row: its text on the field's line.
ui::Rect label_frame(ui::Row& row, int w) { return row.Next(w, kLabelH, 4); }

// The tolerance's row: its label and a field 110 wide.
struct ToleranceFrames {
    ui::Rect label, field;
};

ToleranceFrames tolerance_row(ui::Column& c) {
    ui::Row row = c.NextRow(kFieldH, 2);
    ToleranceFrames f;
    f.label = label_frame(row, 74);
    f.field = row.Next(110, kFieldH);
    return f;
}

void add_tolerance(DialogBox* dlg, const ToleranceFrames& f, ui::PaneIDT id) {
    new ui::StaticText(dlg, 0, f.label, "Tolerance:");
    new ui::EditField(dlg, dlg, id, f.field, "", ui::msg::Nothing);
}

// A list in the column's next row, and beside it the column of what acts on it.
struct ListBeside {
    ui::Rect list;
    ui::Column side;
};

// The list is 300 wide and 96 tall; the rest of the row becomes a column, with a gap of 6, for the
// buttons that act on it.
ListBeside list_beside(ui::Column& c) {
    constexpr int32_t listH = 96;
    ui::Row r = c.NextRow(listH, kGap);
    const ui::Rect list = r.Next(300, listH);
    return {list, ui::Column(r.Rest(listH), 6)};
}

// All frames are computed on the column first, so the dialog's height is known before it is
// created. The panes are then made with the ids that FinishCreateSelf looks up. Returns null
// without a document.
ui::WindowPane* make_curve_fit(ui::Commander* super) {
    TolvaneDoc* doc = document_of(super);
    if (doc == nullptr) return nullptr;
    ui::Column c = dialog_rows::column(kDialogW, 10);
    const ui::Rect parms = c.Next(OptParmView::width, OptParmView::height);
    c.Space(8);
    // What to fit: a variable and a dataset (or a dataset imported on the spot)...
    ui::Row choice = c.NextRow(kFieldH, 2);
    const ui::Rect variableLabel = label_frame(choice, 64);
    const ui::Rect variable = choice.Next(150, kFieldH);
    choice.Space(12);
    const ui::Rect datasetLabel = label_frame(choice, 60);
    const ui::Rect dataset = choice.Next(110, kFieldH);
    // The Import button is placed from the right end of the row.
    const ui::Rect import = choice.NextFromRight(82, kButtonH, -1);
    // ... or the list of several fits, each with its weight.
    const ui::Rect multiple = c.Next(300, 22);
    // The negative space pulls the fit list up toward the check box.
    c.Space(-4);
    ListBeside fits = list_beside(c);
    const ui::Rect addFit = fits.side.Next(110, kButtonH),
                   removeFit = fits.side.Next(110, kButtonH);
    ui::Row weight = fits.side.NextRow(kFieldH, 2);
    const ui::Rect weightLabel = label_frame(weight, 56), weightField = weight.Rest(kFieldH);
    c.Space(6);
    const ToleranceFrames tolerance = tolerance_row(c);
    const ui::Rect ok = dialog_rows::last_button(c, kOkW);

    auto* dlg = new CurveFit(super, dialog_rows::centred(kDialogW, dialog_rows::height(c)));
    // The dialog is passed as the commander for the view's range fields.
    new OptParmView(dlg, CurveFit::parms_view, parms, *doc, dlg);
    new ui::StaticText(dlg, 0, variableLabel, "Variable:");
    new ui::PopupMenu(dlg, CurveFit::variable_popup, variable, CurveFit::variable_popup);
    new ui::StaticText(dlg, 0, datasetLabel, "Dataset:");
    new ui::PopupMenu(dlg, CurveFit::dataset_popup, dataset, CurveFit::dataset_popup);
    new ui::PushButton(dlg, CurveFit::import_button, import, "Import\xC9", CurveFit::import_button);
    new ui::CheckBox(dlg, CurveFit::multiple_box, multiple, "Fit several variables and datasets",
                     CurveFit::multiple_box);
    new ItemListBox(dlg, CurveFit::fit_list, fits.list, gfx::TextState());
    new ui::PushButton(dlg, CurveFit::add_fit_button, addFit, "Add Fit", CurveFit::add_fit_button);
    new ui::PushButton(dlg, CurveFit::remove_fit_button, removeFit, "Remove Fit",
                       CurveFit::remove_fit_button);
    new ui::StaticText(dlg, CurveFit::weight_label, weightLabel, "Weight:");
    new ui::EditField(dlg, dlg, CurveFit::weight_field, weightField, "", CurveFit::weight_field);
    add_tolerance(dlg, tolerance, CurveFit::tolerance_field);
    add_ok_cancel(*dlg, ok, "OK", CurveFit::ok_button);
    return dlg;
}

// Unlike OptParmView, the list pair here is built directly into the dialog, with 130-tall lists
// and captions made separately, so add_list_pair_panes gets null captions.
ui::WindowPane* make_boundary_value(ui::Commander* super) {
    TolvaneDoc* doc = document_of(super);
    if (doc == nullptr) return nullptr;
    ui::Column c = dialog_rows::column(kDialogW, 10);
    // The conditions: one written in a row (variable = target at time), the list of them.
    const ui::Rect caption = c.Next(300, 18);
    c.Space(-6);
    ui::Row cond = c.NextRow(kFieldH, 2);
    const ui::Rect variable = cond.Next(140, kFieldH);
    cond.Space(4);
    const ui::Rect equals = label_frame(cond, 14);
    const ui::Rect target = cond.Next(90, kFieldH);
    cond.Space(6);
    const ui::Rect atLabel = label_frame(cond, 52);
    const ui::Rect time = cond.Next(80, kFieldH);
    ListBeside conds = list_beside(c);
    const ui::Rect addCond = conds.side.Next(130, kButtonH);
    const ui::Rect removeCond = conds.side.Next(130, kButtonH);
    c.Space(8);
    // The parameters to solve for, with the range of the one chosen.
    const ListPairFrames parms = list_pair_frames(c.Next(OptParmView::width, 20 + 130), kListW, 2);
    const ui::Rect group = c.Next(OptParmView::width, 82);
    c.Space(6);
    const ToleranceFrames tolerance = tolerance_row(c);
    const ui::Rect ok = dialog_rows::last_button(c, kOkW);

    auto* dlg = new BoundaryValue(super, dialog_rows::centred(kDialogW, dialog_rows::height(c)));
    const gfx::TextState font;
    new ui::StaticText(dlg, 0, caption, "Conditions:");
    new ui::PopupMenu(dlg, BoundaryValue::variable_popup, variable, BoundaryValue::variable_popup);
    new ui::StaticText(dlg, 0, equals, "=");
    new ui::EditField(dlg, dlg, BoundaryValue::target_field, target, "", ui::msg::Nothing);
    new ui::StaticText(dlg, 0, atLabel, "at time");
    new ui::EditField(dlg, dlg, BoundaryValue::time_field, time, "", ui::msg::Nothing);
    new ItemListBox(dlg, BoundaryValue::cond_list, conds.list, font);
    new ui::PushButton(dlg, BoundaryValue::add_cond_button, addCond, "Add Condition",
                       BoundaryValue::add_cond_button);
    new ui::PushButton(dlg, BoundaryValue::remove_cond_button, removeCond, "Remove Condition",
                       BoundaryValue::remove_cond_button);
    new ui::StaticText(dlg, 0, parms.left_caption, "Parameters:");
    new ui::StaticText(dlg, 0, parms.right_caption, "Solve for:");
    add_list_pair_panes(dlg,
                        {BoundaryValue::available_list, BoundaryValue::add_parm_button,
                         BoundaryValue::remove_parm_button, BoundaryValue::unknown_list},
                        parms, nullptr, nullptr);
    // Only min_field and max_field are made. The returned fields are not kept, because
    // FinishCreateSelf finds them by id.
    auto* range = new ui::GroupBox(dlg, BoundaryValue::edit_group, group, "Range");
    RangeFields fields(range, dlg);
    fields.add(BoundaryValue::min_field, "Minimum");
    fields.add(BoundaryValue::max_field, "Maximum");
    add_tolerance(dlg, tolerance, BoundaryValue::tolerance_field);
    add_ok_cancel(*dlg, ok, "OK", BoundaryValue::ok_button);
    return dlg;
}

ui::WindowPane* make_optimize(ui::Commander* super) {
    TolvaneDoc* doc = document_of(super);
    if (doc == nullptr) return nullptr;
    ui::Column c = dialog_rows::column(kDialogW, 10);
    const ui::Rect parms = c.Next(OptParmView::width, OptParmView::height);
    c.Space(8);
    ui::Row objective = c.NextRow(kFieldH, 2);
    const ui::Rect objectiveLabel = label_frame(objective, 74);
    const ui::Rect objectiveField = objective.Rest(kFieldH);
    const ToleranceFrames tolerance = tolerance_row(c);
    const ui::Rect ok = dialog_rows::last_button(c, kOkW);

    auto* dlg = new Optimize(super, dialog_rows::centred(kDialogW, dialog_rows::height(c)));
    new OptParmView(dlg, Optimize::parms_view, parms, *doc, dlg);
    new ui::StaticText(dlg, 0, objectiveLabel, "Minimize:");
    new ui::EditField(dlg, dlg, Optimize::objective_field, objectiveField, "",
                      Optimize::objective_field);
    add_tolerance(dlg, tolerance, Optimize::tolerance_field);
    add_ok_cancel(*dlg, ok, "OK", Optimize::ok_button);
    return dlg;
}

}  // namespace

// Registers each layout id with the function that builds that dialog.
void register_solver_layouts() {
    ui::RegisterWindowLayout(kCurveFitLayout, make_curve_fit);
    ui::RegisterWindowLayout(kBoundaryValueLayout, make_boundary_value);
    ui::RegisterWindowLayout(kOptimizeLayout, make_optimize);
}

}  // namespace tolvane
