#include "app/documents/chem_rxns.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "storage/model_file.h"
#include "engine/xerr.h"
#include "platform/ui/application.h"

namespace tolvane {

namespace {

constexpr int kDigits = 6;
constexpr int32_t kWidth = 604, kHeight = 472;
constexpr int32_t kButtonW = 96, kButtonH = 28, kFieldH = 26;

struct FlagBox {
    ui::PaneIDT id;
    std::uint8_t bit;
    const char* title;
};
constexpr FlagBox flag_boxes[] = {
    {ChemRxns::box_rate, crf_rate, "Rate equations"},
    {ChemRxns::box_kf_kr, crf_kf_kr, "Rate constants"},
    {ChemRxns::box_init, crf_init, "Initial values"},
    {ChemRxns::box_diff, crf_diffeq, "Differential equations"},
};

std::string side_text(const RCPtr<chemrxn::enode>& side) {
    return side ? side->text() : std::string();
}

// The standard stream's default form of a number: 6 significant digits, fixed or exponent form,
// whichever is shorter.
std::string default_format(float x) {
    std::ostringstream o;
    o.imbue(std::locale::classic());
    o << x;
    return o.str();
}

// Centred across the desktop, a sixth of the way down.
ui::Rect dialog_place() {
    const ui::Rect d = ui::DesktopBounds();
    return ui::Rect::FromSize(d.left + (d.width() - kWidth) / 2, d.top + d.height() / 6, kWidth,
                              kHeight);
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// One side of the reaction; a parse error is an InputError at the offending text.
RCPtr<chemrxn::enode> input_side(ui::EditField& f) {
    try {
        return chemrxn::parse(f.GetDescriptor());
    } catch (const xerr_parse& e) {
        throw InputError(&f, e.what(), e.get_pos(), std::max(1, e.get_len()));
    }
}

// A rate constant: 1 when the field is empty; otherwise the field's value, which must fit a float.
float input_rate(ui::EditField& f) {
    if (blank(f.GetDescriptor())) return 1.0f;
    double x = 0;
    try {
        x = float_input(f);
    } catch (const xerr_parse& e) {
        throw InputError(&f, e.what(), e.get_pos(), std::max(1, e.get_len()));
    } catch (const xerr& e) {
        throw InputError(&f, e.what());
    }
    const auto k = static_cast<float>(x);
    if (!std::isfinite(k)) throw InputError(&f, ChemRxns::too_large);
    return k;
}

}  // namespace

std::string ChemRxns::RItem::operator()() const {
    return std::to_string(rxn.getNum()) + ": " + side_text(rxn.getLHS()) + " <--> " +
           side_text(rxn.getRHS());
}

std::string ChemRxns::IItem::operator()() const {
    return "INIT " + name + " = " + default_format(gen.get_init(name));
}

int32_t ChemRxns::DoModal(ui::Commander* owner, chemrxn::generator& gen, std::uint8_t& flags,
                          int select) {
    auto* d = new ChemRxns(owner, gen, flags);
    d->FinishCreate();
    d->fill_reactions(select);
    return d->DialogBox::DoModal();
}

ChemRxns::ChemRxns(ui::Commander* owner, chemrxn::generator& gen, std::uint8_t& flags)
    : DialogBox(owner, dialog_place(), ui::wattr::Modal), gen_(gen), flags_(flags) {
    SetDescriptor("Reactions");
    const gfx::TextState listFont;
    const int32_t buttonsX = kWidth - 20 - kButtonW;

    // The reaction being written: its two sides and its rate constants.
    new ui::StaticText(this, 0, ui::Rect::FromSize(20, 14, 200, 18), "Left side");
    new ui::StaticText(this, 0, ui::Rect::FromSize(262, 14, 200, 18), "Right side");
    left_ = new ui::EditField(this, this, field_left, ui::Rect::FromSize(20, 34, 196, kFieldH), "",
                              field_left);
    auto* arrow = new ui::StaticText(this, 0, ui::Rect::FromSize(216, 38, 46, 18), "<-->");
    arrow->SetAlignment(ui::StaticText::Align::Center);
    right_ = new ui::EditField(this, this, field_right, ui::Rect::FromSize(262, 34, 196, kFieldH),
                               "", field_right);
    new ui::StaticText(this, 0, ui::Rect::FromSize(20, 76, 24, 18), "kf:");
    kf_ = new ui::EditField(this, this, field_kf, ui::Rect::FromSize(46, 72, 150, kFieldH), "",
                            field_kf);
    new ui::StaticText(this, 0, ui::Rect::FromSize(262, 76, 24, 18), "kr:");
    kr_ = new ui::EditField(this, this, field_kr, ui::Rect::FromSize(288, 72, 170, kFieldH), "",
                            field_kr);
    add_ = new ui::PushButton(
        this, button_add, ui::Rect::FromSize(buttonsX, 32, kButtonW, kButtonH), "Add", button_add);
    modify_ = new ui::PushButton(this, button_modify,
                                 ui::Rect::FromSize(buttonsX, 66, kButtonW, kButtonH), "Modify",
                                 button_modify);
    remove_ = new ui::PushButton(this, button_remove,
                                 ui::Rect::FromSize(buttonsX, 100, kButtonW, kButtonH), "Remove",
                                 button_remove);

    // The reactions, and the initial values of their substances.
    new ui::StaticText(this, 0, ui::Rect::FromSize(20, 118, 200, 18), "Reactions");
    rxns_ = new ItemListBox(this, list_reactions, ui::Rect::FromSize(20, 138, 340, 170), listFont);
    new ui::StaticText(this, 0, ui::Rect::FromSize(376, 118, 200, 18), "Initial values");
    inits_ = new ItemListBox(this, list_inits, ui::Rect::FromSize(376, 138, kWidth - 20 - 376, 136),
                             listFont);
    new ui::StaticText(this, 0, ui::Rect::FromSize(376, 286, 48, 18), "Value:");
    init_ =
        new ui::EditField(this, this, field_init,
                          ui::Rect::FromSize(426, 282, kWidth - 20 - 426, kFieldH), "", field_init);

    // How reaction objects show in the equations window.
    auto* shown = new ui::GroupBox(this, 0, ui::Rect::FromSize(20, 322, kWidth - 40, 84),
                                   "Show below each reaction in the equations");
    static_assert(std::size(flag_boxes) == std::tuple_size_v<decltype(boxes_)>);
    for (int i = 0; i < 4; ++i) {
        const FlagBox& f = flag_boxes[i];
        boxes_[static_cast<size_t>(i)] = new ui::CheckBox(
            shown, f.id, ui::Rect::FromSize(14 + (i % 2) * 272, 26 + (i / 2) * 26, 250, 22),
            f.title, f.id);
    }

    new ui::PushButton(this, msg::Cancel,
                       ui::Rect::FromSize(kWidth - 20 - 2 * kButtonW - 10, kHeight - 16 - kButtonH,
                                          kButtonW, kButtonH),
                       "Cancel", msg::Cancel);
    ok_ = new ui::PushButton(
        this, button_ok,
        ui::Rect::FromSize(kWidth - 20 - kButtonW, kHeight - 16 - kButtonH, kButtonW, kButtonH),
        "OK", msg::OK);
    SetCancelButton(msg::Cancel);
}

void ChemRxns::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    for (ui::EditField* f : {left_, right_, kf_, kr_, init_}) f->AddListener(this);
    rxns_->AddListener(this);
    inits_->AddListener(this);
    for (size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i]->SetValueQuietly((flags_ & flag_boxes[i].bit) != 0 ? 1 : 0);
        boxes_[i]->AddListener(this);
    }
    ok_->Disable();
    remove_->Disable();
    modify_->Disable();
    init_->Disable();
    SetDefaultButton(button_add);
    SetLatentSub(left_);
}

void ChemRxns::fill_reactions(int select) {
    const int next = gen_.unique();
    int row = -1;
    for (int n = 1; n < next; ++n) {
        if (!gen_.exists(n)) continue;
        const int i = rxns_->add_item(new RItem(gen_.find(n)), false);
        if (n == select) row = i;
    }
    rxns_->Refresh();
    build_inits();
    if (row >= 0) rxns_->set_select(row);
}

void ChemRxns::changed() {
    ok_->Enable();
    SetDefaultButton(button_ok);
}

bool ChemRxns::HandleMessage(int32_t message, void* param) {
    switch (message) {
    case field_left:
    case field_right:
    case field_kf:
    case field_kr: {
        const bool adding = rxns_->get_select() < 0;
        (adding ? add_ : modify_)->Enable();
        SetDefaultButton(adding ? button_add : button_modify);
        return false;
    }
    case button_add: add_reaction(); return false;
    case button_modify: modify_reaction(); return false;
    case button_remove: remove_reaction(); return false;
    case list_reactions:
        if (param != nullptr)
            remove_reaction();  // a double-click
        else
            reaction_selected();
        return false;
    case list_inits: init_selected(); return false;
    case field_init: init_typed(); return false;
    case box_rate:
    case box_kf_kr:
    case box_init:
    case box_diff: changed(); return false;
    case msg::OK: {
        std::uint8_t f = 0;
        for (size_t i = 0; i < boxes_.size(); ++i)
            if (boxes_[i]->GetValue() != 0) f |= flag_boxes[i].bit;
        flags_ = f;
        return true;
    }
    case msg::Cancel: return true;
    default: return false;
    }
}

void ChemRxns::reaction_selected() {
    {
        // Filling the fields is not the user's typing.
        ui::ListeningPaused quiet(*this);
        auto* item = static_cast<RItem*>(rxns_->get_sel_item());
        if (item == nullptr) {
            for (ui::EditField* f : {left_, right_, kf_, kr_}) f->SetDescriptor("");
        } else {
            left_->SetDescriptor(side_text(item->rxn.getLHS()));
            right_->SetDescriptor(side_text(item->rxn.getRHS()));
            float_output(*kf_, item->rxn.getKf(), kDigits);
            float_output(*kr_, item->rxn.getKr(), kDigits);
        }
    }
    const bool one = rxns_->get_select() >= 0;
    set_enabled(remove_, one);
    // Modify only means something for a selected reaction.
    set_enabled(modify_, one);
    SetDefaultButton(ok_->IsEnabled() ? button_ok : one ? button_modify : button_add);
    SwitchTarget(left_);
    left_->SelectAll();
}

void ChemRxns::init_selected() {
    ui::EditField* f = init_;
    ui::ListeningPaused quiet(*this);
    auto* item = static_cast<IItem*>(inits_->get_sel_item());
    if (item == nullptr) {
        f->SetDescriptor("");
        f->Disable();
        return;
    }
    float_output(*f, gen_.get_init(item->name), kDigits);
    f->Enable();
    SwitchTarget(f);
    f->SelectAll();
}

void ChemRxns::init_typed() {
    auto* item = static_cast<IItem*>(inits_->get_sel_item());
    if (item == nullptr) return;
    float v = 0;
    try {
        v = static_cast<float>(float_input(*init_));
    } catch (const std::exception&) {
        return;  // not a number yet: nothing changes
    }
    if (!std::isfinite(v)) return;
    gen_.set_init(item->name, v);
    inits_->redraw_item(inits_->get_select());
    changed();
}

chemrxn::rxn ChemRxns::input_reaction(int n) {
    RCPtr<chemrxn::enode> lhs = input_side(*left_);
    RCPtr<chemrxn::enode> rhs = input_side(*right_);
    const float kf = input_rate(*kf_);
    const float kr = input_rate(*kr_);
    return chemrxn::rxn(n, lhs, rhs, kf, kr);
}

bool ChemRxns::edit_reactions(const std::function<void()>& edit) {
    try {
        edit();
    } catch (const InputError& e) {
        e.report();
        return false;
    } catch (const std::exception& e) {
        error_msg(e.what());
        return false;
    }
    changed();
    rxns_->UnselectAll();
    return true;
}

void ChemRxns::add_reaction() {
    const bool added = edit_reactions([&] {
        const chemrxn::rxn r = input_reaction(gen_.unique());
        gen_.add(r);
        rxns_->add_item(new RItem(r));
    });
    if (!added) return;
    reaction_selected();  // the fields are emptied even when nothing was selected
    build_inits();
}

void ChemRxns::modify_reaction() {
    const int row = rxns_->get_select();
    auto* item = static_cast<RItem*>(rxns_->get_sel_item());
    if (item == nullptr) return;
    const bool modified = edit_reactions([&] {
        const chemrxn::rxn r = input_reaction(item->rxn.getNum());
        gen_.remove(r.getNum());
        gen_.add(r);
        item->rxn = r;
    });
    if (!modified) return;
    rxns_->redraw_item(row);
    build_inits();
}

void ChemRxns::remove_reaction() {
    const int row = rxns_->get_select();
    auto* item = static_cast<RItem*>(rxns_->get_sel_item());
    if (item == nullptr) return;
    try {
        gen_.remove(item->rxn.getNum());
    } catch (const std::exception& e) {
        error_msg(e.what());
        return;
    }
    changed();
    rxns_->remove_item(row);
    build_inits();
}

void ChemRxns::build_inits() {
    inits_->remove_all(false);
    for (const std::string& name : gen_.list_subs()) inits_->add_item(new IItem(gen_, name), false);
    inits_->Refresh();
    init_selected();
}

}  // namespace tolvane
