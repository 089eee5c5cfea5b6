// The mouse cursor. The program sets one cursor for the whole application (the pane under the
// mouse chooses it as the mouse moves, through Pane::AdjustMouseSelf); the watch cursor of a busy
// spell covers it, and a hidden cursor covers both. Cursors of the program's own drawing are
// registered under numbers.
#pragma once

#include <cstdint>

#include "platform/gfx/geometry.h"
#include "platform/gfx/port.h"

namespace tolvane::ui {

enum class CursorShape : uint8_t { Arrow, IBeam, Cross, Plus, Watch, Hand, Custom };

// Sets the application's cursor to a standard shape, or to a cursor registered under `id`
// (an unregistered number gives the arrow).
void SetCursor(CursorShape shape);
void SetCursor(int16_t id);
// Registers a 16 x 16 cursor: set bits of `image` are black, set bits of `mask` opaque (a set
// image bit outside the mask is drawn inverted); `hotSpot` is the point that clicks.
void RegisterCursor(int16_t id, const gfx::Bitmap& image, const gfx::Bitmap& mask,
                    gfx::Point hotSpot);

// What has been set: the shape (Custom for a registered cursor) and its number.
CursorShape GetCursorShape();
int16_t GetCursorID();

// Hiding is counted: every HideCursor needs its ShowCursor.
void HideCursor();
void ShowCursor();
bool IsCursorHidden();

// What the screen shows now: the hidden cursor over the watch over the application's cursor.
enum class ShownCursor : uint8_t { Arrow, IBeam, Cross, Plus, Watch, Hand, Custom, Hidden };
ShownCursor GetShownCursor();

// The layer's own hook: the busy count changed (application.cpp).
void UpdateShownCursor(bool busy);

}  // namespace tolvane::ui
