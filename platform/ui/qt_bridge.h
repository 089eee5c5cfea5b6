// Conversions between the layer's types and the toolkit's. Only the layer's own sources include
// this header.
#pragma once

#include <QColor>
#include <QKeyEvent>
#include <QPoint>
#include <QRect>
#include <QString>
#include <string>
#include <string_view>

#include "platform/ui/commander.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/macroman.h"

namespace tolvane::ui {

using gfx::Point;
using gfx::Rect;

inline QString ToQString(std::string_view macRoman) {
    std::u16string u = gfx::macroman_to_utf16(macRoman);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

inline std::string FromQString(const QString& s) {
    return gfx::utf16_to_macroman(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()),
                                                      static_cast<size_t>(s.size())));
}

inline QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
inline Rect FromQRect(const QRect& r) {
    return Rect::FromSize(r.x(), r.y(), r.width(), r.height());
}
inline QPoint ToQPoint(Point p) { return QPoint(p.h, p.v); }
inline Point FromQPoint(const QPoint& p) { return Point{p.x(), p.y()}; }

uint16_t ModifiersFromQt(Qt::KeyboardModifiers m);
// The key press of a toolkit key event.
KeyPress KeyFromQt(const QKeyEvent& e);

// Routes a key press: menu key equivalents first (Command held), then the target chain. Returns
// true when the event is consumed and the widget must not see it.
bool RouteKeyPress(const KeyPress& k);

}  // namespace tolvane::ui
