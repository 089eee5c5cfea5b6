/*
 * Keeps two registries, one for windows and one for views, that map layout numbers to builder
 * functions. Making a pane from a number calls its builder, then FinishCreate. Registering a
 * number again replaces the builder it had.
 */
#include "platform/ui/layout.h"

#include <map>

namespace tolvane::ui {
namespace {
// Function-local statics are built on first call, so registering from another file's static
// initialisers does not depend on initialisation order.
std::map<LayoutID, WindowBuilder>& windows() {
    static std::map<LayoutID, WindowBuilder> m;
    return m;
}
std::map<LayoutID, ViewBuilder>& views() {
    static std::map<LayoutID, ViewBuilder> m;
    return m;
}
}  // namespace

void RegisterWindowLayout(LayoutID id, WindowBuilder builder) {
    windows()[id] = std::move(builder);
}
void RegisterViewLayout(LayoutID id, ViewBuilder builder) { views()[id] = std::move(builder); }
bool HasWindowLayout(LayoutID id) { return windows().count(id) != 0; }

WindowPane* MakeWindowFromLayout(LayoutID id, Commander* super) {
    auto it = windows().find(id);
    if (it == windows().end()) return nullptr;
    // FinishCreate is skipped only when the builder returns null.
    WindowPane* w = it->second(super);
    if (w != nullptr) w->FinishCreate();
    return w;
}

View* MakeViewFromLayout(LayoutID id, View* container, Commander* super) {
    auto it = views().find(id);
    if (it == views().end()) return nullptr;
    View* v = it->second(container, super);
    if (v != nullptr) v->FinishCreate();
    return v;
}

}  // namespace tolvane::ui
