// Layouts by number: each window, dialog or panel layout is a C++ function that builds its panes.
// Making a window from a layout builds it and then finishes it (FinishCreate, sub-panes first).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/window.h"

namespace tolvane::ui {

using LayoutID = int16_t;

// Builds a window (hidden) under the given super-commander. The window owns itself.
using WindowBuilder = std::function<WindowPane*(Commander* super)>;
// Builds a view inside a container view, with `super` as the commander of any fields in it.
using ViewBuilder = std::function<View*(View* container, Commander* super)>;

void RegisterWindowLayout(LayoutID id, WindowBuilder builder);
void RegisterViewLayout(LayoutID id, ViewBuilder builder);
bool HasWindowLayout(LayoutID id);

// The finished window of a layout; null when no layout has that number.
WindowPane* MakeWindowFromLayout(LayoutID id, Commander* super);
// The finished view of a layout; null when no layout has that number.
View* MakeViewFromLayout(LayoutID id, View* container, Commander* super);

}  // namespace tolvane::ui
