/*
 * Implements the sliders of a model document: a modal dialog that picks which visible parameters
 * get sliders and sets each slider's kind, range and step, and a window holding one panel per
 * slider. The dialog edits copies of the document's slider list and writes them back only on OK.
 * Each panel keeps a working copy of its slider settings, shows the value live while dragging, and
 * on release hands a value request to the bar. The bar applies that request at idle time once the
 * document is not busy: it sets the parameter, optionally runs, and marks the document modified. A
 * double-click on a panel or on the bar is deferred the same way before it opens the dialog. Both
 * window layouts are registered on first use.
 */
#include "app/windows/sliders.h"

#include <algorithm>

#include "app/dialogs/commands.h"
#include "app/documents/document.h"
#include "results/plot/drawing.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "results/numfmt.h"
#include "engine/xerr.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

// Kept at namespace scope because ContentName hands out its address.
const std::string content_name = "Sliders";
// set_fields switches the third label between these two texts as the edited slider turns linear or
// logarithmic.
const char* const increment_label = "Increment:";
const char* const multiplier_label = "Multiplier:";

// The panel's layout: the name caption grows with the name, the rest keeps to the right edge.
constexpr int kPanelW = 470, kPanelH = 36;
// The name caption's width is only its starting width; SliderPanel::ResizeFrameBy grows it, and
// every other pane keeps its width.
constexpr int kNameW = 110, kValueW = 86;
constexpr int kBarMinW = 320, kBarMinH = 48;

// A line of text drawn by us, in the caption font, vertically centred.
class Caption : public ui::Pane {
public:
    Caption(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame) : ui::Pane(super, id, frame) {
        drawsSelf_ = true;
    }
    void DrawSelf(gfx::Port& port) override {
        port.EraseRect(GetLocalFrame());
        port.SetTextState(application_text());
        const gfx::FontInfo f = port.GetFontInfo();
        // Disabling a panel greys both its name and its value caption.
        port.RGBForeColor(IsEnabled() ? gfx::kBlack : gfx::RGBColor{0x8888, 0x8888, 0x8888});
        // The baseline sits so that ascent and descent are split evenly about the middle: for a
        // height of 20, ascent 12 and descent 3 it is (20+12-3)/2 = 14, so the text spans rows 2
        // to 17.
        port.MoveTo(0, (GetFrame().height() + f.ascent - f.descent) / 2);
        port.DrawString(GetDescriptor());
    }
    // The caption's colour depends on its enabled state, so either change must redraw it.
    void EnableSelf() override { Refresh(); }
    void DisableSelf() override { Refresh(); }
};

// A number as the sliders show it: 6 significant digits, no leading blank.
std::string value_text(double v) {
    std::string s;
    // The string starts empty, so the result is the number alone.
    catdec(v, 6, s);
    return s;
}

void register_layouts() {
    // Both layouts are registered together, so a check on the dialog's layout covers the bar's as
    // well.
    if (ui::HasWindowLayout(kDefineSlidersLayout)) return;
    ui::RegisterWindowLayout(kDefineSlidersLayout, [](ui::Commander* super) -> ui::WindowPane* {
        constexpr int W = 520, listW = 190, listH = 200;
        ui::Column c(20, 34, W - 20, 14);
        // The two lists and their buttons go at this top; add_list_pair lays them out from it.
        const int32_t listsTop = c.Next(W - 40, listH).top;
        // The slider's settings in a box: the kinds of slider on the left, its range and step on
        // the right.
        ui::Column kinds(16, 28, W - 40, 6);
        const ui::Rect linear = kinds.Next(120, 22), log = kinds.Next(130, 22);
        ui::Column fields(180, 24, W - 40, 6);
        ui::Rect labels[3], values[3];
        for (int i = 0; i < 3; ++i) {
            ui::Row row = fields.NextRow(26, 2);
            labels[i] = row.Next(90, 20, 4);
            values[i] = row.Next(180, 26);
        }
        const ui::Rect group = c.Next(W - 40, fields.Bottom() + 18);
        const ui::Rect ok = c.NextRow(28).NextFromRight(96, 28);

        const int H = c.Bottom() + 14;
        const gfx::Rect d = ui::DesktopBounds();
        // The dialog is centred horizontally on the desktop, 80 pixels below its top.
        auto* w = new DefineSliders(
            super, gfx::Rect::FromSize(d.left + (d.width() - W) / 2, d.top + 80, W, H));
        w->SetDescriptor("Define Sliders");
        add_list_pair(w,
                      {DefineSliders::parm_list, DefineSliders::add_button,
                       DefineSliders::remove_button, DefineSliders::slider_list},
                      "Parameters:", "Sliders:", W, listsTop, listW, listH);
        auto* g = new ui::GroupBox(w, DefineSliders::settings_group, group, "Slider");
        new ui::RadioButton(g, DefineSliders::linear_button, linear, "Linear",
                            DefineSliders::linear_button);
        new ui::RadioButton(g, DefineSliders::log_button, log, "Logarithmic",
                            DefineSliders::log_button);
        const char* names[] = {"Minimum:", "Maximum:", increment_label};
        // Only the third label gets an id, so set_fields can find it and change its text. The
        // other two labels stay at id 0.
        const ui::PaneIDT labelIDs[] = {0, 0, DefineSliders::inc_label};
        const ui::PaneIDT fieldIDs[] = {DefineSliders::min_field, DefineSliders::max_field,
                                        DefineSliders::inc_field};
        for (int i = 0; i < 3; ++i) {
            new ui::StaticText(g, labelIDs[i], labels[i], names[i]);
            new ui::EditField(g, w, fieldIDs[i], values[i], "", ui::msg::Nothing, 64);
        }
        add_ok_cancel(*w, ok);
        return w;
    });
    ui::RegisterWindowLayout(kSlidersWindowLayout, [](ui::Commander* super) -> ui::WindowPane* {
        // A bar is made only when the commander is a TolvaneDoc; any other commander gets null.
        auto* doc = dynamic_cast<TolvaneDoc*>(super);
        return doc != nullptr ? new SliderBar(*doc) : nullptr;
    });
}

}  // namespace

// ---- DefineSliders

DefineSliders::DefineSliders(ui::Commander* owner, const gfx::Rect& bounds)
    : DialogBox(owner, bounds, ui::wattr::Modal) {}

// Returns true only when the dialog ends with OK. A select of 0 or more preselects that slider
// row, and the list's selection message then makes it the slider being edited.
bool DefineSliders::Run(TolvaneDoc& doc, int select) {
    register_layouts();
    auto* d = dynamic_cast<DefineSliders*>(DialogBox::Create(kDefineSlidersLayout, &doc));
    if (d == nullptr) return false;
    if (select >= 0) d->select(select);
    return d->DoModal() == msg::OK;
}

void DefineSliders::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    doc_ = &TolvaneDoc::GetDoc(this);
    plist_ = RequirePane<ItemListBox>(parm_list);
    slist_ = RequirePane<ItemListBox>(slider_list);
    add_ = RequirePane<ui::PushButton>(add_button);
    remove_ = RequirePane<ui::PushButton>(remove_button);
    settings_ = RequirePane<ui::GroupBox>(settings_group);
    linear_ = RequirePane<ui::RadioButton>(linear_button);
    log_ = RequirePane<ui::RadioButton>(log_button);
    min_ = RequirePane<ui::EditField>(min_field);
    max_ = RequirePane<ui::EditField>(max_field);
    inc_ = RequirePane<ui::EditField>(inc_field);
    inc_label_ = RequirePane<ui::StaticText>(inc_label);
    // Each parameter row keeps its name and symbol index, so later lookups never hold a ParmInfo
    // pointer.
    for (int k = 0; k < doc_->count_vis_parm(); ++k)
        if (const ParmInfo* p = doc_->get_vis_parm(k))
            plist_->add_item(new PItem(p->name(true), p->idx), false);
    for (const SliderInfo& s : doc_->get_sliders()) {
        // An existing slider is matched to its parameter row by symbol. Row stays -1 when that
        // parameter is no longer visible, and the name becomes "?" when it is not found at all.
        int row = -1;
        for (int i = 0; i < plist_->count_items() && row < 0; ++i)
            if (static_cast<PItem*>(plist_->get_item(i))->sym == s.get_parm()) row = i;
        const ParmInfo* p = doc_->find_parm(s.get_parm());
        slist_->add_item(new SItem(p != nullptr ? p->name(true) : "?", s, row), false);
        // The parameter row of a slider is disabled, so add_selected refuses it.
        if (row >= 0) plist_->enable_item(row, false);
    }
    plist_->Refresh();
    slist_->Refresh();
    plist_->AddListener(this);
    slist_->AddListener(this);
    for (ui::Control* c : std::initializer_list<ui::Control*>{add_, remove_, linear_, log_})
        c->AddListener(this);
    // Add stays disabled until the parameter list reports an enabled row selected.
    add_->Disable();
    // No slider is being edited at first, so set_fields empties the settings and disables them.
    edit_ = -1;
    set_fields();
}

DefineSliders::SItem* DefineSliders::item(int index) const {
    // Callers treat a null result as no slider being edited.
    return dynamic_cast<SItem*>(slist_->get_item(index));
}

double DefineSliders::current_value(int sym) const {
    const ParmInfo* p = doc_->find_parm(sym);
    // A parameter that can no longer be found counts as 0.
    return p != nullptr ? p->value() : 0;
}

void DefineSliders::select(int index) { slist_->set_select(index); }

void DefineSliders::set_fields() {
    // Pausing keeps the radio buttons' SetValue calls from coming back through HandleMessage.
    ui::ListeningPaused pause(*this);
    const SItem* s = item(edit_);
    if (s == nullptr) {
        settings_->Disable();
        linear_->SetValue(0);
        log_->SetValue(0);
        for (ui::EditField* f : {min_, max_, inc_}) f->SetDescriptor("");
        remove_->Disable();
        return;
    }
    settings_->Enable();
    const bool is_log = s->info.get_log();
    linear_->SetValue(is_log ? 0 : 1);
    log_->SetValue(is_log ? 1 : 0);
    inc_label_->SetDescriptor(is_log ? multiplier_label : increment_label);
    float_output(*min_, s->info.get_min(), 6);
    float_output(*max_, s->info.get_max(), 6);
    float_output(*inc_, s->info.get_inc(), 6);
    remove_->Enable();
    // Focus goes to Minimum with its text selected, ready to be typed over.
    min_->SelectAll();
    ui::Commander::SwitchTarget(min_);
}

bool DefineSliders::validate() {
    // Returns true when no slider is being edited. Otherwise the fields are applied to a copy of
    // the slider's settings, and that copy replaces the settings only if every step succeeds.
    SItem* s = item(edit_);
    if (s == nullptr) return true;
    try {
        SliderInfo info = s->info;
        // The kind is set first, with the parameter's current value, before the range and step are
        // read and checked.
        info.set_log(log_->GetValue() != 0, current_value(info.get_parm()));
        const double lo = read_number(*min_), hi = read_number(*max_);
        const double step = read_number(*inc_);
        try {
            info.set_range(lo, hi);
        } catch (const std::runtime_error& e) {
            // Range errors are reported against the Minimum field and step errors against the
            // Increment field, so the report points at a field the user can correct.
            throw InputError(min_, e.what());
        }
        try {
            info.set_inc(step);
        } catch (const std::runtime_error& e) {
            throw InputError(inc_, e.what());
        }
        s->info = info;
    } catch (const InputError& e) {
        // The user may have clicked another slider. The row being edited is selected again, and
        // selecting_ stops the echoed list message from validating again or changing edit_.
        selecting_ = true;
        slist_->set_select(edit_);
        selecting_ = false;
        e.report();
        return false;
    }
    return true;
}

void DefineSliders::add_selected() {
    // Pending edits must be valid before a new slider is added, else nothing happens.
    if (!validate()) return;
    const int row = plist_->get_select();
    auto* p = dynamic_cast<PItem*>(plist_->get_sel_item());
    if (p == nullptr || !p->enabled) return;
    // The new slider is built from the parameter's symbol and current value; add_item returns its
    // row in the slider list.
    const int index =
        slist_->add_item(new SItem(p->name_, SliderInfo(p->sym, current_value(p->sym)), row));
    plist_->enable_item(row, false);
    add_->Disable();
    // Selecting the new row sends the list's message, which makes it the slider being edited.
    slist_->set_select(index);
}

void DefineSliders::remove_edited() {
    const SItem* s = item(edit_);
    if (s == nullptr) return;
    const int row = s->row, index = edit_;
    // edit_ is cleared before the removal, so any selection message it sends finds nothing to
    // validate. It is cleared again after, so the dialog ends with no slider being edited.
    edit_ = -1;
    slist_->remove_item(index);
    edit_ = -1;
    if (row >= 0) {
        // The parameter gets its row back in the list, and selecting that row lets its message
        // enable Add.
        plist_->enable_item(row, true);
        plist_->set_select(row);
    }
    set_fields();
}

bool DefineSliders::HandleMessage(int32_t message, void* param) {
    // The radio buttons send their new value (an int32); the lists send the modifiers of a
    // double-click (a uint16) or nothing.
    auto on = [param] { return param != nullptr && *static_cast<const int32_t*>(param) != 0; };
    switch (message) {
    case parm_list:
        // A non-null param means a double-click, which adds the parameter at once. A plain
        // selection only enables Add for a row that is enabled.
        if (param != nullptr) {
            add_selected();
        } else {
            ItemListBox::Item* it = plist_->get_sel_item();
            if (it != nullptr && it->enabled)
                add_->Enable();
            else
                add_->Disable();
        }
        // Returning false keeps the dialog open; only OK and Cancel return true.
        return false;
    case add_button: add_selected(); return false;
    case slider_list:
        // Set while validate selects the edited row again.
        if (selecting_) return false;
        // A double-click on a slider removes it. A plain selection switches to the new row only
        // when the current edits are valid; otherwise validate has already selected the old row
        // again.
        if (param != nullptr) {
            remove_edited();
        } else if (validate()) {
            edit_ = slist_->get_select();
            set_fields();
        }
        return false;
    case remove_button: remove_edited(); return false;
    case linear_button:
        // The two buttons are kept exclusive here, since each only reports its own value.
        if (on()) log_->SetValue(0);
        return false;
    case log_button:
        if (on()) linear_->SetValue(0);
        if (SItem* s = item(edit_)) {
            // A switch of kind is applied to the slider's settings at once, and the fields are
            // shown again in the new kind, with the matching label.
            s->info.set_log(on(), current_value(s->info.get_parm()));
            set_fields();
        }
        return false;
    case msg::OK: {
        // Invalid edits keep the dialog open. Otherwise every slider goes to the document in list
        // order, and true closes the dialog.
        if (!validate()) return false;
        std::vector<SliderInfo> list;
        for (int i = 0; i < slist_->count_items(); ++i) list.push_back(item(i)->info);
        doc_->set_sliders(list, true);
        return true;
    }
    case msg::Cancel: return true;
    default: return false;
    }
}

// ---- SliderPanel

SliderPanel::SliderPanel(SliderBar& bar, TolvaneDoc& doc, const gfx::Rect& frame)
    : ui::View(&bar, 0, frame), bar_(bar), doc_(doc) {
    drawsSelf_ = true;
    // One row across the panel, its panes centred on its middle line.
    const int mid = (kPanelH - 1) / 2;
    // The third argument of each Next is minus half the pane's height, so each pane's centre lies
    // on mid, which is 17 for the 36-pixel panel.
    ui::Row row(10, mid, kPanelW - 6, 0);
    name_ = new Caption(this, name_pane, row.Next(kNameW, 20, -10));
    value_ = new Caption(this, value_pane, row.Next(kValueW, 20, -10));
    row.Space(6);
    // The range 0..1 holds only until init sets the maximum from the slider's max_pos.
    slider_ = new ui::Slider(this, slider_pane, row.Next(180, 24, -12), slider_pane, 0, 0, 1);
    row.Space(6);
    arrows_ = new ui::LittleArrows(this, arrows_pane, row.Next(13, 22, -11), arrows_pane);
    row.Space(10);
    zoom_ = new ui::CheckBox(this, zoom_box, row.Rest(22, -11), "x10", zoom_box);
    // A separate release message lets a drag update only the caption, while the release applies
    // the value.
    slider_->SetReleaseMessage(kReleased);
    slider_->AddListener(this);
    arrows_->AddListener(this);
    zoom_->AddListener(this);
}

// The parameter is looked up by symbol on each call, so it is null once a compile drops it.
const ParmInfo* SliderPanel::parameter() const { return doc_.find_parm(work_.get_parm()); }

std::string SliderPanel::name_text() const { return name_->GetDescriptor(); }
std::string SliderPanel::value_text() const { return value_->GetDescriptor(); }

// The panel works on a copy of the document's slider, so zooming never touches the document's
// list. An index out of range is stored and leaves the panes unchanged.
void SliderPanel::init(int index) {
    ui::ListeningPaused pause(*this);
    index_ = index;
    const std::vector<SliderInfo>& all = doc_.get_sliders();
    if (index < 0 || index >= static_cast<int>(all.size())) return;
    work_ = all[static_cast<size_t>(index)];
    zoom_->SetValue(0);
    slider_->SetMinValue(0);
    slider_->SetMaxValue(work_.max_pos());
    const ParmInfo* p = parameter();
    name_->SetDescriptor((p != nullptr ? p->name(true) : std::string("?")) + " = ");
    update();
    enable();
}

void SliderPanel::update() {
    const ParmInfo* p = parameter();
    if (p == nullptr) return;
    ui::ListeningPaused pause(*this);
    // Set quietly so no slider_pane message arrives and moved_ stays as it was.
    slider_->SetValueQuietly(work_.get_pos(p->value()));
    value_->SetDescriptor(tolvane::value_text(p->value()));
}

void SliderPanel::enable() {
    const ParmInfo* p = parameter();
    // A panel is enabled only when its parameter exists and is visible.
    if (p != nullptr && doc_.is_vis_parm(*p))
        Enable();
    else
        Disable();
}

int SliderPanel::pref_width() const {
    // The name's text width plus the panel's fixed part. For example, a 150-pixel name on the
    // 470-pixel panel with its 110-pixel caption gives 150 + 470 - 110 = 510.
    return gfx::TextWidth(application_text(), name_->GetDescriptor()) + GetFrame().width() -
           name_->GetFrame().width();
}

void SliderPanel::ResizeFrameBy(int32_t dw, int32_t dh) {
    ui::View::ResizeFrameBy(dw, dh);
    // The name caption absorbs the width change; the other panes shift so they keep to the right
    // edge.
    name_->ResizeFrameBy(dw, 0);
    for (ui::Pane* p : {value_, static_cast<ui::Pane*>(slider_), static_cast<ui::Pane*>(arrows_),
                        static_cast<ui::Pane*>(zoom_)})
        p->MoveBy(dw, 0);
    Refresh();
}

void SliderPanel::released(bool with_option) {
    const ParmInfo* p = parameter();
    if (p == nullptr) return;
    const double x = work_.pos_to_value(slider_->GetValue());
    // A release that lands on the current value requests nothing.
    if (x == p->value()) return;
    // A run is asked for unless Option was held. The bar applies the request later, in SpendTime.
    bar_.request(p->idx, x, !with_option);
}

void SliderPanel::ListenToMessage(ui::MessageT message, void* param) {
    switch (message) {
    case slider_pane:
        // During a drag only the value caption changes, and it is drawn at once. moved_ tells the
        // release that something changed.
        value_->SetDescriptor(tolvane::value_text(work_.pos_to_value(slider_->GetValue())));
        value_->UpdatePort();
        moved_ = true;
        return;
    case kReleased: {
        const uint16_t mods = param != nullptr ? *static_cast<const uint16_t*>(param) : 0;
        // A release without any movement applies nothing.
        if (!moved_) return;
        moved_ = false;
        released((mods & ui::mod::Option) != 0);
        return;
    }
    case arrows_pane: {
        // One position up or down per click; the click is over when the message arrives.
        const int32_t step = arrows_->GetValue();
        {
            ui::ListeningPaused pause(*this);
            // The arrows are reset quietly, so the next click again reads as a step of one.
            arrows_->SetValueQuietly(0);
        }
        // moved_ is cleared first, so only the slider_pane message sent by this SetValue can set
        // it.
        moved_ = false;
        slider_->SetValue(slider_->GetValue() + step);
        if (!moved_) return;
        moved_ = false;
        released((arrows_->GetClickModifiers() & ui::mod::Option) != 0);
        return;
    }
    case zoom_box: {
        const ParmInfo* p = parameter();
        const std::vector<SliderInfo>& all = doc_.get_sliders();
        if (zoom_->GetValue() != 0) {
            // Checking the box narrows the working range about the current value. Unchecking it
            // restores the document's settings for this slider.
            if (p != nullptr) work_.zoom_10x(p->value());
        } else if (index_ >= 0 && index_ < static_cast<int>(all.size())) {
            work_ = all[static_cast<size_t>(index_)];
        }
        ui::ListeningPaused pause(*this);
        // The slider's range and position are reset quietly, so zooming changes no value.
        slider_->SetMaxValue(work_.max_pos());
        if (p != nullptr) slider_->SetValueQuietly(work_.get_pos(p->value()));
        return;
    }
    default: return;
    }
}

void SliderPanel::ClickSelf(const ui::MouseDown& m) {
    // A double-click asks the bar to open the dialog with this slider selected.
    if (m.clickCount == 2) bar_.request_define(index_);
}

void SliderPanel::DrawSelf(gfx::Port& port) {
    const gfx::Rect r = GetLocalFrame();
    port.EraseRect(r);
    port.RGBForeColor(gfx::RGBColor{0xDDDD, 0xDDDD, 0xDDDD});
    port.MoveTo(r.left, r.bottom - 1);
    port.LineTo(r.right - 1, r.bottom - 1);
}

// ---- SliderBar

SliderBar::SliderBar(TolvaneDoc& doc)
    : SliderBarBase(&doc,
                    gfx::Rect::FromSize(ui::DesktopBounds().left + 40,
                                        ui::DesktopBounds().top + 480, kBarMinW, kBarMinH),
                    ui::wattr::Regular | ui::wattr::CloseBox | ui::wattr::NoTarget),
      doc_(doc) {
    SetMinSize(kBarMinW, kBarMinH);
    drawsSelf_ = true;
}

// Idling begun by request or request_define is stopped when the bar goes away.
SliderBar::~SliderBar() { StopIdling(); }

const std::string* SliderBar::ContentName() const { return &content_name; }

void SliderBar::FinishCreateSelf() {
    UpdateTitle();
    build();
    const gfx::Rect c = GetContentBounds();
    // The content is sized from size_, which build has just computed.
    SetContentBounds(gfx::Rect::FromSize(c.left, c.top, size_.h, size_.v));
}

void SliderBar::build() {
    // The bar is at least its minimum size. Its width is the largest panel's preferred width, and
    // panels are stacked from the top. For example, names of 90 and 150 pixels give widths 450 and
    // 510, so both 470-pixel panels grow by 40 and the content becomes 510 by 72.
    size_ = GetMinSize();
    const int n = static_cast<int>(doc_.get_sliders().size());
    int width = size_.h;
    for (int i = 0; i < n; ++i) {
        auto* p = new SliderPanel(*this, doc_, gfx::Rect::FromSize(0, 0, kPanelW, kPanelH));
        p->FinishCreate();
        p->init(i);
        panels_.push_back(p);
        width = std::max(width, p->pref_width());
    }
    int top = 0;
    for (SliderPanel* p : panels_) {
        p->PlaceInSuperAt(0, top);
        p->ResizeFrameBy(width - p->GetFrame().width(), 0);
        top += p->GetFrame().height();
    }
    size_.h = width;
    size_.v = std::max(size_.v, top);
}

void SliderBar::rebuild() {
    // Panels are deleted and built again, since the number of sliders may have changed. The window
    // is resized at its current position.
    for (SliderPanel* p : panels_) DeleteSubPane(p);
    panels_.clear();
    build();
    ui::Rect at;
    GetBounds(at);
    place(at);
    Refresh();
}

void SliderBar::place(const ui::Rect& r) {
    ui::Rect at = r;
    // An empty rect keeps the window's current position.
    if (at.empty()) GetBounds(at);
    const gfx::Rect s = GetStructureBounds(), c = GetContentBounds();
    // The frame's thickness is the structure's size minus the content's. It is added to size_ so
    // the content comes out exactly size_.
    const int fw = s.width() - c.width(), fh = s.height() - c.height();
    Window::SetBounds(ui::Rect::FromSize(at.left, at.top, size_.h + fw, size_.v + fh));
}

void SliderBar::FrameKnown(const ui::Rect* asked) {
    // The panels set the content's size: at the corner asked for, the structure takes the real frame.
    if (asked == nullptr) return;
    const gfx::Rect d = ui::DesktopBounds();
    // The corner asked for is made relative to the desktop's origin. place uses only its left and
    // top and sizes the window from the panels.
    place(asked->offset(-d.left, -d.top));
}

void SliderBar::update_parms(const std::set<int>& changed) {
    for (SliderPanel* p : panels_)
        if (changed.count(p->parm()) != 0) {
            p->update();
            p->UpdatePort();
        }
}

void SliderBar::enable() {
    for (SliderPanel* p : panels_) p->enable();
}

void SliderBar::request(int parm, double value, bool run) {
    // A newer request replaces one still waiting.
    pending_ = Request{parm, value, run};
    StartIdling();
}

void SliderBar::request_define(int index) {
    // An index of -1 opens the dialog with no slider preselected.
    define_ = index;
    StartIdling();
}

void SliderBar::SpendTime() {
    // A run or batch on the stack lets events through: the request waits for it to end.
    if (doc_.is_busy()) return;
    StopIdling();
    // A define request wins and drops any value request still waiting, since the dialog may change
    // the sliders.
    if (std::optional<int> d = define_) {
        define_.reset();
        pending_.reset();
        int index = *d;
        doc_.ObeyCommand(cmd::DefineSliders, index >= 0 ? &index : nullptr);
        return;
    }
    if (!pending_) return;
    const Request r = *pending_;
    pending_.reset();
    const ParmInfo* p = doc_.find_parm(r.parm);
    // A parameter dropped since the request leaves nothing to apply.
    if (p == nullptr) return;
    doc_.set_parm(*p, r.value, false);
    if (r.run) doc_.ObeyCommand(cmd::Run, nullptr);
    doc_.SetModified(true);
}

void SliderBar::ClickSelf(const ui::MouseDown& m) {
    if (m.clickCount == 2) request_define(-1);
}

void SliderBar::DrawSelf(gfx::Port& port) {
    const gfx::Rect r = GetLocalFrame();
    port.EraseRect(r);
    // The hint is drawn only when there are no sliders.
    if (!panels_.empty()) return;
    port.SetTextState(application_text());
    port.RGBForeColor(gfx::RGBColor{0x8888, 0x8888, 0x8888});
    const std::string hint = "Double-click to define sliders.";
    port.MoveTo((r.width() - port.StringWidth(hint)) / 2, r.height() / 2 + 4);
    port.DrawString(hint);
}

bool SliderBar::ObeyCommand(ui::CommandT c, void* param) {
    // The Sliders command hides the bar while it is shown, hence the "Hide Sliders" name below.
    if (c == cmd::Sliders) {
        AttemptClose();
        return true;
    }
    return Window::ObeyCommand(c, param);
}

void SliderBar::FindCommandStatus(ui::CommandT c, ui::CommandStatus& status) {
    if (c == cmd::Sliders) {
        status.enabled = true;
        status.name = "Hide Sliders";
        return;
    }
    Window::FindCommandStatus(c, status);
}

void SliderBar::AttemptClose() {
    // The bar closes only when the document allows removing it.
    if (doc_.AllowSubRemoval(this)) DoClose();
}

void register_slider_layouts() { register_layouts(); }

}  // namespace tolvane
