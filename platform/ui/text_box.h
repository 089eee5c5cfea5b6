// A plain multi-line text pane on the toolkit's text widget: Mac Roman text with carriage-return
// line ends, one font, a selection, optionally read-only. One character of the text is one
// character of the pane, so positions in the pane equal positions in the text. It is a commander:
// while it is the target it takes typing (unless read-only) and the edit commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/pane.h"

namespace tolvane::ui {

class TextBox : public Pane, public Commander, public Broadcaster {
 public:
  // Broadcasts `changeMessage` (parameter: itself) when the user changes the text.
  TextBox(View* super, Commander* superCommander, PaneIDT id, const Rect& frame,
          MessageT changeMessage = msg::Nothing);

  // The text; line ends are carriage returns (13) both ways.
  void SetText(std::string_view macRoman);
  std::string GetText() const;
  void SetReadOnly(bool on);
  bool IsReadOnly() const;
  // The font family (a gfx font number) and size in points of the whole text.
  void SetTextFont(int16_t family, int16_t size);

  // Selects [start, end), clipped to the text, and scrolls it into view.
  void SetSelection(int32_t start, int32_t end);
  int32_t GetSelectionStart() const;
  int32_t GetSelectionEnd() const;

  bool HandleKeyPress(const KeyPress& key) override;
  bool ObeyCommand(CommandT command, void* param) override;
  void FindCommandStatus(CommandT command, CommandStatus& status) override;

  // Internal: the toolkit's signals.
  void TextChangedByToolkit();
  void FocusFromToolkit();

 protected:
  void BeTarget() override;

 private:
  MessageT message_;
  bool quiet_ = false;
};

}  // namespace tolvane::ui
