// A pane that shows one styled-text engine instance in a window: a framed text area with a vertical
// scroll bar. It is the engine's host: it hands it keys (while it is the target), clicks, drops and
// wheel turns, blinks the caret at idle time, and scrolls by whole lines, bringing the selection
// into view with the least movement. Programs that want more (menus of their own, broadcasts) derive
// from it and use the hooks below.
#pragma once

#include <memory>

#include "platform/text/engine.h"
#include "platform/ui/application.h"
#include "platform/ui/broadcaster.h"
#include "platform/ui/controls.h"
#include "platform/ui/pane.h"

namespace tolvane::text {

// Outline highlight, undo, intelligent cut and paste, drag and drop.
constexpr uint32_t kPaneFeatures = FeatureBit(Feature::OutlineHilite) | FeatureBit(Feature::Undo) |
                                   FeatureBit(Feature::IntelligentCutPaste) |
                                   FeatureBit(Feature::DragAndDrop);

class TextPane : public ui::View,
                 public ui::Commander,
                 public ui::Listener,
                 public ui::IdleTask,
                 public TextHost {
public:
    // Widths in pixels: the scroll bar, and the margin between the frame and the text.
    static constexpr int32_t kScrollBarWidth = 16;
    static constexpr int32_t kMargin = 4;

    TextPane(ui::View* super, ui::Commander* superCommander, ui::PaneIDT id, const Rect& frame,
             uint32_t features = kPaneFeatures);
    ~TextPane() override;

    TextEngine& Engine() { return *engine_; }
    // Pane-local rectangles: where the text shows, and the scroll bar.
    Rect TextRect() const;
    Rect ScrollBarRect() const;
    ui::ScrollBar& GetScrollBar() { return *scrollBar_; }

    // Scrolling by whole lines: the first line shown, the largest useful first line.
    int32_t TopLine() const { return topLine_; }
    int32_t LastTopLine() const { return lastTop_; }
    // Shows `line` at the top (clipped to the useful range).
    void ScrollToLine(int32_t line);
    // Recomputes the scroll range after the text changed (the top line stays where it can).
    void UpdateScrollRange();
    // Scrolls the least that shows the selection: all of it (from its start when it is taller than
    // the view) when `whole`, else its free end.
    void ScrollSelectionIntoView(bool whole);
    // The line that gets the caret at `offset`; the empty last line for the end of a text that ends
    // with a return.
    int32_t LineOfOffset(int32_t offset);
    // The index of the last line, the empty last line included.
    int32_t LastLine();
    // The first line to show so that `line` is wholly visible at the bottom.
    int32_t TopLineShowingAtBottom(int32_t line);

    // Pane.
    void DrawSelf(gfx::Port& port) override;
    void ClickSelf(const ui::MouseDown& m) override;
    void AdjustMouseSelf(Point where, uint16_t modifiers) override;
    bool WheelSelf(Point where, int32_t lines, uint16_t modifiers) override;
    bool DragOverSelf(const ui::DropOffer& offer) override;
    void DragLeaveSelf() override;
    bool DropSelf(const ui::DropOffer& offer) override;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;

    // Commander: keys, and the edit commands (Undo, Cut, Copy, Paste, Clear, Select All).
    bool HandleKeyPress(const ui::KeyPress& key) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;

    void ListenToMessage(ui::MessageT message, void* param) override;
    void SpendTime() override;

    // TextHost.
    void InvalidateText(const Rect& r) override;
    bool TrackMouse(Point& where) override;
    bool WaitMouseMoved(Point start) override;
    int TrackDrag(const Rect& outline, ui::DragSupplier supply) override;

protected:
    // After the engine changed the text or the selection in answer to the user: the scroll range is
    // recomputed and the free end scrolled into view.
    virtual void AfterUserEdit();
    void ActivateSelf() override;
    void DeactivateSelf() override;
    void BeTarget() override;
    void DontBeTarget() override;

private:
    void place_parts();
    void apply_top_line();
    void update_activity();
    // While a click selects: one line up when the mouse is above the text, down when below.
    bool click_loop();

    std::unique_ptr<TextEngine> engine_;
    ui::ScrollBar* scrollBar_ = nullptr;
    int32_t topLine_ = 0;
    int32_t lastTop_ = 0;
};

}  // namespace tolvane::text
