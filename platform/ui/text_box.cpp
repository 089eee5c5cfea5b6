/*
 * Edits plain text in a toolkit text widget that belongs to the pane. Text crosses between Mac
 * Roman and the widget's Unicode, and carriage returns and line feeds are swapped on the way. The
 * widget reports focus and edits back to the TextBox through Application::Guard: focus makes the
 * box the target, and edits broadcast the change message unless SetText is loading the text.
 * Command and Control keys and Escape go up the commander chain. Other keys are left to the
 * widget, and edit commands map onto the widget's own operations, which do nothing while it is
 * read-only.
 */
#include "platform/ui/text_box.h"

#include <QFocusEvent>
#include <QFont>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "platform/gfx/fonts.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_bridge.h"

namespace tolvane::ui {

namespace {

// Edit widget that holds a back pointer to its box, so that toolkit focus can move the program's
// target.
class TextWidget : public QPlainTextEdit {
 public:
  explicit TextWidget(TextBox* b) : b_(b) {}
  // After this, focus events no longer reach the box.
  void detach() { b_ = nullptr; }

 protected:
  void focusInEvent(QFocusEvent* e) override {
    // The base handler runs first, so the widget already has focus when the box is told.
    QPlainTextEdit::focusInEvent(e);
    if (b_ != nullptr) {
      // Copied into a local so the guarded call uses the pointer as it was when the event arrived.
      TextBox* b = b_;
      Application::Guard([&] { b->FocusFromToolkit(); });
    }
  }

 private:
  TextBox* b_;
};

// Relies on the pane's widget being the TextWidget made in the constructor.
QPlainTextEdit* edit(const Pane* p) { return static_cast<QPlainTextEdit*>(p->GetWidget()); }

// The family the drawing layer maps a font number to.
QString family_of(int16_t number) {
  switch (number) {
    case 20: return QStringLiteral("DejaVu Serif");  // Times
    case 4:
    case 22: return QStringLiteral("DejaVu Sans Mono");  // Monaco, Courier
    case 0:
    case 1:
    case 3:
    case 21: return QStringLiteral("DejaVu Sans");  // system, application, Geneva, Helvetica
    default: break;
  }
  // Any other number uses the drawing layer's name for that font.
  return ToQString(gfx::FontName(number));
}

}  // namespace

TextBox::TextBox(View* super, Commander* superCommander, PaneIDT id, const Rect& frame,
                 MessageT changeMessage)
    : Pane(super, id, frame, new TextWidget(this)), Commander(superCommander), message_(changeMessage) {
  auto* e = edit(this);
  e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // With this off, Tab inserts a tab into the text instead of moving focus.
  e->setTabChangesFocus(false);
  QObject::connect(e, &QPlainTextEdit::textChanged, e,
                   [this] { Application::Guard([&] { TextChangedByToolkit(); }); });
}

void TextBox::SetText(std::string_view macRoman) {
  QString s = ToQString(macRoman);
  // One character each way: the pane's line feeds are the text's carriage returns.
  s.replace(QChar(13), QChar(10));
  // setPlainText emits textChanged during the call; quiet_ keeps that from broadcasting, so only
  // user edits send the change message.
  quiet_ = true;
  edit(this)->setPlainText(s);
  quiet_ = false;
}

std::string TextBox::GetText() const {
  QString s = edit(this)->toPlainText();
  s.replace(QChar(10), QChar(13));
  return FromQString(s);
}

void TextBox::SetReadOnly(bool on) { edit(this)->setReadOnly(on); }
bool TextBox::IsReadOnly() const { return edit(this)->isReadOnly(); }

void TextBox::SetTextFont(int16_t family, int16_t size) {
  QFont f(family_of(family));
  // The size is in pixels, and at least 1; for example, size 0 becomes 1.
  f.setPixelSize(std::max<int>(1, size));
  edit(this)->setFont(f);
}

void TextBox::SetSelection(int32_t start, int32_t end) {
  auto* e = edit(this);
  // The document's character count includes a final paragraph separator, so n is the text's
  // length. For example, with "abc", n is 3.
  const int32_t n = static_cast<int32_t>(e->document()->characterCount()) - 1;
  start = std::clamp(start, 0, n);
  // With "abc", (2, 10) selects 2..3, and (5, 1) gives an empty selection at 3.
  end = std::clamp(end, start, n);
  QTextCursor c(e->document());
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  e->setTextCursor(c);
  e->ensureCursorVisible();
}

int32_t TextBox::GetSelectionStart() const { return edit(this)->textCursor().selectionStart(); }
int32_t TextBox::GetSelectionEnd() const { return edit(this)->textCursor().selectionEnd(); }

void TextBox::TextChangedByToolkit() {
  // msg::Nothing turns the broadcast off entirely.
  if (!quiet_ && message_ != msg::Nothing) BroadcastMessage(message_, this);
}

void TextBox::FocusFromToolkit() {
  // A click or Tab into the widget makes the box the target, unless it already is.
  if (!IsTarget()) SwitchTarget(this);
}

void TextBox::BeTarget() {
  QWidget* w = GetWidget();
  // Keeps toolkit focus in step with the target, and only asks for focus when the widget lacks it.
  if (!w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
}

bool TextBox::HandleKeyPress(const KeyPress& key) {
  if ((key.modifiers & (mod::Command | mod::Control)) != 0 || key.keyCode == key::Escape)
    return Commander::HandleKeyPress(key);
  // Typing, arrows, scrolling keys: the widget takes them (a read-only one only moves).
  key.native = true;
  return true;
}

bool TextBox::ObeyCommand(CommandT command, void* param) {
  auto* e = edit(this);
  switch (command) {
    case cmd::Copy: e->copy(); return true;
    case cmd::SelectAll: e->selectAll(); return true;
    case cmd::Undo:
      // When read-only, the command is still consumed (true) with no change, so it does not go
      // further up the chain.
      if (!e->isReadOnly()) e->undo();
      return true;
    case cmd::Cut:
      if (!e->isReadOnly()) e->cut();
      return true;
    case cmd::Paste:
      if (!e->isReadOnly()) e->paste();
      return true;
    case cmd::Clear:
      // Deletes the selection without copying it to the clipboard.
      if (!e->isReadOnly()) e->textCursor().removeSelectedText();
      return true;
    default: return Commander::ObeyCommand(command, param);
  }
}

void TextBox::FindCommandStatus(CommandT command, CommandStatus& status) {
  auto* e = edit(this);
  const bool sel = e->textCursor().hasSelection();
  switch (command) {
    case cmd::Copy: status.enabled = sel; return;
    // Enabled whenever there is text, even with nothing selected.
    case cmd::SelectAll: status.enabled = !e->document()->isEmpty(); return;
    case cmd::Cut:
    case cmd::Clear: status.enabled = sel && !e->isReadOnly(); return;
    // canPaste lets the widget judge whether the clipboard holds something it can insert.
    case cmd::Paste: status.enabled = !e->isReadOnly() && e->canPaste(); return;
    case cmd::Undo: status.enabled = !e->isReadOnly() && e->document()->isUndoAvailable(); return;
    default: Commander::FindCommandStatus(command, status);
  }
}

}  // namespace tolvane::ui
