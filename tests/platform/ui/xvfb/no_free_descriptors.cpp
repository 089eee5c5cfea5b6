// Windows made, shown, grown and painted while the process cannot open one more descriptor, under
// a real X server: the program must go on painting and handling events however many files it
// holds. A toolkit that waits for something it can never get makes the watchdog end the program
// (the test then fails by its signal). A picture of the screen is saved for a person to look at.
//
//   no_free_descriptors <picture.png>
#include <unistd.h>

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "tests/platform/net/process_resources.h"
#include "tests/support/xdo.h"

using namespace tolvane;
using namespace tolvane::ui;

namespace {

using tolvane::testing::check;
using tolvane::testing::failures;
using tolvane::testing::NoFreeDescriptors;
using tolvane::testing::wait_for;

// Long enough for a loaded machine, short of the test's own limit.
constexpr unsigned kWatchdogSeconds = 40;

bool exposed(WindowPane& w) {
    QWindow* h = w.GetFrameWidget()->windowHandle();
    return h != nullptr && h->isExposed();
}

// Whether the X server has the window painted at its size: its bottom right corner (inside the
// frame) is no longer the black of a window the toolkit has not drawn.
bool painted(WindowPane& w) {
    QWidget* top = w.GetFrameWidget();
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(top->winId()).toImage();
    return img.size() == top->size() &&
           img.pixel(img.width() - 5, img.height() - 5) != qRgb(0, 0, 0);
}

void show_painted(WindowPane& w, const std::string& what) {
    w.ShowWindow();
    check(wait_for([&] { return exposed(w); }), "the " + what + " is not shown");
    tolvane::testing::x_handled();
    check(wait_for([&] { return painted(w); }), "the " + what + " is not painted");
}

}  // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: no_free_descriptors <picture.png>\n");
        return 2;
    }
    ::alarm(kWatchdogSeconds);
    auto* before = new WindowPane(nullptr, Rect::FromSize(40, 120, 300, 200),
                                  wattr::CloseBox | wattr::Regular | wattr::Resizable);
    before->SetDescriptor("shown before");
    show_painted(*before, "window shown before");
    {
        NoFreeDescriptors limit;
        check(limit.in_force(), "the process still has a descriptor free");
        // A new window, and a larger one (each needs a new image to paint into).
        auto* dialog = new WindowPane(nullptr, Rect::FromSize(400, 120, 320, 240),
                                      wattr::Dialog | wattr::Modal);
        dialog->SetDescriptor("made without a descriptor");
        show_painted(*dialog, "dialog made without a free descriptor");
        before->SetContentBounds(Rect::FromSize(40, 120, 340, 520));
        tolvane::testing::x_handled();
        check(wait_for([&] { return painted(*before); }),
              "the window grown without a free descriptor is not painted");
    }
    ::alarm(0);
    check(tolvane::testing::save_screen(argv[1]), std::string("no picture saved as ") + argv[1]);
    if (failures != 0) return 1;
    std::printf("no_free_descriptors: passed\n");
    return 0;
}
