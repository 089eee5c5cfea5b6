// A window with one text pane, driven under a virtual X server by real X events from xdotool:
// clicking, typing, double-clicking a word, shift-clicking, drag-selecting. Each step is checked in
// the engine; at the end a screenshot of the pane is compared with the replay of its recorded
// drawing, and saved for a person to look at.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/text/text_pane.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/support/xdo.h"

using namespace tolvane;
using text::Range;
using text::Style;

namespace {

using tolvane::testing::check;
using tolvane::testing::failures;

using tolvane::testing::xdo;

struct Driver {
    ui::WindowPane* w;
    text::TextPane* pane;
    QString wid() const { return QString::number(w->GetFrameWidget()->winId()); }
    // The point inside the character cell at `offset` (pane-local), then in the window.
    QPoint at(int32_t offset, int dx = 1) {
        text::CaretPoint c = pane->Engine().GetPoint(offset);
        QWidget* top = w->GetFrameWidget();
        return pane->GetWidget()->mapTo(top, QPoint(c.where.h + dx, c.where.v + c.lineHeight / 2));
    }
    QStringList move(QPoint p) {
        return {"mousemove", "--window", wid(), QString::number(p.x()), QString::number(p.y())};
    }
    bool click(int32_t offset, int count = 1, const char* modifier = nullptr) {
        QStringList a = move(at(offset));
        if (modifier != nullptr) a << "keydown" << modifier;
        a << "click"
          << "--repeat" << QString::number(count) << "--delay"
          << "90"
          << "1";
        if (modifier != nullptr) a << "keyup" << modifier;
        return xdo(a);
    }
    bool drag(int32_t from, int32_t to) {
        QStringList a = move(at(from));
        a << "mousedown"
          << "1"
          << "sleep"
          << "0.1";
        const QPoint a0 = at(from), a1 = at(to);
        for (int i = 1; i <= 4; ++i) {
            QPoint p = a0 + (a1 - a0) * i / 4;
            a << move(p) << "sleep"
              << "0.05";
        }
        a << "mouseup"
          << "1";
        return xdo(a);
    }
    bool type(const char* s) { return xdo({"type", "--delay", "25", s}); }
    Range sel() { return pane->Engine().GetSelection(); }
    int32_t find(const std::string& s) {
        return static_cast<int32_t>(pane->Engine().GetText().find(s));
    }
};

}  // namespace

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    const char* out = argc > 1 ? argv[1] : "text_window.png";

    auto* w = new ui::WindowPane(&app, ui::Rect::FromSize(40, 40, 440, 260), ui::wattr::CloseBox);
    w->SetDescriptor("Equations");
    auto* pane = new text::TextPane(w, w, 1, ui::Rect::FromSize(8, 8, 424, 244));
    // A framed, tinted box stands for an embedded object.
    text::ObjectHandlers box;
    box.draw = [](gfx::Port& port, const gfx::Rect& r, text::EmbeddedObject&) {
        port.RGBForeColor(gfx::RGBColor{0xD0D0, 0xE8E8, 0xD0D0});
        port.PaintRect(r.inset(2, 2));
        port.RGBForeColor(gfx::RGBColor{0x4040, 0x8080, 0x4040});
        port.FrameRect(r.inset(2, 2));
    };
    text::TextEngine::InstallObjectHandlers(text::FourCC("BOXX"), box);
    text::TextEngine& e = pane->Engine();
    e.Insert(
        "Predator and prey\r"
        "rabbits' = birth*rabbits - predation*rabbits*foxes\r"
        "foxes' = conversion*predation*rabbits*foxes - death*foxes\r"
        "birth = 0.6\r"
        "A long comment line that is wide enough to wrap at the right edge of the pane, "
        "so that soft line breaks show.\r");
    e.SetSelection(0, 17);
    e.SetStyle(text::style_mode::face | text::style_mode::size,
               Style{1, gfx::face::bold, 15, gfx::kBlack});
    const int32_t comment = static_cast<int32_t>(e.GetText().find("A long"));
    e.SetSelection(comment, e.GetTextLength());
    e.SetStyle(text::style_mode::face | text::style_mode::color,
               Style{1, gfx::face::italic, 12, gfx::RGBColor{0x2020, 0x5050, 0xA0A0}});
    e.SetSelection(comment, comment);
    e.InsertObject(text::FourCC("BOXX"), "", gfx::Point{28, 18});
    e.Insert(" ");
    e.ClearUndo();
    e.SetSelection(0, 0);
    pane->UpdateScrollRange();
    w->FinishCreate();
    w->Select();
    ui::Commander::SwitchTarget(pane);
    // Keys go where the X server puts the focus: the window must have it.
    if (!tolvane::testing::activate(w->GetFrameWidget())) {
        std::fprintf(stderr, "text_window: window not active\n");
        return 1;
    }
    Driver d{w, pane};

    // A click places the caret; typing goes in there.
    const int32_t afterBirth = d.find("birth = 0.6") + 11;
    check(d.click(afterBirth, 1), "xdotool click");
    check(d.sel() == Range{afterBirth, afterBirth},
          "click did not place the caret at " + std::to_string(afterBirth) + ", got " +
              std::to_string(d.sel().start) + ".." + std::to_string(d.sel().end));
    check(d.type(" * growth"), "xdotool type");
    check(d.find("birth = 0.6 * growth\r") >= 0, "typing did not arrive: " + e.GetText());
    // A double-click selects the word under the mouse.
    const int32_t pred = d.find("predation");
    check(d.click(pred + 3, 2), "xdotool double-click");
    check(d.sel() == Range{pred, pred + 9}, "double-click did not select the word");
    // Shift-click extends the selection from its anchor.
    const int32_t foxes = d.find("foxes'");
    check(d.click(foxes + 2, 1, "shift"), "xdotool shift-click");
    check(d.sel().start == pred && d.sel().end == foxes + 2, "shift-click did not extend");
    // Typing replaces the selection; then a drag selects across lines.
    check(d.click(d.find("growth") + 2, 2), "xdotool double-click");
    check(d.type("gain"), "xdotool type");
    check(d.find("birth = 0.6 * gain\r") >= 0, "typing did not replace the selection");
    const int32_t from = d.find("conversion"), to = d.find("0.6") + 1;
    check(d.drag(from, to), "xdotool drag");
    check(d.sel() == Range{from, to},
          "drag did not select from " + std::to_string(from) + " to " + std::to_string(to) +
              ", got " + std::to_string(d.sel().start) + ".." + std::to_string(d.sel().end));
    check(e.GetModCount() != 0, "no change counted");

    // Out of the way of the screenshot.
    xdo({"mousemove", "--window", d.wid(), "2", "2"});
    app.ProcessPendingEvents();
    pane->GetWidget()->repaint();
    QCoreApplication::processEvents();
    QWidget* pw = pane->GetWidget();
    const QPoint g = pw->mapToGlobal(QPoint(0, 0));
    QImage shot = QGuiApplication::primaryScreen()
                      ->grabWindow(0, g.x(), g.y(), pw->width(), pw->height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromLocal8Bit(out));
    gfx::Image replay = gfx::Render(pane->RecordDrawing());
    if (shot.width() != replay.width() || shot.height() != replay.height()) {
        check(false, "screenshot size");
    } else {
        const ui::Rect bar = pane->ScrollBarRect();  // the toolkit draws the scroll bar
        int differ = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (bar.contains(ui::Point{x, y})) continue;
                differ += (shot.pixel(x, y) | 0xFF000000u) != (replay.pixel(x, y) | 0xFF000000u);
            }
        check(differ == 0, std::to_string(differ) + " pixels differ from the recorded drawing");
    }
    w->DoClose();
    app.ProcessNextEvent();
    if (failures != 0) return 1;
    std::printf("text_window: ok\n");
    return 0;
}
