// Windows placed and sized before they are first shown, under a real X server: a dialog, a
// document window with its menu bar and a resizable one are each made at one place and size, given
// other content bounds while hidden, and shown. The X server must then have the content where it
// was asked to be, and a picture of the screen is saved for a person to look at.
//
//   window_place <picture.png>
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>

#include "platform/ui/application.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "tests/support/xdo.h"

using namespace tolvane;
using namespace tolvane::ui;

namespace {

using tolvane::testing::check;
using tolvane::testing::failures;

std::string text(const Rect& r) {
    return std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.width()) + " x " + std::to_string(r.height());
}

// Where the X server has the content of window w: its top-level window's place on the root window,
// the content's offset inside it added.
Rect content_on_screen(WindowPane& w) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto top = static_cast<xcb_window_t>(w.GetFrameWidget()->winId());
    xcb_translate_coordinates_reply_t* r =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, top, root, 0, 0), nullptr);
    if (r == nullptr) return Rect{};
    const QPoint inside = w.GetWidget()->mapTo(w.GetFrameWidget(), QPoint(0, 0));
    QWidget* content = w.GetWidget();
    const Rect at = Rect::FromSize(r->dst_x + inside.x(), r->dst_y + inside.y(), content->width(),
                                   content->height());
    std::free(r);
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_place <picture.png>\n");
        return 2;
    }
    MenuBar::Get().InstallMenu(std::make_unique<Menu>(141, "File"));
    const struct {
        const char* kind;
        uint32_t attrs;
        Rect want;
    } kinds[] = {
        {"dialog", wattr::Dialog | wattr::Modal, Rect::FromSize(40, 150, 320, 260)},
        {"document window", wattr::CloseBox | wattr::Regular, Rect::FromSize(380, 150, 280, 200)},
        {"resizable window", wattr::CloseBox | wattr::Regular | wattr::Resizable,
         Rect::FromSize(680, 150, 300, 240)},
    };
    for (const auto& k : kinds) {
        // Made elsewhere and smaller, as a dialog is made before its content's height is known.
        auto* w = new WindowPane(nullptr, Rect::FromSize(k.want.left + 30, 400, 200, 120), k.attrs);
        w->SetDescriptor(k.kind);
        w->SetContentBounds(k.want);
        w->ShowWindow();
        const bool shown = tolvane::testing::wait_for([&] {
            QWindow* h = w->GetFrameWidget()->windowHandle();
            return h != nullptr && h->isExposed();
        });
        check(shown, std::string("the ") + k.kind + " is not shown");
        tolvane::testing::x_handled();
        const Rect at = content_on_screen(*w);
        check(at == k.want, std::string("the ") + k.kind + "'s content stands at " + text(at) +
                                " on the screen instead of " + text(k.want));
        check(w->GetContentBounds() == k.want, std::string("the ") + k.kind +
                                                   " says its content stands at " +
                                                   text(w->GetContentBounds()));
    }
    check(tolvane::testing::save_screen(argv[1]), std::string("no picture saved as ") + argv[1]);
    if (failures != 0) return 1;
    std::printf("window_place: passed\n");
    return 0;
}
