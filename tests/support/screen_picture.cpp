// The whole screen as the X server holds it, written as a PNG file: one read of the root window's
// pixels. `xwd -root` cannot stand in for it: when windows use a colormap other than the screen's
// (the toolkit gives every window one of its own), it reads the screen window by window, and the
// part of a window that covers another (a menu, a message over a document window) comes out black.
//
//   screen_picture <file.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 1;
  return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
