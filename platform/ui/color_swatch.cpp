/*
 * Binds a colour to a push button whose icon is a pixmap filled with that colour, and routes
 * clicks through a replaceable colour-dialog service. A real or simulated click asks
 * ColorDialogs::Get() for a colour, starting from the current one. An accepted colour that differs
 * is stored, redrawn and broadcast. SetColorQuietly stores and redraws without broadcasting.
 */
#include "platform/ui/color_swatch.h"

#include <QColorDialog>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "platform/ui/application.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window.h"

namespace tolvane::ui {
namespace {

// Channels are 16-bit and alpha keeps its full default, so the swatch always paints opaque.
QColor to_qcolor(const gfx::RGBColor& c) { return QColor::fromRgba64(c.red, c.green, c.blue); }

// Drops the chosen colour's alpha; only the three 16-bit channels survive the round trip.
gfx::RGBColor from_qcolor(const QColor& q) {
    const QRgba64 c = q.rgba64();
    return gfx::RGBColor{c.red(), c.green(), c.blue()};
}

class ToolkitColorDialogs : public ColorDialogs {
public:
    std::optional<gfx::RGBColor> AskColor(const std::string& title,
                                          const gfx::RGBColor& initial) override {
        QColorDialog d(to_qcolor(initial));
        d.setWindowTitle(ToQString(title));
        if (RunToolkitDialog(d) != QDialog::Accepted) return std::nullopt;
        return from_qcolor(d.selectedColor());
    }
};

ColorDialogs* g_dialogs = nullptr;

}  // namespace

ColorDialogs& ColorDialogs::Get() {
    static ToolkitColorDialogs toolkit;
    // Without an installed replacement, the function-local toolkit dialog is used; it is built on
    // the first call.
    return g_dialogs != nullptr ? *g_dialogs : toolkit;
}

void ColorDialogs::Set(ColorDialogs* d) { g_dialogs = d; }

ColorSwatch::ColorSwatch(View* super, PaneIDT id, const Rect& frame, std::string_view title,
                         MessageT message, const gfx::RGBColor& color)
    : Control(super, id, frame, new QPushButton, message, 0, 0, 0), color_(color), title_(title) {
    auto* b = static_cast<QPushButton*>(GetWidget());
    b->setToolTip(ToQString(title));
    QObject::connect(b, &QPushButton::clicked, b,
                     [this](bool) { Application::Guard([this] { SimulateHotSpotClick(0); }); });
    ShowColor();
}

void ColorSwatch::SetColor(const gfx::RGBColor& c) {
    // An equal colour broadcasts nothing, so setting the current colour again is silent.
    if (c == color_) return;
    SetColorQuietly(c);
    BroadcastValueMessage();
}

void ColorSwatch::SetColorQuietly(const gfx::RGBColor& c) {
    color_ = c;
    ShowColor();
}

void ColorSwatch::SimulateHotSpotClick(int16_t) {
    if (!IsEnabled()) return;
    if (std::optional<gfx::RGBColor> c = ColorDialogs::Get().AskColor(title_, color_)) SetColor(*c);
}

void ColorSwatch::BroadcastValueMessage() {
    if (valueMessage_ != msg::Nothing) BroadcastMessage(valueMessage_, &color_);
}

// The button's face: the colour in a framed rectangle that fills the button less its margins.
void ColorSwatch::ShowColor() {
    auto* b = static_cast<QPushButton*>(GetWidget());
    // Leaves 8 pixels on each side and 6 at top and bottom, with a floor: a 40×24 frame gives a
    // 24×12 swatch, and a 20×14 frame gives 8×6.
    const QSize size(std::max(8, GetFrame().width() - 16), std::max(6, GetFrame().height() - 12));
    QPixmap pm(size);
    pm.fill(to_qcolor(color_));
    {
        // The painter is scoped so that it ends before the pixmap is copied into the icon.
        QPainter p(&pm);
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.drawRect(0, 0, size.width() - 1, size.height() - 1);
    }
    b->setIcon(QIcon(pm));
    b->setIconSize(size);
}

}  // namespace tolvane::ui
