// A small window built from a layout, driven end to end: a list box, a tab dialog opened by a
// double-click, an alert. Then a screenshot of the list box from the screen is compared with the
// replay of its recorded drawing. Runs under a real X server (Xvfb).
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <xcb/xcb.h>

#include "app/dialogs/errors.h"
#include "app/dialogs/list_box.h"
#include "app/dialogs/tab_dialog.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"
#include "tests/support/xdo.h"

using namespace tolvane;

namespace {

struct Name : ItemListBox::Item {
    explicit Name(std::string s) : s(std::move(s)) {}
    std::string operator()() const override { return s; }
    std::string s;
};

struct Settings : TabDialogPanel {
    Settings(ui::View* c, ui::Commander* d)
        : TabDialogPanel(c, d, 0, ui::Rect::FromSize(0, 0, 200, 60)) {
        new ui::CheckBox(this, 1, ui::Rect::FromSize(10, 10, 150, 20), "Keep", 1);
    }
    void commit() override { committed = true; }
    static inline bool committed = false;
};

class Chooser : public ui::WindowPane, public ui::Listener {
public:
    explicit Chooser(ui::Commander* super)
        : ui::WindowPane(super, ui::Rect::FromSize(40, 40, 260, 200), ui::wattr::CloseBox) {
        gfx::TextState t;
        t.font = gfx::font::geneva;
        t.size = 12;
        list = new ItemListBox(this, 1, ui::Rect::FromSize(10, 10, 200, 150), t);
        for (const char* s : {"Rabbits", "Foxes", "Grass", "Rain"}) list->add_item(new Name(s));
        list->enable_item(3, false);
        list->AddListener(this);
    }
    void ListenToMessage(ui::MessageT m, void* p) override {
        if (m == 1 && p != nullptr) ++doubleClicks, DialogBox::DoModal(7201, this);
    }
    ItemListBox* list;
    int doubleClicks = 0;
};

// Sends a real X button press or release (button 1) to the window that holds `w`, at a point of
// `w`, with an X timestamp. The events travel through the X server and the toolkit's X code like
// a user's click does.
bool send_button(QWidget* w, QPoint at, bool press, uint32_t time) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return false;
    xcb_connection_t* c = x11->connection();
    QWidget* top = w->window();
    const QPoint inTop = w->mapTo(top, at), global = w->mapToGlobal(at);
    xcb_button_press_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
    ev.detail = 1;
    ev.time = time;
    ev.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ev.event = static_cast<xcb_window_t>(top->winId());
    ev.child = XCB_NONE;
    ev.root_x = static_cast<int16_t>(global.x());
    ev.root_y = static_cast<int16_t>(global.y());
    ev.event_x = static_cast<int16_t>(inTop.x());
    ev.event_y = static_cast<int16_t>(inTop.y());
    ev.state = press ? 0 : XCB_BUTTON_MASK_1;  // the state before the event
    ev.same_screen = 1;
    xcb_send_event(c, 0, ev.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return true;
}

// Two clicks as X delivers them: press, release, press, release, `gap` ms apart in server time
// (however fast they arrive here).
bool x_two_clicks(QWidget* w, QPoint at, uint32_t gap) {
    static uint32_t time = 100000;
    time += 10000;  // well apart from any earlier click
    for (int i = 0; i < 4; ++i) {
        if (!send_button(w, at, i % 2 == 0, time + gap * static_cast<uint32_t>(i))) return false;
        // The toolkit reads and delivers each event before the next one is sent.
        if (!tolvane::testing::x_handled()) return false;
    }
    return true;
}

int fail(const char* what) {
    std::fprintf(stderr, "ui_smoke: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    const char* out = argc > 1 ? argv[1] : "ui_smoke.png";
    ui::RegisterWindowLayout(7200,
                             [](ui::Commander* s) -> ui::WindowPane* { return new Chooser(s); });
    ui::RegisterWindowLayout(7201, [](ui::Commander* s) -> ui::WindowPane* {
        auto* d = new TabDialog(s, ui::Rect::FromSize(80, 80, 260, 160), ui::wattr::Modal, 5);
        d->add_panel(7202, "Settings");
        new ui::TabsControl(d, 5, ui::Rect::FromSize(10, 10, 240, 100), 5);
        new ui::PushButton(d, 900, ui::Rect::FromSize(170, 120, 80, 26), "OK", 900);
        d->SetDefaultButton(900);
        return d;
    });
    ui::RegisterViewLayout(
        7202, [](ui::View* c, ui::Commander* s) -> ui::View* { return new Settings(c, s); });

    auto* w = dynamic_cast<Chooser*>(ui::MakeWindowFromLayout(7200, &app));
    if (w == nullptr) return fail("no window");
    w->Select();
    QWidget* frame = w->GetFrameWidget();
    if (!QTest::qWaitForWindowExposed(frame)) return fail("window not exposed");

    std::string alertText;
    ui::SetModalHook([&](ui::WindowPane& dlg) {
        if (auto* tab = dynamic_cast<TabDialog*>(&dlg)) {
            (void)tab;
            // Inside the tab dialog: raise an alert, answer it, then confirm the dialog.
            ui::SetModalHook([&](ui::WindowPane& alert) {
                alertText = alert.FindPaneByID(1)->GetDescriptor();
                QTest::keyClick(alert.GetWidget(), Qt::Key_Return);
            });
            error_msg(std::string("Settings saved"));
            QTest::keyClick(dlg.GetWidget(), Qt::Key_Return);
        }
    });
    QWidget* lw = w->list->GetWidget();
    const int rh = w->list->GetRowHeight();
    QTest::mouseClick(lw, Qt::LeftButton, {}, QPoint(30, rh + rh / 2));
    QTest::mouseClick(lw, Qt::LeftButton, {}, QPoint(30, 3 * rh + rh / 2));  // disabled row
    // Two clicks whose server times lie further apart than the double-click interval are two
    // single clicks, however quickly they arrive; then a real double-click on the first row.
    const auto slow = static_cast<uint32_t>(QApplication::doubleClickInterval()) + 100;
    if (!x_two_clicks(lw, QPoint(30, 2 * rh + rh / 2), slow)) return fail("no X connection");
    if (w->doubleClicks != 0) return fail("slow clicks counted as a double-click");
    if (w->list->get_select() != 2) return fail("slow clicks did not select");
    if (!x_two_clicks(lw, QPoint(30, rh / 2), 80)) return fail("no X connection");
    ui::SetModalHook(nullptr);
    if (w->doubleClicks != 1) {
        std::fprintf(stderr, "ui_smoke: %d double-clicks, selection %d\n", w->doubleClicks,
                     w->list->get_select());
        return 1;
    }
    if (!Settings::committed) return fail("tab dialog did not commit");
    if (alertText != "Settings saved") return fail("alert text");
    if (w->list->get_select() != 0) return fail("selection");

    app.ProcessPendingEvents();
    lw->repaint();
    QCoreApplication::processEvents();
    // The list box on the screen ...
    QPoint g = lw->mapToGlobal(QPoint(0, 0));
    QImage shot = QGuiApplication::primaryScreen()
                      ->grabWindow(0, g.x(), g.y(), lw->width(), lw->height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromLocal8Bit(out));
    // ... and its recorded drawing replayed.
    gfx::Image replay = gfx::Render(w->list->RecordDrawing());
    if (shot.width() != replay.width() || shot.height() != replay.height())
        return fail("screenshot size");
    int differ = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < replay.width() - 16; ++x) {  // the scroll bar is the toolkit's
            uint32_t a = shot.pixel(x, y) | 0xFF000000u, b = replay.pixel(x, y) | 0xFF000000u;
            differ += a != b;
        }
    if (differ != 0) {
        std::fprintf(stderr, "ui_smoke: %d pixels differ\n", differ);
        return 1;
    }
    w->DoClose();
    app.ProcessNextEvent();
    std::printf("ui_smoke: ok\n");
    return 0;
}
