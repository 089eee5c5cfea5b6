/*
 * Wraps toolkit widgets as controls. Each holds an integer value clamped to its range and a value
 * message that is broadcast to listeners. Its ValueChanged hook pushes value_ into the widget with
 * signals blocked, so the update does not come back as a user action. Signals from user input run
 * under Application::Guard and mostly go through UserSetValue, which records the current modifiers
 * before SetValue stores, redraws and broadcasts. RadioGroup makes buttons exclusive by listening
 * to their messages, and LittleArrows draws and hit-tests itself. EditField is both a pane and a
 * commander: it takes the target when its widget gains focus, and an application-wide filter pulls
 * the focus back to it.
 */
#include "platform/ui/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window.h"

namespace tolvane::ui {

namespace {

// Runs a reaction to a toolkit signal with exceptions reported.
template <class F>
auto guarded(F f) {
    // f is copied into the returned lambda and runs with no arguments, whatever the signal sends.
    return [f](auto&&...) { Application::Guard(f); };
}

// A radio button that a click turns on but never off.
class OnlyOnRadio : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    // Replaces the toggle step, so clicking a checked button leaves it checked instead of clearing
    // it.
    void nextCheckState() override { setChecked(true); }
};

// While an edit field is the target, the keys it takes reach it through the toolkit's keyboard
// focus: every key goes to the target first, and a field leaves typing to its widget, which the
// toolkit gives the key to only while the widget has the focus. A click elsewhere in the field's
// window moves the focus without changing the target: to the control clicked, or to the window's
// content when the click lands on a pane drawn by us (a list whose row chooses what the field
// edits). Typing would then go there and be lost. So once the focus has moved, or a mouse button
// has been released, a field that is still the target in the front window takes the focus back
// from whatever else in that window has it. Not while a mouse button is down (a push button that
// lost the focus then would not take the click), nor while a menu or a pop-up list is open (it
// has the keyboard until it closes); a window of the toolkit's own (a file dialog) is left alone.
void give_focus_back_to_target_field() {
    // Only an edit field that is the target counts; any other target leaves the focus where it is.
    auto* f = dynamic_cast<EditField*>(Commander::GetTarget());
    if (f == nullptr || !f->IsActive() || QGuiApplication::mouseButtons() != Qt::NoButton ||
        QApplication::activePopupWidget() != nullptr)
        return;
    QWidget* field = f->GetWidget();
    QWidget* now = QApplication::focusWidget();
    // Nothing is done when no widget has focus, when the field already has it, or when the focus
    // is in another window such as a toolkit dialog.
    if (now == nullptr || now == field || now->window() != field->window()) return;
    // A hidden or disabled field cannot take the focus, so it is not asked to.
    if (field->isVisible() && field->isEnabled()) field->setFocus(Qt::OtherFocusReason);
}

// Sees the events after which the focus is checked, and checks it once they have been handled.
class FieldFocusKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Only these two event types trigger a check; all others pass untouched.
        const bool moved = e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonRelease;
        // posted_ coalesces a burst of events, such as a release followed by focus changes, into
        // one queued check.
        if (moved && !posted_) {
            posted_ = true;
            // Queued, so the check runs after the current event has been delivered and the focus
            // has settled.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    posted_ = false;
                    give_focus_back_to_target_field();
                },
                Qt::QueuedConnection);
        }
        // The filter only watches: returning false lets every event reach its receiver.
        return false;
    }

private:
    bool posted_ = false;
};

// Installs the keeper in the application, once: it goes with the application.
void keep_focus_on_target_fields() {
    // The QPointer turns null when the application deletes the keeper, its child, so a later
    // application gets a new one.
    static QPointer<FieldFocusKeeper> keeper;
    QCoreApplication* app = QCoreApplication::instance();
    // Later fields find the keeper already installed and do nothing.
    if (app == nullptr || keeper != nullptr) return;
    keeper = new FieldFocusKeeper(app);
    app->installEventFilter(keeper);
}

class FieldWidget : public QLineEdit {
public:
    explicit FieldWidget(EditField* f) : f_(f) {}
    // Clears the back-pointer so that focus changes after the field is gone reach no EditField.
    void detach() { f_ = nullptr; }

protected:
    void focusInEvent(QFocusEvent* e) override {
        // The base handler runs first, so the line edit takes the focus before the target changes.
        QLineEdit::focusInEvent(e);
        if (f_ != nullptr) {
            // The pointer is copied into a local, which the guarded lambda captures by reference.
            EditField* f = f_;
            Application::Guard([&] { f->FocusFromToolkit(); });
        }
    }

private:
    EditField* f_;
};

}  // namespace

// ---- Control

Control::Control(View* super, PaneIDT id, const Rect& frame, QWidget* native, MessageT valueMessage,
                 int32_t value, int32_t min, int32_t max)
    : Pane(super, id, frame, native),
      valueMessage_(valueMessage),
      value_(value),
      min_(min),
      max_(max) {}

// For controls drawn by the program itself, with no native widget.
Control::Control(View* super, PaneIDT id, const Rect& frame, MessageT valueMessage, int32_t value,
                 int32_t min, int32_t max)
    : Pane(super, id, frame), valueMessage_(valueMessage), value_(value), min_(min), max_(max) {}

void Control::SetValue(int32_t v) {
    // The upper bound is never below min_. With min 0 and max 10, 15 becomes 10; with min 5 and
    // max 2, every value becomes 5.
    v = std::clamp(v, min_, std::max(min_, max_));
    // An unchanged value neither redraws nor broadcasts.
    if (v == value_) return;
    value_ = v;
    // The widget is updated before listeners hear of the change, so what they read matches what is
    // shown.
    ValueChanged();
    Refresh();
    BroadcastValueMessage();
}

void Control::SetValueQuietly(int32_t v) {
    // Same clamping and widget update as SetValue, without the broadcast.
    v = std::clamp(v, min_, std::max(min_, max_));
    if (v == value_) return;
    value_ = v;
    ValueChanged();
    Refresh();
}

void Control::SetMinValue(int32_t v) {
    min_ = v;
    // Goes through SetValue, so raising the value to the new minimum broadcasts.
    if (value_ < min_) SetValue(min_);
}

void Control::SetMaxValue(int32_t v) {
    max_ = v;
    // Compares against max(min_, max_), the same bound SetValue clamps to.
    if (value_ > std::max(min_, max_)) SetValue(std::max(min_, max_));
}

void Control::SimulateHotSpotClick(int16_t) { BroadcastValueMessage(); }

void Control::BroadcastValueMessage() {
    // The parameter points at value_ itself and is valid only while the control lives.
    if (valueMessage_ != msg::Nothing) BroadcastMessage(valueMessage_, &value_);
}

void Control::UserSetValue(int32_t v) {
    // Records the modifiers of the input that caused the change before SetValue broadcasts, so
    // listeners can read them.
    clickModifiers_ = GetCurrentModifiers();
    SetValue(v);
}

// ---- PushButton

PushButton::PushButton(View* super, PaneIDT id, const Rect& frame, std::string_view title,
                       MessageT message)
    : Control(super, id, frame, new QPushButton(ToQString(title)), message, 0, 0, 1) {
    SetDescriptor(title);
    auto* b = static_cast<QPushButton*>(GetWidget());
    // Keeps the button from becoming the default merely by taking the focus; only SetDefault makes
    // it one.
    b->setAutoDefault(false);
    // A push button's value stays 0; a click only records the modifiers and broadcasts.
    QObject::connect(b, &QPushButton::clicked, b, guarded([this] {
                         clickModifiers_ = GetCurrentModifiers();
                         BroadcastValueMessage();
                     }));
}

void PushButton::SetDescriptor(std::string_view title) {
    Pane::SetDescriptor(title);
    static_cast<QPushButton*>(GetWidget())->setText(ToQString(title));
}

void PushButton::SetDefault(bool on) { static_cast<QPushButton*>(GetWidget())->setDefault(on); }

void PushButton::SimulateHotSpotClick(int16_t) {
    if (!IsEnabled()) return;
    // A simulated click carries no modifiers.
    clickModifiers_ = 0;
    BroadcastValueMessage();
}

void PushButton::BroadcastValueMessage() {
    if (valueMessage_ != msg::Nothing) BroadcastMessage(valueMessage_, &value_);
}

// ---- BevelButton

BevelButton::BevelButton(View* super, PaneIDT id, const Rect& frame, std::string_view title,
                         MessageT message, Behavior behavior)
    : Control(super, id, frame, new QToolButton, message, 0, 0, 1), behavior_(behavior) {
    auto* b = static_cast<QToolButton*>(GetWidget());
    // Only a toggle button keeps a checked state; any other behaviour broadcasts on each click.
    b->setCheckable(behavior == Behavior::Toggle);
    SetDescriptor(title);
    QObject::connect(b, &QToolButton::clicked, b, guarded([this, b] {
                         clickModifiers_ = GetCurrentModifiers();
                         // The widget has already flipped its check state, so the value follows
                         // it; SetValue broadcasts only when the value really changes.
                         if (behavior_ == Behavior::Toggle)
                             SetValue(b->isChecked() ? 1 : 0);
                         else
                             BroadcastValueMessage();
                     }));
}

void BevelButton::SetDescriptor(std::string_view title) {
    Pane::SetDescriptor(title);
    static_cast<QToolButton*>(GetWidget())->setText(ToQString(title));
}

void BevelButton::ValueChanged() {
    auto* b = static_cast<QToolButton*>(GetWidget());
    // Blocking signals keeps this update from being reported back as a user action.
    QSignalBlocker block(b);
    b->setChecked(value_ != 0);
}

void BevelButton::SimulateHotSpotClick(int16_t) {
    if (!IsEnabled()) return;
    clickModifiers_ = 0;
    // Toggles as a real click would: 0 becomes 1, anything else becomes 0.
    if (behavior_ == Behavior::Toggle)
        SetValue(value_ ? 0 : 1);
    else
        BroadcastValueMessage();
}

// ---- CheckBox

CheckBox::CheckBox(View* super, PaneIDT id, const Rect& frame, std::string_view title,
                   MessageT message, int32_t value)
    : Control(super, id, frame, new QCheckBox, message, value ? 1 : 0, 0, 1) {
    auto* b = static_cast<QCheckBox*>(GetWidget());
    SetDescriptor(title);
    // Brings the widget's check mark in line with the initial value, which is already reduced to 0
    // or 1.
    ValueChanged();
    // The check state after the click becomes the value; UserSetValue adds the modifiers.
    QObject::connect(b, &QCheckBox::clicked, b,
                     guarded([this, b] { UserSetValue(b->isChecked() ? 1 : 0); }));
}

void CheckBox::SetDescriptor(std::string_view title) {
    Pane::SetDescriptor(title);
    static_cast<QCheckBox*>(GetWidget())->setText(ToQString(title));
}

void CheckBox::ValueChanged() {
    auto* b = static_cast<QCheckBox*>(GetWidget());
    QSignalBlocker block(b);
    b->setChecked(value_ != 0);
}

void CheckBox::SimulateHotSpotClick(int16_t) {
    if (IsEnabled()) SetValue(value_ ? 0 : 1);
}

// ---- RadioButton and RadioGroup

RadioButton::RadioButton(View* super, PaneIDT id, const Rect& frame, std::string_view title,
                         MessageT message, int32_t value)
    : Control(super, id, frame, new OnlyOnRadio, message, value ? 1 : 0, 0, 1) {
    auto* b = static_cast<QRadioButton*>(GetWidget());
    // Exclusivity is RadioGroup's job rather than the toolkit's, so the buttons need not share a
    // parent.
    b->setAutoExclusive(false);
    SetDescriptor(title);
    ValueChanged();
    // A click always asks for 1, so clicking the button that is already on changes nothing and
    // broadcasts nothing.
    QObject::connect(b, &QRadioButton::clicked, b, guarded([this] { UserSetValue(1); }));
}

void RadioButton::SetDescriptor(std::string_view title) {
    Pane::SetDescriptor(title);
    static_cast<QRadioButton*>(GetWidget())->setText(ToQString(title));
}

void RadioButton::ValueChanged() {
    auto* b = static_cast<QRadioButton*>(GetWidget());
    QSignalBlocker block(b);
    b->setChecked(value_ != 0);
}

void RadioButton::SimulateHotSpotClick(int16_t) {
    // Turning on is the only simulated action, matching OnlyOnRadio.
    if (IsEnabled()) SetValue(1);
}

void RadioGroup::Add(RadioButton* b) {
    buttons_.push_back(b);
    // The group hears each button's value changes through the button's value message.
    b->AddListener(this);
}

RadioButton* RadioGroup::GetCurrent() const {
    // A button no longer listened to is skipped, even before the next prune removes it.
    for (RadioButton* b : buttons_)
        if (IsListeningTo(b) && b->GetValue() != 0) return b;
    return nullptr;
}

void RadioGroup::ListenToMessage(MessageT message, void* param) {
    // Buttons that went away have unregistered themselves.
    buttons_.erase(std::remove_if(buttons_.begin(), buttons_.end(),
                                  [&](RadioButton* b) { return !IsListeningTo(b); }),
                   buttons_.end());
    // A button turning off needs no response; this also ends the re-entry caused by the loop
    // below.
    if (param == nullptr || *static_cast<int32_t*>(param) == 0) return;
    for (RadioButton* b : buttons_)
        if (b->GetValueMessage() != message && b->GetValue() != 0) b->SetValue(0);
}

// ---- PopupMenu

PopupMenu::PopupMenu(View* super, PaneIDT id, const Rect& frame, MessageT message)
    : Control(super, id, frame, new QComboBox, message, 0, 0, 0) {
    auto* c = static_cast<QComboBox*>(GetWidget());
    // Items count from 1, so the toolkit's index 0 is item 1 and value 0 means no item.
    QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c,
                     [this](int index) { Application::Guard([&] { UserSetValue(index + 1); }); });
}

void PopupMenu::AppendItem(std::string_view text, bool enabled) {
    auto* c = static_cast<QComboBox*>(GetWidget());
    QSignalBlocker block(c);
    // A "-" becomes a separator, which still counts as an item and takes a number.
    if (text == "-")
        c->insertSeparator(c->count());
    else
        c->addItem(ToQString(text));
    // The range follows the item count; min_ stays 0, so 0 remains a valid value meaning nothing
    // is chosen.
    max_ = c->count();
    SetItemEnabled(max_, enabled);
    // With value 0, any current index the combo box gave itself while adding is cleared again.
    if (value_ == 0) c->setCurrentIndex(-1);
}

void PopupMenu::RemoveAllItems() {
    auto* c = static_cast<QComboBox*>(GetWidget());
    QSignalBlocker block(c);
    c->clear();
    max_ = 0;
    // Set directly, so clearing neither calls ValueChanged nor broadcasts.
    value_ = 0;
}

int32_t PopupMenu::CountItems() const { return static_cast<QComboBox*>(GetWidget())->count(); }

std::string PopupMenu::GetItemText(int32_t item) const {
    auto* c = static_cast<QComboBox*>(GetWidget());
    // Out-of-range numbers, 0 included, give empty text.
    if (item < 1 || item > c->count()) return {};
    return FromQString(c->itemText(item - 1));
}

void PopupMenu::SetItemEnabled(int32_t item, bool enabled) {
    auto* c = static_cast<QComboBox*>(GetWidget());
    // Item enabling works only with a standard item model; with any other model these calls do
    // nothing or report false.
    auto* model = dynamic_cast<QStandardItemModel*>(c->model());
    if (model == nullptr || item < 1 || item > c->count()) return;
    if (QStandardItem* it = model->item(item - 1)) it->setEnabled(enabled);
}

bool PopupMenu::IsItemEnabled(int32_t item) const {
    auto* c = static_cast<QComboBox*>(GetWidget());
    auto* model = dynamic_cast<QStandardItemModel*>(c->model());
    if (model == nullptr || item < 1 || item > c->count()) return false;
    QStandardItem* it = model->item(item - 1);
    return it != nullptr && it->isEnabled();
}

// With no item chosen (value 0), the descriptor is empty.
std::string PopupMenu::GetDescriptor() const { return GetItemText(value_); }

void PopupMenu::ValueChanged() {
    auto* c = static_cast<QComboBox*>(GetWidget());
    QSignalBlocker block(c);
    // Value 0 maps to index -1, which shows no selection.
    c->setCurrentIndex(value_ - 1);
}

// ---- StaticText, GroupBox

StaticText::StaticText(View* super, PaneIDT id, const Rect& frame, std::string_view text)
    : Pane(super, id, frame, new QLabel) {
    auto* l = static_cast<QLabel*>(GetWidget());
    // Wrapped, top-left text; SetAlignment changes only the horizontal part.
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetDescriptor(text);
}

void StaticText::SetDescriptor(std::string_view text) {
    Pane::SetDescriptor(text);
    // Carriage returns are the program's line breaks.
    QString s = ToQString(text);
    // GetDescriptor still returns the text as given, carriage returns included.
    s.replace(QChar('\r'), QChar('\n'));
    static_cast<QLabel*>(GetWidget())->setText(s);
}

std::string StaticText::GetDescriptor() const { return Pane::GetDescriptor(); }

void StaticText::SetAlignment(Align a) {
    const Qt::Alignment h = a == Align::Center  ? Qt::AlignHCenter
                            : a == Align::Right ? Qt::AlignRight
                                                : Qt::AlignLeft;
    static_cast<QLabel*>(GetWidget())->setAlignment(h | Qt::AlignTop);
}

GroupBox::GroupBox(View* super, PaneIDT id, const Rect& frame, std::string_view title)
    : View(super, id, frame, new QGroupBox(ToQString(title))) {
    // Only the stored descriptor is set here; the group box was already built with its title.
    Pane::SetDescriptor(title);
}

// ---- Slider

Slider::Slider(View* super, PaneIDT id, const Rect& frame, MessageT message, int32_t value,
               int32_t min, int32_t max)
    : Control(super, id, frame,
              new QSlider(frame.width() >= frame.height() ? Qt::Horizontal : Qt::Vertical), message,
              value, min, max) {
    auto* s = static_cast<QSlider*>(GetWidget());
    // The widget gets the same range and value that the Control constructor stored, so both start
    // in step.
    s->setRange(min, max);
    s->setValue(value);
    // Drags, clicks and keys that move the widget all arrive here as user changes. ValueChanged
    // blocks signals, so a programmatic SetValue does not loop back.
    QObject::connect(s, &QSlider::valueChanged, s,
                     [this](int v) { Application::Guard([&] { UserSetValue(v); }); });
}

void Slider::SetMinValue(int32_t v) {
    auto* s = static_cast<QSlider*>(GetWidget());
    {
        // Otherwise the widget would clamp its own value and report it as a move; with signals
        // blocked, Control::SetMinValue makes and broadcasts the change instead.
        QSignalBlocker block(s);
        s->setMinimum(v);
    }
    Control::SetMinValue(v);
}

void Slider::SetMaxValue(int32_t v) {
    auto* s = static_cast<QSlider*>(GetWidget());
    {
        QSignalBlocker block(s);
        s->setMaximum(v);
    }
    Control::SetMaxValue(v);
}

namespace {

// Tells a slider when the mouse button is released over it, and keeps the wheel from moving it.
class SliderReleaseFilter : public QObject {
public:
    SliderReleaseFilter(Slider* s, QObject* parent) : QObject(parent), s_(s) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Swallowing wheel events keeps the wheel from changing the value.
        if (e->type() == QEvent::Wheel) return true;
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            // Only the left button ends a drag; other releases pass without a message.
            if (m->button() == Qt::LeftButton) {
                const uint16_t mods = ModifiersFromQt(m->modifiers());
                Slider* s = s_;
                Application::Guard([&] { s->SimulateRelease(mods); });
            }
        }
        // The release still reaches the slider, so it ends its own drag.
        return false;
    }

private:
    Slider* s_;
};

}  // namespace

void Slider::SetReleaseMessage(MessageT m) {
    // The filter is installed only on the first change from no release message to one; later calls
    // just change the message, so it is never installed twice.
    if (releaseMessage_ == msg::Nothing && m != msg::Nothing) {
        auto* s = static_cast<QSlider*>(GetWidget());
        // The slider then takes no keyboard focus.
        s->setFocusPolicy(Qt::NoFocus);
        // The filter is a child of the slider and is deleted with it.
        s->installEventFilter(new SliderReleaseFilter(this, s));
    }
    releaseMessage_ = m;
}

void Slider::SimulateRelease(uint16_t modifiers) {
    // Listeners get a pointer to the release's modifier bits, not to the value.
    if (releaseMessage_ != msg::Nothing && IsEnabled())
        BroadcastMessage(releaseMessage_, &modifiers);
}

void Slider::ValueChanged() {
    auto* s = static_cast<QSlider*>(GetWidget());
    QSignalBlocker block(s);
    s->setValue(value_);
}

// ---- LittleArrows

LittleArrows::LittleArrows(View* super, PaneIDT id, const Rect& frame, MessageT message,
                           int32_t min, int32_t max)
    : Control(super, id, frame, message, 0, min, max) {
    // No native widget: DrawSelf paints the arrows and ClickSelf receives the clicks.
    drawsSelf_ = true;
    SetBackColor(gfx::RGBColor{0xEEEE, 0xEEEE, 0xEEEE});
}

void LittleArrows::SimulateHotSpotClick(int16_t part) {
    if (!IsEnabled()) return;
    // SetValue clamps, so stepping past either end leaves the value as it is and broadcasts
    // nothing.
    if (part == kUpPart) SetValue(value_ + 1);
    if (part == kDownPart) SetValue(value_ - 1);
}

void LittleArrows::ClickSelf(const MouseDown& m) {
    clickModifiers_ = m.modifiers;
    // The upper half is the up arrow: with a frame 20 high, v 0 to 9 steps up and 10 to 19 steps
    // down.
    SimulateHotSpotClick(m.where.v < GetFrame().height() / 2 ? kUpPart : kDownPart);
}

void LittleArrows::DrawSelf(gfx::Port& port) {
    Rect r = GetLocalFrame();
    port.RGBForeColor(IsEnabled() ? gfx::kBlack : gfx::RGBColor{0x8888, 0x8888, 0x8888});
    port.FrameRect(r);
    int32_t mid = r.height() / 2;
    port.MoveTo(r.left, mid);
    port.LineTo(r.right - 1, mid);
    // Two triangles, drawn row by row.
    int32_t cx = r.width() / 2;
    // At most four rows, fewer when the half is short: a half of 5 pixels allows 3 rows.
    for (int32_t i = 0; i < 4 && i < mid - 2; ++i) {
        // Up arrow: row i is 2i+1 pixels wide and rows widen downward, so the apex points up; with
        // height 20 the rows sit at y 4 to 7.
        port.MoveTo(cx - i, mid / 2 - 1 + i);
        port.LineTo(cx + i, mid / 2 - 1 + i);
        // Down arrow: rows widen upward, so the apex points down; with height 20 they sit at y 16
        // to 13.
        port.MoveTo(cx - i, mid + (r.height() - mid) / 2 + 1 - i);
        port.LineTo(cx + i, mid + (r.height() - mid) / 2 + 1 - i);
    }
}

// ---- ProgressBar

ProgressBar::ProgressBar(View* super, PaneIDT id, const Rect& frame, int32_t value, int32_t min,
                         int32_t max)
    : Control(super, id, frame, new QProgressBar, msg::Nothing, value, min, max) {
    auto* p = static_cast<QProgressBar*>(GetWidget());
    // No percentage text is shown; only the bar shows progress.
    p->setTextVisible(false);
    p->setRange(min, max);
    p->setValue(value);
}

void ProgressBar::SetIndeterminate(bool on) {
    auto* p = static_cast<QProgressBar*>(GetWidget());
    // A range of 0 to 0 makes the toolkit show a busy indicator; turning it off restores min_ and
    // max_.
    if (on)
        p->setRange(0, 0);
    else
        p->setRange(min_, max_);
}

void ProgressBar::SetMinValue(int32_t v) {
    // The widget's range changes first, so the clamped value that Control then sets fits inside
    // it.
    static_cast<QProgressBar*>(GetWidget())->setMinimum(v);
    Control::SetMinValue(v);
}

void ProgressBar::SetMaxValue(int32_t v) {
    static_cast<QProgressBar*>(GetWidget())->setMaximum(v);
    Control::SetMaxValue(v);
}

// No signals are blocked here; nothing is connected to the progress bar's signals.
void ProgressBar::ValueChanged() { static_cast<QProgressBar*>(GetWidget())->setValue(value_); }

// ---- ScrollBar

ScrollBar::ScrollBar(View* super, PaneIDT id, const Rect& frame, MessageT message, int32_t value,
                     int32_t min, int32_t max, bool vertical)
    : Control(super, id, frame, new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal), message,
              value, min, max) {
    auto* s = static_cast<QScrollBar*>(GetWidget());
    s->setRange(min, max);
    s->setValue(value);
    QObject::connect(s, &QScrollBar::actionTriggered, s, [this](int action) {
        Application::Guard([&] {
            int16_t part = 0;
            // Only single steps and page steps become parts; drags and other actions give 0 and
            // are handled through sliderMoved.
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: part = kUpArrow; break;
            case QAbstractSlider::SliderSingleStepAdd: part = kDownArrow; break;
            case QAbstractSlider::SliderPageStepSub: part = kPageUp; break;
            case QAbstractSlider::SliderPageStepAdd: part = kPageDown; break;
            default: break;
            }
            if (part != 0) {
                // The program decides how far a part moves: undo the toolkit's own step.
                auto* bar = static_cast<QScrollBar*>(GetWidget());
                // actionTriggered arrives before the toolkit applies the step, so putting the
                // slider back at value_ cancels it; listeners then move the bar through SetValue.
                bar->setSliderPosition(value_);
                // Listeners receive the bar and the part, not a new value.
                ScrollAction a{this, part};
                BroadcastMessage(msg::ScrollAction, &a);
            }
        });
    });
    QObject::connect(s, &QScrollBar::sliderMoved, s, [this](int v) {
        Application::Guard([&] {
            // The dragged position becomes the value first; ThumbDragged then lets listeners
            // scroll to it.
            UserSetValue(v);
            BroadcastMessage(msg::ThumbDragged, this);
        });
    });
}

void ScrollBar::SetMinValue(int32_t v) {
    auto* s = static_cast<QScrollBar*>(GetWidget());
    {
        // Same order as Slider: the widget's range changes with signals blocked, then Control
        // clamps and broadcasts.
        QSignalBlocker block(s);
        s->setMinimum(v);
    }
    Control::SetMinValue(v);
}

void ScrollBar::SetMaxValue(int32_t v) {
    auto* s = static_cast<QScrollBar*>(GetWidget());
    {
        QSignalBlocker block(s);
        s->setMaximum(v);
    }
    Control::SetMaxValue(v);
}

void ScrollBar::SetPageSize(int32_t page) {
    // Sets the page step, which also sizes the thumb; how far a page moves is still decided by the
    // msg::ScrollAction listeners.
    static_cast<QScrollBar*>(GetWidget())->setPageStep(page);
}

void ScrollBar::ValueChanged() {
    auto* s = static_cast<QScrollBar*>(GetWidget());
    QSignalBlocker block(s);
    s->setValue(value_);
}

void ScrollBar::SimulateHotSpotClick(int16_t part) {
    if (!IsEnabled()) return;
    // The thumb part broadcasts ThumbDragged with the bar, as a real drag does, without changing
    // the value.
    if (part == kThumb) {
        BroadcastMessage(msg::ThumbDragged, this);
        return;
    }
    ScrollAction a{this, part};
    BroadcastMessage(msg::ScrollAction, &a);
}

// ---- TabsControl

TabsControl::TabsControl(View* super, PaneIDT id, const Rect& frame, MessageT message)
    : Control(super, id, frame, new QTabBar, message, 0, 0, 0) {
    auto* t = static_cast<QTabBar*>(GetWidget());
    // Tabs keep their natural widths instead of stretching across the bar.
    t->setExpanding(false);
    t->setDrawBase(true);
    QObject::connect(t, &QTabBar::tabBarClicked, t, [this](int index) {
        Application::Guard([&] {
            // Tabs count from 1; a click off every tab gives -1, and clicks on disabled tabs are
            // ignored.
            if (index >= 0 && IsTabEnabled(index + 1)) UserSetValue(index + 1);
        });
    });
    // The bar shows what value_ says; the toolkit's own switching is undone.
    QObject::connect(t, &QTabBar::currentChanged, t, [this](int) { ValueChanged(); });
}

void TabsControl::AppendTab(std::string_view title, bool enabled) {
    auto* t = static_cast<QTabBar*>(GetWidget());
    QSignalBlocker block(t);
    int i = t->addTab(ToQString(title));
    t->setTabEnabled(i, enabled);
    max_ = t->count();
    // Value 0 stays allowed until a tab is chosen, and the maximum follows the tab count.
    min_ = 0;
    // Re-applies value_ to the bar after the tab is added.
    ValueChanged();
}

int32_t TabsControl::CountTabs() const { return static_cast<QTabBar*>(GetWidget())->count(); }

std::string TabsControl::GetTabTitle(int32_t tab) const {
    auto* t = static_cast<QTabBar*>(GetWidget());
    if (tab < 1 || tab > t->count()) return {};
    return FromQString(t->tabText(tab - 1));
}

bool TabsControl::IsTabEnabled(int32_t tab) const {
    auto* t = static_cast<QTabBar*>(GetWidget());
    return tab >= 1 && tab <= t->count() && t->isTabEnabled(tab - 1);
}

Rect TabsControl::GetContentRect() const {
    auto* t = static_cast<QTabBar*>(GetWidget());
    // The bar's height, at least 24 pixels, is cut from the top; the rest of the frame, at full
    // width, is the content area in local coordinates.
    int32_t h = std::max(t->sizeHint().height(), 24);
    Rect f = GetFrame();
    return Rect{h, 0, f.height(), f.width()};
}

void TabsControl::ValueChanged() {
    auto* t = static_cast<QTabBar*>(GetWidget());
    QSignalBlocker block(t);
    // A value outside 1 to count, 0 included, leaves the bar's current tab as it is.
    if (value_ >= 1 && value_ <= t->count()) t->setCurrentIndex(value_ - 1);
}

void TabsControl::SimulateHotSpotClick(int16_t part) {
    // The part is a tab number; a disabled or missing tab is not chosen.
    if (IsEnabled() && IsTabEnabled(part)) SetValue(part);
}

// ---- EditField

EditField::EditField(View* super, Commander* superCommander, PaneIDT id, const Rect& frame,
                     std::string_view text, MessageT message, int32_t maxChars)
    : Pane(super, id, frame, new FieldWidget(this)), Commander(superCommander), message_(message) {
    auto* e = static_cast<QLineEdit*>(GetWidget());
    // maxChars becomes the line edit's character limit.
    e->setMaxLength(maxChars);
    e->setText(ToQString(text));
    // Every text change, whether typed or set by the program, is broadcast through
    // TextChangedByToolkit.
    QObject::connect(e, &QLineEdit::textChanged, e, [this](const QString&) {
        Application::Guard([&] { TextChangedByToolkit(); });
    });
    // Each field calls this, but only the first installs the focus keeper.
    keep_focus_on_target_fields();
}

std::string EditField::GetDescriptor() const {
    return FromQString(static_cast<QLineEdit*>(GetWidget())->text());
}

void EditField::SetDescriptor(std::string_view text) {
    auto* e = static_cast<QLineEdit*>(GetWidget());
    QString s = ToQString(text);
    // An unchanged text is not set again, so it broadcasts nothing.
    if (s == e->text()) return;
    e->setText(s);  // broadcasts through textChanged
}

void EditField::TextChangedByToolkit() {
    // The parameter is the field itself; listeners read the text through it.
    if (message_ != msg::Nothing) BroadcastMessage(message_, this);
}

void EditField::FocusFromToolkit() {
    // The toolkit focuses the field also when it activates the field's window; a window that is not
    // in front (its activation was overtaken by the program's choice of another) takes no target.
    if (!IsActive()) return;
    // Taking the target moves the chain to this field, so key presses and edit commands reach it
    // first.
    if (!IsTarget()) SwitchTarget(this);
}

void EditField::SelectAll() { static_cast<QLineEdit*>(GetWidget())->selectAll(); }

void EditField::SetSelection(int32_t start, int32_t length) {
    auto* e = static_cast<QLineEdit*>(GetWidget());
    int32_t n = static_cast<int32_t>(e->text().size());
    start = std::clamp(start, 0, n);
    // Computed in 64 bits so that start plus a huge length cannot overflow. With text "hello",
    // start 3 and length 10 select 3 to 5; a negative length gives an empty selection.
    int64_t end = std::clamp<int64_t>(int64_t(start) + std::max(0, length), 0, n);
    e->setSelection(start, static_cast<int>(end - start));
    // For an empty selection, the cursor is placed at start instead.
    if (end == start) e->setCursorPosition(start);
}

int32_t EditField::GetSelectionStart() const {
    auto* e = static_cast<QLineEdit*>(GetWidget());
    // Without a selection, the cursor position is the start and the length below is 0.
    return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

int32_t EditField::GetSelectionLength() const {
    auto* e = static_cast<QLineEdit*>(GetWidget());
    return e->hasSelectedText() ? static_cast<int32_t>(e->selectedText().size()) : 0;
}

void EditField::SetReadOnly(bool on) { static_cast<QLineEdit*>(GetWidget())->setReadOnly(on); }

void EditField::BeTarget() {
    QWidget* w = GetWidget();
    // Giving the widget the focus sends typing straight to it; a widget that already has the focus
    // is left alone.
    if (!w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
}

void EditField::EnableSelf() {}
void EditField::DisableSelf() {
    // A disabled field gives the target to its super-commander; if that switch is refused, the
    // field stays the target.
    if (IsTarget()) SwitchTarget(GetSuperCommander());
}

bool EditField::HandleKeyPress(const KeyPress& key) {
    const uint16_t cmdKeys = mod::Command | mod::Control;
    // Shortcuts with Command or Control, plus Return, Enter, Escape and Tab, go up the chain;
    // everything else counts as typing for the widget.
    bool passUp = (key.modifiers & cmdKeys) != 0 || key.keyCode == key::Return ||
                  key.keyCode == key::Enter || key.keyCode == key::Escape ||
                  key.keyCode == key::Tab;
    if (passUp) return Commander::HandleKeyPress(key);
    // Typing, arrows, deletion: the field's own widget takes them.
    key.native = true;
    // Reported as handled so the key stops climbing the chain; native tells the caller to hand it
    // to the widget.
    return true;
}

bool EditField::ObeyCommand(CommandT command, void* param) {
    auto* e = static_cast<QLineEdit*>(GetWidget());
    switch (command) {
    // Edit commands act on the line edit directly; all others go up the chain.
    case cmd::Undo: e->undo(); return true;
    case cmd::Cut: e->cut(); return true;
    case cmd::Copy: e->copy(); return true;
    case cmd::Paste: e->paste(); return true;
    case cmd::Clear: e->del(); return true;
    case cmd::SelectAll: e->selectAll(); return true;
    default: return Commander::ObeyCommand(command, param);
    }
}

void EditField::FindCommandStatus(CommandT command, CommandStatus& status) {
    auto* e = static_cast<QLineEdit*>(GetWidget());
    switch (command) {
    case cmd::Undo: status.enabled = e->isUndoAvailable(); return;
    case cmd::Cut:
    // Cut and Clear need a selection in a writable field; Copy needs only a selection, Paste only
    // a writable field, and Select All some text.
    case cmd::Clear: status.enabled = e->hasSelectedText() && !e->isReadOnly(); return;
    case cmd::Copy: status.enabled = e->hasSelectedText(); return;
    case cmd::Paste: status.enabled = !e->isReadOnly(); return;
    case cmd::SelectAll: status.enabled = !e->text().isEmpty(); return;
    // Any other command's status comes from the super-commander.
    default: Commander::FindCommandStatus(command, status);
    }
}

}  // namespace tolvane::ui
