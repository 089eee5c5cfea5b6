// Controls: panes with a value that broadcast their value message (parameter: a pointer to the
// new int32_t value) when the value changes, by the user or by SetValue. Most are the toolkit's own
// widgets; little arrows are drawn by us.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/pane.h"

namespace tolvane::ui {

class Control : public Pane, public Broadcaster {
public:
    MessageT GetValueMessage() const { return valueMessage_; }
    void SetValueMessage(MessageT m) { valueMessage_ = m; }
    int32_t GetValue() const override { return value_; }
    // Sets the value (clamped to the range); broadcasts when it changed.
    void SetValue(int32_t v) override;
    // Sets the value without broadcasting.
    void SetValueQuietly(int32_t v);
    int32_t GetMinValue() const { return min_; }
    int32_t GetMaxValue() const { return max_; }
    virtual void SetMinValue(int32_t v);
    virtual void SetMaxValue(int32_t v);
    // Acts as if the user clicked the control (part codes as the control defines them).
    virtual void SimulateHotSpotClick(int16_t part);
    // The modifiers of the click that last changed the control.
    uint16_t GetClickModifiers() const { return clickModifiers_; }

protected:
    Control(View* super, PaneIDT id, const Rect& frame, QWidget* native, MessageT valueMessage,
            int32_t value, int32_t min, int32_t max);
    Control(View* super, PaneIDT id, const Rect& frame, MessageT valueMessage, int32_t value,
            int32_t min, int32_t max);
    virtual void BroadcastValueMessage();
    // Shows a new value in the native widget.
    virtual void ValueChanged() {}
    // The user changed the native widget's value.
    void UserSetValue(int32_t v);

    MessageT valueMessage_;
    int32_t value_;
    int32_t min_, max_;
    uint16_t clickModifiers_ = 0;
};

class PushButton : public Control {
public:
    PushButton(View* super, PaneIDT id, const Rect& frame, std::string_view title,
               MessageT message);
    void SetDescriptor(std::string_view title) override;
    void SetDefault(bool on);
    // A click broadcasts the value message with a null parameter... (as push buttons do: the value
    // itself does not change).
    void SimulateHotSpotClick(int16_t part) override;

protected:
    void BroadcastValueMessage() override;
};

// A bevel button: a push button or a toggle (value 0 or 1) with a text title.
class BevelButton : public Control {
public:
    enum class Behavior { Push, Toggle };
    BevelButton(View* super, PaneIDT id, const Rect& frame, std::string_view title,
                MessageT message, Behavior behavior);
    void SetDescriptor(std::string_view title) override;
    void SimulateHotSpotClick(int16_t part) override;

protected:
    void ValueChanged() override;
    Behavior behavior_;
};

class CheckBox : public Control {
public:
    CheckBox(View* super, PaneIDT id, const Rect& frame, std::string_view title, MessageT message,
             int32_t value = 0);
    void SetDescriptor(std::string_view title) override;
    void SimulateHotSpotClick(int16_t part) override;

protected:
    void ValueChanged() override;
};

// A radio button turns on when clicked and never off by a click; a RadioGroup turns the others off.
class RadioButton : public Control {
public:
    RadioButton(View* super, PaneIDT id, const Rect& frame, std::string_view title,
                MessageT message, int32_t value = 0);
    void SetDescriptor(std::string_view title) override;
    void SimulateHotSpotClick(int16_t part) override;

protected:
    void ValueChanged() override;
};

class RadioGroup : public Listener {
public:
    void Add(RadioButton* b);
    // The button that is on, null when none.
    RadioButton* GetCurrent() const;
    void ListenToMessage(MessageT message, void* param) override;

private:
    std::vector<RadioButton*> buttons_;
};

// A pop-up menu; its value is the chosen item (1..count), 0 for none. An item "-" is a separator
// line (it counts as an item and cannot be chosen).
class PopupMenu : public Control {
public:
    PopupMenu(View* super, PaneIDT id, const Rect& frame, MessageT message);
    void AppendItem(std::string_view text, bool enabled = true);
    void RemoveAllItems();
    int32_t CountItems() const;
    std::string GetItemText(int32_t item) const;
    void SetItemEnabled(int32_t item, bool enabled);
    bool IsItemEnabled(int32_t item) const;
    std::string GetDescriptor() const override;  // the chosen item's text

protected:
    void ValueChanged() override;
};

class StaticText : public Pane {
public:
    StaticText(View* super, PaneIDT id, const Rect& frame, std::string_view text);
    void SetDescriptor(std::string_view text) override;
    std::string GetDescriptor() const override;
    // Lines start at the left edge (the default), are centred or end at the right edge.
    enum class Align { Left, Center, Right };
    void SetAlignment(Align a);
};

// A box with a title around other panes.
class GroupBox : public View {
public:
    GroupBox(View* super, PaneIDT id, const Rect& frame, std::string_view title);
};

class Slider : public Control {
public:
    Slider(View* super, PaneIDT id, const Rect& frame, MessageT message, int32_t value, int32_t min,
           int32_t max);
    void SetMinValue(int32_t v) override;
    void SetMaxValue(int32_t v) override;
    // Broadcast m when the user lets go of the slider after a click or a drag on it (parameter: the
    // release's modifiers, uint16_t*). Such a slider is moved with the mouse only: it takes no
    // keyboard focus and the wheel leaves it alone.
    void SetReleaseMessage(MessageT m);
    // The release as the user's would send it (tests).
    void SimulateRelease(uint16_t modifiers);

protected:
    void ValueChanged() override;

private:
    MessageT releaseMessage_ = msg::Nothing;
};

// Two arrows, up and down; a click changes the value by one (part 1 up, part 2 down) and
// broadcasts.
class LittleArrows : public Control {
public:
    static constexpr int16_t kUpPart = 1;
    static constexpr int16_t kDownPart = 2;
    LittleArrows(View* super, PaneIDT id, const Rect& frame, MessageT message,
                 int32_t min = -1000000, int32_t max = 1000000);
    void SimulateHotSpotClick(int16_t part) override;
    void DrawSelf(gfx::Port& port) override;
    void ClickSelf(const MouseDown& m) override;
};

class ProgressBar : public Control {
public:
    ProgressBar(View* super, PaneIDT id, const Rect& frame, int32_t value, int32_t min,
                int32_t max);
    void SetIndeterminate(bool on);
    void SetMinValue(int32_t v) override;
    void SetMaxValue(int32_t v) override;

protected:
    void ValueChanged() override;
};

// Scroll bars broadcast msg::ScrollAction (parameter: ScrollAction*) for arrow and page clicks and
// then their value message when the value changed; part codes are those below.
class ScrollBar;
struct ScrollAction {
    ScrollBar* bar;
    int16_t part;
};
class ScrollBar : public Control {
public:
    static constexpr int16_t kUpArrow = 20;
    static constexpr int16_t kDownArrow = 21;
    static constexpr int16_t kPageUp = 22;
    static constexpr int16_t kPageDown = 23;
    static constexpr int16_t kThumb = 129;
    ScrollBar(View* super, PaneIDT id, const Rect& frame, MessageT message, int32_t value,
              int32_t min, int32_t max, bool vertical);
    void SetMinValue(int32_t v) override;
    void SetMaxValue(int32_t v) override;
    void SetPageSize(int32_t page);
    // Sends the action of a part (as a click on it would).
    void SimulateHotSpotClick(int16_t part) override;

protected:
    void ValueChanged() override;
};

// Tabs; the value is the chosen tab (1..count).
class TabsControl : public Control {
public:
    TabsControl(View* super, PaneIDT id, const Rect& frame, MessageT message);
    void AppendTab(std::string_view title, bool enabled);
    int32_t CountTabs() const;
    std::string GetTabTitle(int32_t tab) const;
    bool IsTabEnabled(int32_t tab) const;
    // The area below the tabs where panels go (local coordinates).
    Rect GetContentRect() const;
    void SimulateHotSpotClick(int16_t part) override;  // part = tab number

protected:
    void ValueChanged() override;
};

// A one-line text field. It is a commander: it takes typing while it is the target, and the edit
// commands. It broadcasts its value message (parameter: itself) whenever its text changes.
class EditField : public Pane, public Commander, public Broadcaster {
public:
    EditField(View* super, Commander* superCommander, PaneIDT id, const Rect& frame,
              std::string_view text, MessageT message, int32_t maxChars = 255);
    std::string GetDescriptor() const override;
    void SetDescriptor(std::string_view text) override;
    MessageT GetValueMessage() const { return message_; }
    void SelectAll();
    // Selects [start, start + length), clipped to the text.
    void SetSelection(int32_t start, int32_t length);
    int32_t GetSelectionStart() const;
    int32_t GetSelectionLength() const;
    void SetReadOnly(bool on);

    bool HandleKeyPress(const KeyPress& key) override;
    bool ObeyCommand(CommandT command, void* param) override;
    void FindCommandStatus(CommandT command, CommandStatus& status) override;

    // Internal: the toolkit's signals.
    void TextChangedByToolkit();
    void FocusFromToolkit();

protected:
    void BeTarget() override;
    void EnableSelf() override;
    void DisableSelf() override;

private:
    MessageT message_;
    bool quiet_ = false;
};

}  // namespace tolvane::ui
