/*
 * Runs the modal Reactions dialog over a chemical reaction generator. It has fields for a
 * reaction's two sides and its forward and reverse rate constants, a list of the reactions, and a
 * list of the substances' initial values with a field that edits the selected one. Check boxes set
 * the display flags. Adding, modifying and removing reactions and typing initial values change the
 * generator at once; only the flags wait for OK, which writes them to the caller's variable. Every
 * such change enables OK and makes it the default, and each reaction edit rebuilds the substance
 * list. Pane positions come from one layout computed on first use.
 */
#include "app/documents/chem_rxns.h"

#include <array>
#include <cmath>
#include <locale>
#include <sstream>

#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "storage/model_file.h"
#include "engine/xerr.h"
#include "platform/ui/application.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

// Significant digits shown for rate constants and initial values in their fields.
constexpr int kDigits = 6;
// The dialog's content width; the panes' right edges are measured from it.
constexpr int32_t kWidth = 604;
// The margins around the panes, and the space between rows and between the sections' columns.
constexpr int32_t kLeft = 20, kTop = 14, kRight = 20, kBottom = 16;
constexpr int32_t kRowGap = 12, kColumnGap = 16;
// A caption stands this close above what it names.
constexpr int32_t kCaptionH = 18, kCaptionGap = 2;
constexpr int32_t kButtonW = 96, kButtonH = 28, kFieldH = 26;
constexpr int32_t kSideW = 196, kArrowW = 46, kRateLabelW = 24;
constexpr int32_t kReactionsW = 340, kInitsH = 136, kValueLabelW = 48;

// Ties a display check box's pane id, which is also its message, to the bit it sets in the flags.
struct FlagBox {
    ui::PaneIDT id;
    std::uint8_t bit;
    const char* title;
};
// Index for index, this order matches boxes_ and Frames::boxes; the static_assert in the
// constructor keeps the counts equal.
constexpr FlagBox flag_boxes[] = {
    {ChemRxns::box_rate, crf_rate, "Rate equations"},
    {ChemRxns::box_kf_kr, crf_kf_kr, "Rate constants"},
    {ChemRxns::box_init, crf_init, "Initial values"},
    {ChemRxns::box_diff, crf_diffeq, "Differential equations"},
};

// A missing side shows as empty text.
std::string side_text(const RCPtr<chemrxn::enode>& side) {
    return side ? side->text() : std::string();
}

// The standard stream's default form of a number: 6 significant digits, fixed or exponent form,
// whichever is shorter.
std::string default_format(float x) {
    std::ostringstream o;
    // The classic locale keeps the decimal point a period, whatever the user's locale.
    o.imbue(std::locale::classic());
    o << x;
    return o.str();
}

// Where the panes stand, and the height they give the dialog.
struct Frames {
    ui::Rect left_caption, right_caption, left, arrow, right, kf_label, kf, kr_label, kr;
    ui::Rect add, modify, remove;
    ui::Rect reactions_caption, reactions, inits_caption, inits, value_label, value;
    ui::Rect shown;                   // the group box of the display flags
    std::array<ui::Rect, 4> boxes{};  // its check boxes, inside it, as flag_boxes lists them
    ui::Rect cancel, ok;
    int32_t height = 0;
};

// Positions are computed top to bottom through one column c: NextRow advances it, Space moves it
// by a signed amount, and Below sets where what follows begins.
Frames lay_out() {
    Frames f;
    ui::Column c(kLeft, kTop, kWidth - kRight, kRowGap);
    // A row of captions, each close above the pane it names in the row below.
    auto captions = [&](int32_t spacing) {
        ui::Row r = c.NextRow(kCaptionH, spacing);
        // The negative space cancels most of the row gap: 2 - 12 = -10, so the pane row starts 2
        // below its captions instead of 12.
        c.Space(kCaptionGap - kRowGap);
        return r;
    };

    // The reaction being written: its two sides with the arrow between them, and under each side
    // its rate constant. The buttons that add, change and remove reactions stand in a column at
    // the right, the first beside the sides; what follows goes below them.
    ui::Row sideCaptions = captions(0);
    f.left_caption = sideCaptions.Next(kSideW, kCaptionH);
    sideCaptions.Space(kArrowW);
    f.right_caption = sideCaptions.Next(kSideW, kCaptionH);
    ui::Row sides = c.NextRow(kFieldH);
    f.left = sides.Next(kSideW, kFieldH);
    f.arrow = sides.Next(kArrowW, kCaptionH, 4);
    f.right = sides.Next(kSideW, kFieldH);
    // A whole row is reserved for the rate constants. Its top starts two rows, each as wide as the
    // side field above it.
    const int32_t ratesTop = c.NextRow(kFieldH).Top();
    ui::Row kf(f.left.left, ratesTop, f.left.right, 2),
        kr(f.right.left, ratesTop, f.right.right, 2);
    f.kf_label = kf.Next(kRateLabelW, kCaptionH, 4);
    f.kf = kf.Rest(kFieldH);
    f.kr_label = kr.Next(kRateLabelW, kCaptionH, 4);
    f.kr = kr.Rest(kFieldH);
    // The button column starts (28 - 26) / 2 = 1 above the sides' row, which centres the first
    // button on the fields.
    ui::Column buttons(kWidth - kRight - kButtonW, sides.Top() - (kButtonH - kFieldH) / 2,
                       kWidth - kRight, 6);
    f.add = buttons.Next(kButtonW, kButtonH);
    f.modify = buttons.Next(kButtonW, kButtonH);
    f.remove = buttons.Next(kButtonW, kButtonH);
    c.Below(buttons.Bottom());

    // The reactions, and beside them the initial values of their substances with the field that
    // sets the chosen one; the reaction list is as tall as the two.
    ui::Row listCaptions = captions(kColumnGap);
    f.reactions_caption = listCaptions.Next(kReactionsW, kCaptionH);
    f.inits_caption = listCaptions.Rest(kCaptionH);
    // The initial-values column starts at the same top as the reactions list, in its caption's
    // width.
    ui::Column inits(f.inits_caption.left, c.Top(), f.inits_caption.right, 8);
    f.inits = inits.Next(f.inits_caption.width(), kInitsH);
    ui::Row value = inits.NextRow(kFieldH, 2);
    f.value_label = value.Next(kValueLabelW, kCaptionH, 4);
    f.value = value.Rest(kFieldH);
    // The reactions list takes the height that the initial-values list and its value row used, so
    // both end level.
    f.reactions = c.Next(kReactionsW, inits.Used());

    // How reaction objects show in the equations window: two rows of two boxes in a group box,
    // below its title.
    const int32_t groupW = kWidth - kLeft - kRight;
    // These coordinates are inside the group box: 14 from its sides and 26 from its top, below its
    // title.
    ui::Column shown(14, 26, groupW - 14, 4);
    // Steps by two: boxes 0 and 1 share the first row, and boxes 2 and 3 the second.
    for (size_t i = 0; i < f.boxes.size(); i += 2) {
        ui::Row r = shown.NextRow(22, 22);
        f.boxes[i] = r.Next(250, 22);
        f.boxes[i + 1] = r.Next(250, 22);
    }
    // The group box is 10 taller than the bottom of its last row of boxes.
    f.shown = c.Next(groupW, shown.Bottom() + 10);

    c.Space(8);
    ui::Row closing = c.NextRow(kButtonH, 10);
    // Placed from the right: OK at the right edge, Cancel to its left.
    f.ok = closing.NextFromRight(kButtonW, kButtonH);
    f.cancel = closing.NextFromRight(kButtonW, kButtonH);
    // The dialog's height, which the constructor passes to centred.
    f.height = c.Bottom() + kBottom;
    return f;
}

const Frames& frames() {
    // Computed once, on the first call, and shared by the constructor's size and its panes.
    static const Frames f = lay_out();
    return f;
}

// True for an empty string or one made only of spaces and tabs.
bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// One side of the reaction; a parse error is an InputError at the offending text.
RCPtr<chemrxn::enode> input_side(ui::EditField& f) {
    try {
        return chemrxn::parse(f.GetDescriptor());
    } catch (const xerr_parse& e) {
        // A parse error of length 0 still marks one character.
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

// Example: reaction 3 reads "3: ", then its left side's text, " <--> " and its right side's text.
std::string ChemRxns::RItem::operator()() const {
    return std::to_string(rxn.getNum()) + ": " + side_text(rxn.getLHS()) + " <--> " +
           side_text(rxn.getRHS());
}

std::string ChemRxns::IItem::operator()() const {
    // The value is read from the generator each time the row is drawn, so a redraw after set_init
    // shows the new value.
    return "INIT " + name + " = " + default_format(gen.get_init(name));
}

int32_t ChemRxns::DoModal(ui::Commander* owner, chemrxn::generator& gen, std::uint8_t& flags,
                          int select) {
    // FinishCreate runs before the lists are filled. select is a reaction number, not a row.
    auto* d = new ChemRxns(owner, gen, flags);
    d->FinishCreate();
    d->fill_reactions(select);
    return d->DialogBox::DoModal();
}

// The height comes from the shared layout. flags_ refers to the caller's variable and is written
// only on OK.
ChemRxns::ChemRxns(ui::Commander* owner, chemrxn::generator& gen, std::uint8_t& flags)
    : DialogBox(owner, dialog_rows::centred(kWidth, frames().height, dialog_rows::desktop_part(6)),
                ui::wattr::Modal),
      gen_(gen),
      flags_(flags) {
    SetDescriptor("Reactions");
    const Frames& f = frames();
    const gfx::TextState listFont;
    new ui::StaticText(this, 0, f.left_caption, "Left side");
    new ui::StaticText(this, 0, f.right_caption, "Right side");
    // Each field's pane id is also the message it sends, so HandleMessage switches on the id.
    left_ = new ui::EditField(this, this, field_left, f.left, "", field_left);
    auto* arrow = new ui::StaticText(this, 0, f.arrow, "<-->");
    arrow->SetAlignment(ui::StaticText::Align::Center);
    right_ = new ui::EditField(this, this, field_right, f.right, "", field_right);
    new ui::StaticText(this, 0, f.kf_label, "kf:");
    kf_ = new ui::EditField(this, this, field_kf, f.kf, "", field_kf);
    new ui::StaticText(this, 0, f.kr_label, "kr:");
    kr_ = new ui::EditField(this, this, field_kr, f.kr, "", field_kr);
    add_ = new ui::PushButton(this, button_add, f.add, "Add", button_add);
    modify_ = new ui::PushButton(this, button_modify, f.modify, "Modify", button_modify);
    remove_ = new ui::PushButton(this, button_remove, f.remove, "Remove", button_remove);

    new ui::StaticText(this, 0, f.reactions_caption, "Reactions");
    rxns_ = new ItemListBox(this, list_reactions, f.reactions, listFont);
    new ui::StaticText(this, 0, f.inits_caption, "Initial values");
    inits_ = new ItemListBox(this, list_inits, f.inits, listFont);
    new ui::StaticText(this, 0, f.value_label, "Value:");
    init_ = new ui::EditField(this, this, field_init, f.value, "", field_init);

    auto* shown = new ui::GroupBox(this, 0, f.shown, "Show below each reaction in the equations");
    static_assert(std::size(flag_boxes) == std::tuple_size_v<decltype(boxes_)>);
    for (size_t i = 0; i < boxes_.size(); ++i) {
        const FlagBox& b = flag_boxes[i];
        // The boxes are children of the group box, so their frames are relative to it.
        boxes_[i] = new ui::CheckBox(shown, b.id, f.boxes[i], b.title, b.id);
    }

    new ui::PushButton(this, msg::Cancel, f.cancel, "Cancel", msg::Cancel);
    // SetDefaultButton refers to the OK button by its pane id, button_ok, while the message it
    // sends is msg::OK.
    ok_ = new ui::PushButton(this, button_ok, f.ok, "OK", msg::OK);
    SetCancelButton(msg::Cancel);
}

void ChemRxns::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    // Listening starts only after every pane exists.
    for (ui::EditField* f : {left_, right_, kf_, kr_, init_}) f->AddListener(this);
    rxns_->AddListener(this);
    inits_->AddListener(this);
    for (size_t i = 0; i < boxes_.size(); ++i) {
        // Set quietly, so the starting values do not count as a change.
        boxes_[i]->SetValueQuietly((flags_ & flag_boxes[i].bit) != 0 ? 1 : 0);
        boxes_[i]->AddListener(this);
    }
    // OK waits for a change, Modify and Remove for a selected reaction, and the value field for a
    // selected substance.
    ok_->Disable();
    remove_->Disable();
    modify_->Disable();
    init_->Disable();
    SetDefaultButton(button_add);
    SetLatentSub(left_);
}

void ChemRxns::fill_reactions(int select) {
    // unique gives the next free number, so the loop tries numbers 1 up to one less and skips
    // gaps. Example: unique 5, reactions 1, 2 and 4, and select 4 fill three rows and select the
    // row that add_item returned for reaction 4.
    const int next = gen_.unique();
    int row = -1;
    for (int n = 1; n < next; ++n) {
        if (!gen_.exists(n)) continue;
        // Items are added without redrawing, and the list is refreshed once afterwards.
        const int i = rxns_->add_item(new RItem(gen_.find(n)), false);
        if (n == select) row = i;
    }
    rxns_->Refresh();
    build_inits();
    if (row >= 0) rxns_->set_select(row);
}

// Any change to the generator or to the flags enables OK and makes it the default button.
void ChemRxns::changed() {
    ok_->Enable();
    SetDefaultButton(button_ok);
}

bool ChemRxns::HandleMessage(int32_t message, void* param) {
    // Only OK and Cancel return true, which ends the dialog; every other message keeps it open.
    switch (message) {
    case field_left:
    case field_right:
    case field_kf:
    case field_kr: {
        // Typing goes to Add when no reaction is selected and to Modify otherwise, and that button
        // becomes the default.
        const bool adding = rxns_->get_select() < 0;
        (adding ? add_ : modify_)->Enable();
        SetDefaultButton(adding ? button_add : button_modify);
        return false;
    }
    case button_add: add_reaction(); return false;
    case button_modify: modify_reaction(); return false;
    case button_remove: remove_reaction(); return false;
    case list_reactions:
        // A non-null param marks a double-click, which removes the selected reaction.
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
        // The flags are rebuilt from the boxes alone, so any bit not listed in flag_boxes becomes
        // 0.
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
    // Once anything has changed, OK stays the default; otherwise Modify is the default with a
    // selection, and Add without one.
    SetDefaultButton(ok_->IsEnabled() ? button_ok : one ? button_modify : button_add);
    // The left field takes the target with its text selected, ready to be typed over.
    SwitchTarget(left_);
    left_->SelectAll();
}

void ChemRxns::init_selected() {
    ui::EditField* f = init_;
    // Filling or clearing the value field does not count as typing an initial value.
    ui::ListeningPaused quiet(*this);
    auto* item = static_cast<IItem*>(inits_->get_sel_item());
    if (item == nullptr) {
        f->SetDescriptor("");
        // With no substance selected, the field is emptied and disabled.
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
        // Runs on each message from the value field; text that does not parse yet leaves the
        // generator unchanged.
        v = static_cast<float>(float_input(*init_));
    } catch (const std::exception&) {
        return;  // not a number yet: nothing changes
    }
    // A value that is not finite is ignored too.
    if (!std::isfinite(v)) return;
    // The generator changes at once, before OK.
    gen_.set_init(item->name, v);
    inits_->redraw_item(inits_->get_select());
    changed();
}

chemrxn::rxn ChemRxns::input_reaction(int n) {
    // The fields are read in the order left, right, kf, kr, so an error is reported at the first
    // bad field and the fields after it are not read.
    RCPtr<chemrxn::enode> lhs = input_side(*left_);
    RCPtr<chemrxn::enode> rhs = input_side(*right_);
    const float kf = input_rate(*kf_);
    const float kr = input_rate(*kr_);
    return chemrxn::rxn(n, lhs, rhs, kf, kr);
}

// Runs an edit and reports its failure: an InputError at its field, any other exception as a
// message. Only a success counts as a change and clears the list's selection.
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
        // A new reaction takes the generator's next free number.
        const chemrxn::rxn r = input_reaction(gen_.unique());
        gen_.add(r);
        rxns_->add_item(new RItem(r));
    });
    if (!added) return;
    reaction_selected();  // the fields are emptied even when nothing was selected
    // New substances may appear, so the initial values are rebuilt.
    build_inits();
}

void ChemRxns::modify_reaction() {
    const int row = rxns_->get_select();
    auto* item = static_cast<RItem*>(rxns_->get_sel_item());
    if (item == nullptr) return;
    const bool modified = edit_reactions([&] {
        const chemrxn::rxn r = input_reaction(item->rxn.getNum());
        // The reaction is replaced under its own number. Both sides and rates are parsed before
        // the old reaction is removed, so a bad field leaves the generator as it was.
        gen_.remove(r.getNum());
        gen_.add(r);
        item->rxn = r;
    });
    if (!modified) return;
    // The row was read before edit_reactions cleared the selection, which get_select can no longer
    // give.
    rxns_->redraw_item(row);
    build_inits();
}

void ChemRxns::remove_reaction() {
    const int row = rxns_->get_select();
    auto* item = static_cast<RItem*>(rxns_->get_sel_item());
    if (item == nullptr) return;
    try {
        // The generator is changed first; if it throws, the list keeps the reaction.
        gen_.remove(item->rxn.getNum());
    } catch (const std::exception& e) {
        error_msg(e.what());
        return;
    }
    changed();
    // The row was read before anything changed the selection.
    rxns_->remove_item(row);
    build_inits();
}

void ChemRxns::build_inits() {
    // The whole list is rebuilt from the generator's substances and drawn once, at the end.
    inits_->remove_all(false);
    for (const std::string& name : gen_.list_subs()) inits_->add_item(new IItem(gen_, name), false);
    inits_->Refresh();
    // Updates the value field to the list's selection after the rebuild: with no substance
    // selected, it is emptied and disabled.
    init_selected();
}

}  // namespace tolvane
