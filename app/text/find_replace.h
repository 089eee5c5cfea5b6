// The find and find-and-replace dialogs of a text pane: modeless dialogs owned by the pane, on the
// search settings that every pane shares. Pane ids (and the messages they send): 1 find field,
// 2 Find, 3 replace field, 4 Replace, 5 entire word, 6 wrap around, 7 Replace and Find,
// 8 Replace All, 9 Close. The find dialog has no replace field and none of its buttons.
#pragma once

#include <string>

#include "app/dialogs/dialog_box.h"
#include "platform/ui/controls.h"

namespace tolvane {

class TextEditor;

// Texts of the dialogs.
namespace find_text {
inline const std::string find_title = "Find";
inline const std::string replace_title = "Find and Replace";
// The count's decimal text followed by this, after Replace All.
inline const std::string replacements_made = " replacement(s) made.";
}  // namespace find_text

class FindReplace : public DialogBox {
public:
    enum : ui::PaneIDT {
        kFindField = 1,
        kFindButton = 2,
        kReplaceField = 3,
        kReplaceButton = 4,
        kEntireWord = 5,
        kWrapAround = 6,
        kReplaceAndFind = 7,
        kReplaceAll = 8,
        kClose = 9,
    };

    // Registers the layouts (find, replace, the window's find-and-replace and the count message).
    static void RegisterLayouts();
    // Makes and shows the dialog of a layout for the pane; null when the layout makes none.
    static FindReplace* Open(int16_t layout, TextEditor& owner);

    FindReplace(TextEditor& owner, const ui::Rect& bounds, bool withReplace);
    ~FindReplace() override;

    TextEditor* Owner() const { return owner_; }
    // The pane goes: the dialog closes and forgets it.
    void OwnerGone();

    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    // Replace and Replace and Find are enabled exactly when the selection is one match.
    void enable_replace();

    TextEditor* owner_;
    bool withReplace_;
    // The panes; those of replacing are null in the find dialog.
    ui::EditField* find_;
    ui::EditField* replace_ = nullptr;
    ui::CheckBox* entireWord_;
    ui::CheckBox* wrapAround_;
    ui::PushButton* findButton_ = nullptr;
    ui::PushButton* replaceButton_ = nullptr;
    ui::PushButton* replaceAndFind_ = nullptr;
    ui::PushButton* replaceAll_ = nullptr;
};

}  // namespace tolvane
