/*
 * Keeps one application-wide cursor state (the set shape or registered number, a hide count and a
 * busy flag) and shows it through the toolkit's override cursor. Every setter updates the state
 * and then calls Apply, which works out the shown cursor with hidden over watch over the set
 * shape. Apply keeps at most one override level of ours on the toolkit's stack, and removes it for
 * the arrow. Registered cursors are converted to toolkit bitmaps once, when registered, and looked
 * up by number when shown.
 */
#include "platform/ui/cursor.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QImage>
#include <algorithm>
#include <map>

namespace tolvane::ui {

namespace {

struct Registered {
    QBitmap image, mask;
    gfx::Point hotSpot;
};

// Created on first use, so registering works before any other code of this file has run.
std::map<int16_t, Registered>& registry() {
    static std::map<int16_t, Registered> r;
    return r;
}

CursorShape g_shape = CursorShape::Arrow;
int16_t g_id = 0;
int g_hidden = 0;
bool g_busy = false;
// Lets Apply change or pop only the one level it pushed, never another one.
bool g_overriding = false;  // our level of the toolkit's override cursor is in place

QBitmap ToQBitmap(const gfx::Bitmap& b) {
    // Colour 0 is white and 1 black, so a set bit becomes 1; larger bitmaps are cropped to 16 x 16
    // and smaller ones padded with clear bits.
    QImage im(16, 16, QImage::Format_MonoLSB);
    im.setColor(0, 0xFFFFFFFFu);
    im.setColor(1, 0xFF000000u);
    im.fill(0);
    for (int v = 0; v < std::min(16, b.height()); ++v)
        for (int h = 0; h < std::min(16, b.width()); ++h)
            if (b.get(h, v)) im.setPixel(h, v, 1);
    return QBitmap::fromImage(im);
}

ShownCursor Shown() {
    if (g_hidden > 0) return ShownCursor::Hidden;
    if (g_busy) return ShownCursor::Watch;
    // Each CursorShape has the same position as the ShownCursor of the same name, so the cast
    // keeps the name.
    return static_cast<ShownCursor>(g_shape);
}

QCursor ToolkitCursor(ShownCursor s) {
    switch (s) {
    case ShownCursor::Arrow: return QCursor(Qt::ArrowCursor);
    case ShownCursor::IBeam: return QCursor(Qt::IBeamCursor);
    case ShownCursor::Cross: return QCursor(Qt::CrossCursor);
    case ShownCursor::Plus: return QCursor(Qt::CrossCursor);
    case ShownCursor::Watch: return QCursor(Qt::WaitCursor);
    case ShownCursor::Hand: return QCursor(Qt::OpenHandCursor);
    case ShownCursor::Hidden: return QCursor(Qt::BlankCursor);
    case ShownCursor::Custom: {
        auto it = registry().find(g_id);
        // A number no longer in the registry falls back to the arrow rather than failing.
        if (it == registry().end()) return QCursor(Qt::ArrowCursor);
        return QCursor(it->second.image, it->second.mask, it->second.hotSpot.h,
                       it->second.hotSpot.v);
    }
    }
    return QCursor(Qt::ArrowCursor);
}

// Puts the shown cursor on the screen. The arrow needs no override, so that the toolkit's own
// controls (edit fields) show their cursors.
void Apply() {
    // With no application yet the state is only recorded; the next Apply after startup shows it.
    if (qApp == nullptr) return;
    ShownCursor s = Shown();
    if (s == ShownCursor::Arrow) {
        if (g_overriding) QApplication::restoreOverrideCursor();
        g_overriding = false;
        return;
    }
    // Changing the existing level instead of pushing again keeps the stack one level deep however
    // often the shape changes.
    if (g_overriding)
        QApplication::changeOverrideCursor(ToolkitCursor(s));
    else
        QApplication::setOverrideCursor(ToolkitCursor(s));
    g_overriding = true;
}

}  // namespace

void SetCursor(CursorShape shape) {
    // Resetting the number below keeps GetCursorID at 0 for every standard shape.
    if (shape == CursorShape::Custom) shape = CursorShape::Arrow;  // custom cursors go by number
    if (shape == g_shape) return;
    g_shape = shape;
    g_id = 0;
    Apply();
}

void SetCursor(int16_t id) {
    if (registry().count(id) == 0) {
        SetCursor(CursorShape::Arrow);
        return;
    }
    if (g_shape == CursorShape::Custom && g_id == id) return;
    g_shape = CursorShape::Custom;
    g_id = id;
    Apply();
}

void RegisterCursor(int16_t id, const gfx::Bitmap& image, const gfx::Bitmap& mask,
                    gfx::Point hotSpot) {
    registry()[id] = Registered{ToQBitmap(image), ToQBitmap(mask), hotSpot};
    // Re-applies only when the replaced cursor is the one in use, so the new bitmaps appear at
    // once.
    if (g_shape == CursorShape::Custom && g_id == id) Apply();
}

CursorShape GetCursorShape() { return g_shape; }
int16_t GetCursorID() { return g_id; }

void HideCursor() {
    // Applies only on the 0 to 1 step; nested hides just count.
    if (g_hidden++ == 0) Apply();
}

void ShowCursor() {
    // An extra ShowCursor at 0 is ignored, so the count never goes negative.
    if (g_hidden == 0) return;
    if (--g_hidden == 0) Apply();
}

bool IsCursorHidden() { return g_hidden > 0; }

ShownCursor GetShownCursor() { return Shown(); }

void UpdateShownCursor(bool busy) {
    g_busy = busy;
    Apply();
}

}  // namespace tolvane::ui
