#include "graphs/choose_data.h"

#include <algorithm>

#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"
#include "platform/ui/layout.h"

namespace tolvane {

namespace {

constexpr int kListW = 190, kListH = 206, kGap = 16;
constexpr int kButtonsW = 96;

// The kind check boxes' titles, kinds 0 to 7.
const char* const kind_titles[vc_count] = {"Initial", "Final",     "Minimum",   "Maximum",
                                           "Mean",    "Std. dev.", "Frequency", "Amplitude"};

}  // namespace

std::string ChooseYView::VItem::operator()() const {
    return doc_.var_name(VarID(sym, vc_value), -1);
}

std::string ChooseYView::YItem::operator()() const { return doc_.var_name(var.id, -1); }

ChooseYView::ChooseYView(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame, TolvaneDoc& doc,
                         bool quantity)
    : ui::View(super, id, frame), doc_(doc), quantity_(quantity) {
    const gfx::TextState font;
    const int right = kListW + kGap + kButtonsW + kGap;
    new ui::StaticText(this, 0, gfx::Rect::FromSize(0, 0, kListW, 18), "Variables:");
    avail_ =
        new ItemListBox(this, available_list, gfx::Rect::FromSize(0, 20, kListW, kListH), font);
    add_ = new ui::PushButton(
        this, add_button, gfx::Rect::FromSize(kListW + kGap, 20 + kListH / 2 - 34, kButtonsW, 28),
        "Add \xC8", add_button);
    remove_ = new ui::PushButton(
        this, remove_button, gfx::Rect::FromSize(kListW + kGap, 20 + kListH / 2 + 6, kButtonsW, 28),
        "\xC7 Remove", remove_button);
    new ui::StaticText(this, 0, gfx::Rect::FromSize(right, 0, kListW, 18), "Plotted:");
    chosen_ =
        new ItemListBox(this, chosen_list, gfx::Rect::FromSize(right, 20, kListW, kListH), font);
    const int below = 20 + kListH + 8;
    new ui::CheckBox(this, visible_box, gfx::Rect::FromSize(right, below, 90, 22), "Visible",
                     visible_box);
    new ui::CheckBox(this, right_box, gfx::Rect::FromSize(right + 92, below, 100, 22), "Right axis",
                     right_box);
    if (quantity_) {
        for (int k = 0; k < vc_count; ++k) {
            const int row = k / 4, col = k % 4;
            new ui::CheckBox(this, first_kind_box + k,
                             gfx::Rect::FromSize(col * 120, below + 30 + row * 24, 118, 22),
                             kind_titles[k], first_kind_box + k);
        }
    }
}

int ChooseYView::height_with_kinds() { return 20 + kListH + 8 + 30 + 2 * 24 + 8; }

ui::CheckBox* ChooseYView::box(ui::PaneIDT id) const {
    return dynamic_cast<ui::CheckBox*>(const_cast<ChooseYView*>(this)->FindPaneByID(id));
}

ChooseYView::YItem* ChooseYView::chosen_item(int i) const {
    return dynamic_cast<YItem*>(chosen_->get_item(i));
}

void ChooseYView::FinishCreateSelf() {
    if (!quantity_) {
        const DatasetManager& dsm = doc_.get_dsm();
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
    for (ui::PaneIDT id = visible_box; id < first_kind_box + (quantity_ ? vc_count : 0); ++id)
        if (ui::CheckBox* b = box(id)) b->AddListener(this);
    add_->Disable();
    chosen_selection();
}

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
    const int index = chosen_->add_item(new YItem(doc_, OutVar(VarID(sym, vc_value)), a));
    avail_->enable_item(a, false);
    add_->Disable();
    chosen_->set_select(index);
    BroadcastMessage(GetPaneID(), this);
}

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
    ui::ListeningPaused pause(*this);
    YItem* sel = dynamic_cast<YItem*>(chosen_->get_sel_item());
    auto set = [&](ui::PaneIDT id, bool enabled, bool value) {
        if (ui::CheckBox* b = box(id)) {
            b->SetValue(value ? 1 : 0);
            if (enabled)
                b->Enable();
            else
                b->Disable();
        }
    };
    set(visible_box, sel != nullptr, sel != nullptr && sel->var.visible);
    set(right_box, sel != nullptr, sel != nullptr && sel->var.right);
    if (sel != nullptr)
        remove_->Enable();
    else
        remove_->Disable();
    if (!quantity_) return;
    int kinds = 0;
    if (sel != nullptr)
        for (int i = 0; i < chosen_->count_items(); ++i) {
            const OutVar& v = chosen_item(i)->var;
            if (v.id.sym == sel->var.id.sym && v.id.kind >= 0) kinds |= 1 << v.id.kind;
        }
    for (int k = 0; k < vc_count; ++k) set(first_kind_box + k, sel != nullptr, (kinds >> k) & 1);
}

void ChooseYView::ListenToMessage(ui::MessageT message, void* param) {
    switch (message) {
    case available_list:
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
        const bool on = box(message)->GetValue() != 0;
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
    if (!quantity_ || message < first_kind_box || message >= first_kind_box + vc_count) return;
    const auto k = static_cast<VarClass>(message - first_kind_box);
    const int index = chosen_->get_select();
    YItem* sel = chosen_item(index);
    if (sel == nullptr) return;
    if (box(message)->GetValue() != 0) {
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

ChooseData::ChooseData(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

void ChooseData::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    SetDescriptor("Choose Variables");
    w_ = &OutputWindow::GetOutW(this);
    view_ = dynamic_cast<ChooseYView*>(FindPaneByID(chooser_pane));
    xmenu_ = dynamic_cast<ui::PopupMenu*>(FindPaneByID(xvar_popup));
    if (view_ != nullptr) view_->init(w_->get_yvars());
    if (xmenu_ == nullptr) return;
    TolvaneDoc& doc = w_->doc();
    xmenu_->AppendItem("[i]");
    xsyms_.clear();
    if (const model* m = doc.get_model()) {
        for (int i = model::TIME; i < m->nsym(); ++i)
            if (i == model::TIME || is_svar(*m, i)) {
                xsyms_.push_back(i);
                xmenu_->AppendItem(doc.var_name(VarID(i, vc_value), -1));
            }
    }
    int item = 1;
    const int x = w_->get_xvar();
    for (size_t k = 0; k < xsyms_.size(); ++k)
        if (xsyms_[k] == x) item = static_cast<int>(k) + 2;
    xmenu_->SetValueQuietly(item);
}

bool ChooseData::HandleMessage(int32_t message, void*) {
    if (message == msg::Cancel) return true;
    if (message != msg::OK || view_ == nullptr) return false;
    const int item = xmenu_ != nullptr ? xmenu_->GetValue() : 1;
    int x = -1;
    if (item >= 2 && item - 2 < static_cast<int>(xsyms_.size()))
        x = xsyms_[static_cast<size_t>(item - 2)];
    std::vector<OutVar> vars;
    if (!view_->validate(vars)) return false;
    w_->set_xvar(x);
    w_->set_yvars(vars);
    w_->rebuild();
    w_->doc().SetModified(true);
    return true;
}

void register_choose_data_layout() {
    ui::RegisterWindowLayout(kChooseDataLayout, [](ui::Commander* super) -> ui::WindowPane* {
        OutputWindow& w = OutputWindow::GetOutW(dynamic_cast<ui::Pane*>(super));
        const gfx::Rect d = ui::DesktopBounds();
        const int W = 2 * kListW + 2 * kGap + kButtonsW + 40, H = 20 + 40 + 20 + kListH + 40 + 60;
        auto* dlg = new ChooseData(
            super, gfx::Rect::FromSize(d.left + (d.width() - W) / 2, d.top + 100, W, H));
        new ui::StaticText(dlg, 0, gfx::Rect::FromSize(20, 20, 96, 22), "Plot against:");
        new ui::PopupMenu(dlg, ChooseData::xvar_popup, gfx::Rect::FromSize(118, 16, 220, 28), 0);
        new ChooseYView(dlg, ChooseData::chooser_pane,
                        gfx::Rect::FromSize(20, 60, W - 40, kListH + 52), w.doc(), false);
        add_ok_cancel(*dlg, gfx::Rect::FromSize(W - 110, H - 42, 90, 28));
        return dlg;
    });
}

}  // namespace tolvane
