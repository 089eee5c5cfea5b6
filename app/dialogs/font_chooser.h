// A font and size chooser with a sample of the chosen style, used by the preferences and the model
// settings; and the sample itself, a well that shows a text centred in its own style.
#pragma once

#include <string>
#include <vector>

#include "storage/textstyle.h"
#include "platform/ui/controls.h"

namespace tolvane {

class TextWell : public ui::Pane {
public:
    TextWell(ui::View* super, ui::PaneIDT id, const ui::Rect& frame);

    std::string GetDescriptor() const override { return text_; }
    void SetDescriptor(std::string_view text) override;
    const TextStyle& GetStyle() const { return style_; }
    void SetStyle(const TextStyle& s);
    void SetFont(int16_t font);
    void SetSize(int16_t size);
    // The text centred in the well's style: plain while active, grayed otherwise.
    void DrawSelf(gfx::Port& port) override;

private:
    std::string text_;
    TextStyle style_{0, 0, 0, RGBColor{}};
};

// Broadcasts its own pane id whenever the chosen style changes (parameter: the chooser).
class FontChooser : public ui::View, public ui::Listener, public ui::Broadcaster {
public:
    enum : ui::PaneIDT { popup_font = 200, popup_size = 201, well_sample = 202 };
    // The sizes offered, in points.
    static const std::vector<int16_t>& sizes();
    // The families offered: those the program can both draw and store, sorted by name.
    static std::vector<std::string> families();
    // Whether two family numbers name one family (the application font is Geneva).
    static bool same_family(int16_t a, int16_t b);

    // Builds its font popup, size popup and sample inside `frame`.
    FontChooser(ui::View* super, ui::PaneIDT id, const ui::Rect& frame);

    void ListenToMessage(ui::MessageT message, void* param) override;
    TextStyle get_style() const;
    // Shows a style: the first font item of its family and the first size item of its size are
    // chosen (the popups stay when none matches) and the sample takes the whole style.
    void set_style(const TextStyle& s);
    // The family of a font item, and the size of a size item (items count from 1).
    int16_t get_font(int32_t item) const;
    int16_t get_size(int32_t item) const;

protected:
    void FinishCreateSelf() override;

private:
    void update_sample();
    ui::PopupMenu* font_ = nullptr;
    ui::PopupMenu* size_ = nullptr;
    TextWell* sample_ = nullptr;
};

}  // namespace tolvane
