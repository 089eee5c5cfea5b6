/*
 * Builds the variable chooser and the graph window's choose-variables dialog. ChooseYView lays out
 * its panes with chooser_frames. It fills the left list with the model's displayed variables and,
 * outside quantity mode, the document's one-dimensional datasets stored as ~id. It keeps the two
 * lists in step: a symbol moved right is disabled on the left and enabled again when its last
 * chosen item goes. In quantity mode a symbol may have several chosen items, one per kind, which
 * the kind boxes add and remove. ChooseData adds the x-variable menu, fills both from the window
 * in FinishCreateSelf, and on OK writes them back, rebuilds the window and marks the document
 * modified.
 */
#include "graphs/choose_data.h"

#include <algorithm>

#include "app/documents/document.h"
#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

constexpr int32_t kListW = 190, kListH = 206;
constexpr int32_t kBoxH = 22;

// The kind check boxes' titles, kinds 0 to 7.
const char* const kind_titles[vc_count] = {"Initial", "Final",     "Minimum",   "Maximum",
                                           "Mean",    "Std. dev.", "Frequency", "Amplitude"};

// Where the panes of a chooser `width` wide stand, and the height of its content (which the width
// does not change).
struct ChooserFrames {
    ListPairFrames lists;
    ui::Rect visible, right;
    std::array<ui::Rect, vc_count> kinds{};  // in quantity mode
    int32_t height = 0;
};

// The width only moves panes sideways; the height comes out the same for any width, which lets
// height() pass 0. The Visible and Right boxes start at the right list's left edge, under the
// plotted list.
ChooserFrames chooser_frames(int32_t width, bool quantity) {
    ChooserFrames f;
    ui::Column c(0, 0, width, 8);
    f.lists = list_pair_frames(c.Next(width, 20 + kListH), kListW, 2);
    // The plotted variable's boxes under its list.
    ui::Row boxes = c.NextRow(kBoxH, 4);
    boxes.Space(f.lists.right.left);
    f.visible = boxes.Next(90, kBoxH);
    f.right = boxes.Next(96, kBoxH);
    // The kinds in two rows of four across the view.
    if (quantity) {
        // The kinds' column starts at the main column's current top, and Below then moves the main
        // column past it so that Used counts both rows.
        ui::Column kinds(0, c.Top(), width, 2);
        for (size_t row = 0; row < 2; ++row) {
            ui::Row r = kinds.NextRow(kBoxH, 2);
            // Row 1, box 2 is kind 4 * 1 + 2 = 6.
            for (size_t k = 0; k < 4; ++k) f.kinds[4 * row + k] = r.Next(118, kBoxH);
        }
        c.Below(kinds.Bottom());
    }
    f.height = c.Used();
    return f;
}

}  // namespace

// For a dataset, sym is ~id and therefore negative.
std::string ChooseYView::VItem::operator()() const {
    return doc_.var_name(VarID(sym, vc_value), -1);
}

std::string ChooseYView::YItem::operator()() const { return doc_.var_name(var.id, -1); }

ChooseYView::ChooseYView(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame, TolvaneDoc& doc,
                         bool quantity)
    : ui::View(super, id, frame), doc_(doc), quantity_(quantity) {
    const ChooserFrames f = chooser_frames(frame.width(), quantity);
    const ListPairPanes lists =
        add_list_pair_panes(this, {available_list, add_button, remove_button, chosen_list}, f.lists,
                            "Variables:", "Plotted:");
    avail_ = lists.left;
    add_ = lists.add;
    remove_ = lists.remove;
    chosen_ = lists.right;
    visible_ = new ui::CheckBox(this, visible_box, f.visible, "Visible", visible_box);
    right_ = new ui::CheckBox(this, right_box, f.right, "Right axis", right_box);
    if (quantity_)
        for (size_t k = 0; k < kinds_.size(); ++k) {
            const auto box = static_cast<ui::PaneIDT>(first_kind_box + k);
            kinds_[k] = new ui::CheckBox(this, box, f.kinds[k], kind_titles[k], box);
        }
}

// The width 0 here does not change the height.
int32_t ChooseYView::height(bool quantity) { return chooser_frames(0, quantity).height; }

ChooseYView::YItem* ChooseYView::chosen_item(int i) const {
    return dynamic_cast<YItem*>(chosen_->get_item(i));
}

void ChooseYView::FinishCreateSelf() {
    if (!quantity_) {
        const DatasetManager& dsm = doc_.get_dsm();
        // Dataset id 0 is stored as sym -1 and id 3 as -4. These negative values cannot clash with
        // model symbols, which start at nsys.
        for (int id = 0; id < dsm.size(); ++id)
            if (dsm.exists(id) && !dsm.is2D(id)) avail_->add_item(new VItem(doc_, ~id), false);
    }
    if (const model* m = doc_.get_model()) {
        for (int i = model::nsys; i < m->nsym(); ++i) {
            const symbol& s = m->isym(i);
            if (s.is_variable() && s.is_display()) avail_->add_item(new VItem(doc_, i), false);
        }
    }
    avail_->Refresh();
    avail_->AddListener(this);
    chosen_->AddListener(this);
    add_->AddListener(this);
    remove_->AddListener(this);
    visible_->AddListener(this);
    right_->AddListener(this);
    if (quantity_)
        for (ui::CheckBox* b : kinds_) b->AddListener(this);
    // Add stays off until an enabled available item is selected. chosen_selection sets the boxes
    // for the empty selection.
    add_->Disable();
    chosen_selection();
}

// Each variable is matched to the last available item with the same sym. A variable with no match
// gets avail -1, so removing it later enables nothing. The enabled test skips disabling again when
// several kinds share one symbol.
void ChooseYView::init(const std::vector<OutVar>& vars) {
    for (const OutVar& v : vars) {
        int avail = -1;
        for (int i = avail_->count_items() - 1; i >= 0; --i)
            if (static_cast<VItem*>(avail_->get_item(i))->sym == v.id.sym) {
                avail = i;
                break;
            }
        if (avail >= 0 && avail_->get_item(avail)->enabled) avail_->enable_item(avail, false);
        chosen_->add_item(new YItem(doc_, v, avail));
    }
}

// In quantity mode, an item still at vc_value has no kind checked. The whole list is checked
// before anything is appended, so a failure leaves out unchanged.
bool ChooseYView::validate(std::vector<OutVar>& out) {
    if (quantity_) {
        for (int i = 0; i < chosen_->count_items(); ++i)
            if (chosen_item(i)->var.id.kind == vc_value) {
                chosen_->set_select(i);
                error_msg(error_item::no_quantity_checked);
                return false;
            }
    }
    for (int i = 0; i < chosen_->count_items(); ++i) out.push_back(chosen_item(i)->var);
    return true;
}

void ChooseYView::add_selected() {
    const int a = avail_->get_select();
    ItemListBox::Item* item = avail_->get_sel_item();
    if (item == nullptr || !item->enabled) return;
    const int sym = static_cast<VItem*>(item)->sym;
    // A new item starts at vc_value, which in quantity mode means it has no kind yet.
    const int index = chosen_->add_item(new YItem(doc_, OutVar(VarID(sym, vc_value)), a));
    avail_->enable_item(a, false);
    add_->Disable();
    chosen_->set_select(index);
    BroadcastMessage(GetPaneID(), this);
}

// There are three outcomes. If another item of the same symbol exists (quantity mode only), only
// this item is dropped. If keep is set in quantity mode, the symbol's last item stays with its
// kind reset. Otherwise the item goes and its available item is enabled and selected again.
void ChooseYView::remove(int index, bool keep) {
    YItem* item = chosen_item(index);
    if (item == nullptr) return;
    const int sym = item->var.id.sym;
    const bool selected = chosen_->get_select() == index;
    int other = -1;
    if (quantity_) {
        for (int i = index - 1; i >= 0 && other < 0; --i)
            if (chosen_item(i)->var.id.sym == sym) other = i;
        for (int i = index + 1; i < chosen_->count_items() && other < 0; ++i)
            if (chosen_item(i)->var.id.sym == sym) other = i;
    }
    if (other >= 0) {
        chosen_->remove_item(index);
        // Removing the item shifts later indices down by one. With [x:Min, x:Max], removing index
        // 0 while it is selected moves the selection to index 0.
        if (keep && selected) chosen_->set_select(other > index ? other - 1 : other);
    } else if (quantity_ && keep) {
        item->var.id.kind = vc_value;
        chosen_->redraw_item(index);
        chosen_selection();
        return;
    } else {
        const int avail = item->avail;
        chosen_->remove_item(index);
        if (avail >= 0) {
            avail_->enable_item(avail, true);
            avail_->set_select(avail);
        }
    }
    chosen_selection();
    BroadcastMessage(GetPaneID(), this);
}

void ChooseYView::chosen_selection() {
    // The boxes are set here from the selection, not by the user, while this view's listening is
    // paused.
    ui::ListeningPaused pause(*this);
    YItem* sel = dynamic_cast<YItem*>(chosen_->get_sel_item());
    auto set = [&](ui::CheckBox* b, bool enabled, bool value) {
        b->SetValue(value ? 1 : 0);
        set_enabled(b, enabled);
    };
    set(visible_, sel != nullptr, sel != nullptr && sel->var.visible);
    set(right_, sel != nullptr, sel != nullptr && sel->var.right);
    if (sel != nullptr)
        remove_->Enable();
    else
        remove_->Disable();
    if (!quantity_) return;
    // Each chosen item of the selected symbol sets the bit for its kind, and kinds below 0 set
    // none. Minimum (2) and Mean (4) give 0b10100, which checks boxes 2 and 4.
    int kinds = 0;
    if (sel != nullptr)
        for (int i = 0; i < chosen_->count_items(); ++i) {
            const OutVar& v = chosen_item(i)->var;
            if (v.id.sym == sel->var.id.sym && v.id.kind >= 0) kinds |= 1 << v.id.kind;
        }
    for (size_t k = 0; k < kinds_.size(); ++k) set(kinds_[k], sel != nullptr, (kinds >> k) & 1);
}

void ChooseYView::ListenToMessage(ui::MessageT message, void* param) {
    switch (message) {
    case available_list:
        // A non-null parameter makes a list message add at once; a null one only updates the Add
        // button.
        if (param != nullptr) {
            add_selected();
        } else {
            ItemListBox::Item* item = avail_->get_sel_item();
            if (item != nullptr && item->enabled)
                add_->Enable();
            else
                add_->Disable();
        }
        return;
    case add_button: add_selected(); return;
    case chosen_list:
        if (param != nullptr)
            remove(chosen_->get_select(), false);
        else
            chosen_selection();
        return;
    case remove_button: remove(chosen_->get_select(), false); return;
    case visible_box:
    case right_box: {
        YItem* sel = dynamic_cast<YItem*>(chosen_->get_sel_item());
        if (sel == nullptr) return;
        const bool on = (message == visible_box ? visible_ : right_)->GetValue() != 0;
        if (message == visible_box)
            sel->var.visible = on;
        else
            sel->var.right = on;
        chosen_->redraw_item(chosen_->get_select());
        BroadcastMessage(GetPaneID(), this);
        return;
    }
    default: break;
    }
    // Only the kind boxes, ids 107 to 114, get past this test.
    if (!quantity_ || message < first_kind_box || message >= first_kind_box + vc_count) return;
    const auto k = static_cast<VarClass>(message - first_kind_box);
    const int index = chosen_->get_select();
    YItem* sel = chosen_item(index);
    if (sel == nullptr) return;
    // Checking a box gives a kindless item that kind. If the item already has a kind, a copy with
    // the new kind is inserted below it, sharing its available index, and selected.
    if (kinds_[static_cast<size_t>(k)]->GetValue() != 0) {
        if (sel->var.id.kind == vc_value) {
            sel->var.id.kind = k;
            chosen_->redraw_item(index);
        } else {
            OutVar copy = sel->var;
            copy.id.kind = k;
            chosen_->insert_item(index + 1, new YItem(doc_, copy, sel->avail));
            chosen_->set_select(index + 1);
        }
        BroadcastMessage(GetPaneID(), this);
    } else {
        // Unchecking removes the first item of the symbol with that kind. It removes with keep, so
        // a symbol never vanishes from the list through its boxes.
        for (int i = 0; i < chosen_->count_items(); ++i) {
            const OutVar& v = chosen_item(i)->var;
            if (v.id.sym == sel->var.id.sym && v.id.kind == k) {
                remove(i, true);
                break;
            }
        }
    }
}

// ---- The dialog

namespace {

// The lists with the buttons between them, 96 wide and 16 from either list.
constexpr int32_t kDialogW = dialog_rows::kLeft + 2 * kListW + 2 * 16 + 96 + dialog_rows::kRight;

// Where the dialog's panes stand, and its height.
struct DialogFrames {
    ui::Rect label, xmenu, chooser, ok;
    int32_t height = 0;
};

DialogFrames dialog_frames() {
    DialogFrames f;
    ui::Column c = dialog_rows::column(kDialogW, 16);
    ui::Row x = c.NextRow(28, 2);
    f.label = x.Next(96, 22, 4);
    f.xmenu = x.Next(220, 28);
    f.chooser = c.Next(c.Area().width(), ChooseYView::height(false));
    f.ok = dialog_rows::last_button(c, 90);
    f.height = dialog_rows::height(c);
    return f;
}

// The frames are computed once and shared by the dialog's placement and its constructor.
const DialogFrames& frames() {
    static const DialogFrames f = dialog_frames();
    return f;
}

// Centred across the desktop, 100 pixels down.
gfx::Rect dialog_place() { return dialog_rows::centred(kDialogW, frames().height, 100); }

}  // namespace

ChooseData::ChooseData(ui::Commander* owner, OutputWindow& w)
    : DialogBox(owner, dialog_place(), ui::wattr::Modal), w_(w) {
    SetDescriptor("Choose Variables");
    const DialogFrames& f = frames();
    new ui::StaticText(this, 0, f.label, "Plot against:");
    xmenu_ = new ui::PopupMenu(this, xvar_popup, f.xmenu, 0);
    view_ = new ChooseYView(this, chooser_pane, f.chooser, w.doc(), false);
    add_ok_cancel(*this, f.ok);
}

void ChooseData::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    view_->init(w_.get_yvars());
    TolvaneDoc& doc = w_.doc();
    // Menu item 1 is "[i]", meaning no x variable (-1); items 2 and up follow xsyms_.
    xmenu_->AppendItem("[i]");
    xsyms_.clear();
    if (const model* m = doc.get_model()) {
        // The menu lists TIME and every symbol that passes is_svar.
        for (int i = model::TIME; i < m->nsym(); ++i)
            if (i == model::TIME || is_svar(*m, i)) {
                xsyms_.push_back(i);
                xmenu_->AppendItem(doc.var_name(VarID(i, vc_value), -1));
            }
    }
    // With xsyms_ {TIME, 5, 7} and x = 5, the menu shows item 3. An x that is not in the list
    // leaves item 1.
    int item = 1;
    const int x = w_.get_xvar();
    for (size_t k = 0; k < xsyms_.size(); ++k)
        if (xsyms_[k] == x) item = static_cast<int>(k) + 2;
    xmenu_->SetValueQuietly(item);
}

bool ChooseData::HandleMessage(int32_t message, void*) {
    if (message == msg::Cancel) return true;
    if (message != msg::OK) return false;
    const int item = xmenu_->GetValue();
    int x = -1;
    // Item 1, or an item past xsyms_, gives x = -1.
    if (item >= 2 && item - 2 < static_cast<int>(xsyms_.size()))
        x = xsyms_[static_cast<size_t>(item - 2)];
    std::vector<OutVar> vars;
    // A failed check returns before anything is written, so the window keeps its settings.
    if (!view_->validate(vars)) return false;
    w_.set_xvar(x);
    w_.set_yvars(vars);
    w_.rebuild();
    w_.doc().SetModified(true);
    return true;
}

void register_choose_data_layout() {
    ui::RegisterWindowLayout(kChooseDataLayout, [](ui::Commander* super) -> ui::WindowPane* {
        // The dialog's graph window is found from the commander that opens it.
        return new ChooseData(super, OutputWindow::GetOutW(dynamic_cast<ui::Pane*>(super)));
    });
}

}  // namespace tolvane
