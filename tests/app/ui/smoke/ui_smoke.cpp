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

#include "app/errors.h"
#include "app/list_box.h"
#include "app/tab_dialog.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"

using namespace tolvane;

namespace {

struct Name : ItemListBox::Item {
  explicit Name(std::string s) : s(std::move(s)) {}
  std::string operator()() const override { return s; }
  std::string s;
};

struct Settings : TabDialogPanel {
  Settings(ui::View* c, ui::Commander* d) : TabDialogPanel(c, d, 0, ui::Rect::FromSize(0, 0, 200, 60)) {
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

int fail(const char* what) {
  std::fprintf(stderr, "ui_smoke: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  const char* out = argc > 1 ? argv[1] : "ui_smoke.png";
  ui::RegisterWindowLayout(7200, [](ui::Commander* s) -> ui::WindowPane* { return new Chooser(s); });
  ui::RegisterWindowLayout(7201, [](ui::Commander* s) -> ui::WindowPane* {
    auto* d = new TabDialog(s, ui::Rect::FromSize(80, 80, 260, 160), ui::wattr::Modal, 5);
    d->add_panel(7202, "Settings");
    new ui::TabsControl(d, 5, ui::Rect::FromSize(10, 10, 240, 100), 5);
    new ui::PushButton(d, 900, ui::Rect::FromSize(170, 120, 80, 26), "OK", 900);
    d->SetDefaultButton(900);
    return d;
  });
  ui::RegisterViewLayout(7202, [](ui::View* c, ui::Commander* s) -> ui::View* { return new Settings(c, s); });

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
  // Two clicks in quick succession at one place: the list counts them as a double-click.
  QTest::mouseClick(lw, Qt::LeftButton, {}, QPoint(30, rh / 2));
  QTest::mouseClick(lw, Qt::LeftButton, {}, QPoint(30, rh / 2));
  ui::SetModalHook(nullptr);
  if (w->doubleClicks != 1) {
    std::fprintf(stderr, "ui_smoke: %d double-clicks, selection %d\n", w->doubleClicks, w->list->get_select());
    return 1;
  }
  if (!Settings::committed) return fail("tab dialog did not commit");
  if (alertText != "Settings saved") return fail("alert text");
  if (w->list->get_select() != 0) return fail("selection");

  for (int i = 0; i < 10; ++i) app.ProcessNextEvent();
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
