// The buttons of graph windows, drawn by us: icon buttons (the graph button bar) and text buttons
// (one per plotted variable), each a push button or a toggle. A button broadcasts its value
// message with the keyboard modifiers of the click (uint16_t*) as parameter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/controls.h"

namespace tolvane {

// The icons of the graph buttons: ids 200-215 in the small style and 300-315 in the large one
// (icon v + 200 or v + 300 for button v).
constexpr int16_t kSmallIconBase = 200;
constexpr int16_t kLargeIconBase = 300;
// Text traits of variable buttons: 133 small, 134 large.
constexpr int16_t kSmallButtonText = 133;
constexpr int16_t kLargeButtonText = 134;

// Size of an icon in pixels (square), 0 for an id that has none.
int icon_size(int16_t icon);
// Draws icon `icon` with its top-left corner at `at`; grayed for a disabled button.
void draw_icon(gfx::Port& port, int16_t icon, gfx::Point at, bool enabled);

class BevelButton : public ui::Control {
public:
    enum class Behavior { Push, Toggle };

    // An icon button with its top-left corner at `at`, sized to the icon plus 6 pixels.
    BevelButton(ui::View* super, ui::PaneIDT id, gfx::Point at, int16_t icon, ui::MessageT message,
                Behavior behavior);
    // A text button in the font of text traits `traits`, sized to its title plus 6 pixels.
    BevelButton(ui::View* super, ui::PaneIDT id, gfx::Point at, const std::string& title,
                int16_t traits, ui::MessageT message, Behavior behavior);

    int16_t GetIcon() const { return icon_; }
    Behavior GetBehavior() const { return behavior_; }
    // Sets the value without broadcasting.
    void SetValueQuiet(int32_t v) { SetValueQuietly(v); }
    // A click as the user makes it: a toggle flips, then the value message goes out with the
    // modifiers.
    void Click(uint16_t modifiers);
    void SimulateHotSpotClick(int16_t part) override;

    void DrawSelf(gfx::Port& port) override;
    void ClickSelf(const ui::MouseDown& m) override;

    // The text traits of a variable button.
    static gfx::TextState TextTraits(int16_t traits);

protected:
    void BroadcastValueMessage() override;

private:
    void FinishCreateSelf() override;
    int16_t icon_ = 0;
    std::string title_;
    int16_t traits_ = 0;
    Behavior behavior_;
    bool pressed_ = false;
    uint16_t modifiers_ = 0;
};

}  // namespace tolvane
