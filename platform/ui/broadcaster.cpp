/*
 * Keeps two-way links between broadcasters and listeners: each side holds a vector of the other,
 * and every add, remove and destructor updates both sides so neither keeps a pointer to a partner
 * that has gone.
 */
#include "platform/ui/broadcaster.h"

#include <algorithm>

namespace tolvane::ui {
namespace {
// Removes only the first match, which is enough because AddListener never links the same pair
// twice.
template <class T>
void erase_one(std::vector<T*>& v, const T* x) {
    auto it = std::find(v.begin(), v.end(), x);
    if (it != v.end()) v.erase(it);
}
}  // namespace

Broadcaster::~Broadcaster() {
    for (Listener* l : listeners_) erase_one(l->broadcasters_, this);
}

void Broadcaster::AddListener(Listener* l) {
    // A null or already registered listener is ignored.
    if (l == nullptr || HasListener(l)) return;
    listeners_.push_back(l);
    l->broadcasters_.push_back(this);
}

void Broadcaster::RemoveListener(Listener* l) {
    if (!HasListener(l)) return;
    erase_one(listeners_, l);
    erase_one(l->broadcasters_, this);
}

bool Broadcaster::HasListener(const Listener* l) const {
    return std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end();
}

void Broadcaster::BroadcastMessage(MessageT message, void* param) {
    if (!broadcasting_) return;
    // Walk a copy, but skip listeners that went away while earlier ones were told.
    std::vector<Listener*> copy = listeners_;
    // The copy keeps the walk valid if a listener unlinks itself or dies when told; the
    // HasListener check skips those.
    for (Listener* l : copy)
        if (HasListener(l) && l->IsListening()) l->ListenToMessage(message, param);
}

bool Listener::IsListeningTo(const Broadcaster* b) const {
    return std::find(broadcasters_.begin(), broadcasters_.end(), b) != broadcasters_.end();
}

Listener::~Listener() {
    std::vector<Broadcaster*> copy = broadcasters_;
    for (Broadcaster* b : copy) erase_one(b->listeners_, this);
}

}  // namespace tolvane::ui
