// A colour swatch: a button that shows a colour and, when clicked, lets the user choose another
// in the desktop's colour dialog. It broadcasts its value message (parameter: a pointer to the new
// gfx::RGBColor) whenever its colour changes, by the user or by SetColor.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/controls.h"

namespace tolvane::ui {

// The colour dialog service; tests install their own.
class ColorDialogs {
public:
    virtual ~ColorDialogs() = default;
    // The colour the user chose, starting from `initial`; nothing when cancelled.
    virtual std::optional<gfx::RGBColor> AskColor(const std::string& title,
                                                  const gfx::RGBColor& initial) = 0;

    static ColorDialogs& Get();
    // Installs a replacement (not owned); null restores the toolkit's dialog.
    static void Set(ColorDialogs* d);
};

class ColorSwatch : public Control {
public:
    // `title` names the colour in the dialog's title bar ("Graph Background").
    ColorSwatch(View* super, PaneIDT id, const Rect& frame, std::string_view title,
                MessageT message, const gfx::RGBColor& color);

    const gfx::RGBColor& GetColor() const { return color_; }
    // Sets the colour; broadcasts when it changed.
    void SetColor(const gfx::RGBColor& c);
    void SetColorQuietly(const gfx::RGBColor& c);
    // A click: the colour dialog, and the chosen colour when the user accepts.
    void SimulateHotSpotClick(int16_t part) override;

protected:
    void BroadcastValueMessage() override;

private:
    void ShowColor();
    gfx::RGBColor color_;
    std::string title_;
};

}  // namespace tolvane::ui
