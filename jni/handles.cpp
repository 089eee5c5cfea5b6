#include "jni/handles.h"

#include "engine/xerr.h"

namespace tolvane::kalvex {

int handle_table::add(handle_kind kind, std::shared_ptr<void> obj) {
    std::lock_guard lock(mu_);
    int index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        if (static_cast<int>(slots_.size()) >= max_slots) throw xerr("too many objects");
        slots_.emplace_back();
        index = static_cast<int>(slots_.size()) - 1;
    }
    slot& s = slots_[static_cast<size_t>(index)];
    s.obj = std::move(obj);
    s.kind = kind;
    ++live_;
    return s.generation << slot_bits | index;
}

const handle_table::slot* handle_table::find(handle_kind kind, int handle) const {
    if (handle <= 0 || kind == handle_kind::none) return nullptr;
    const int index = handle & (max_slots - 1);
    const int generation = handle >> slot_bits;
    if (index == 0 || index >= static_cast<int>(slots_.size())) return nullptr;
    const slot& s = slots_[static_cast<size_t>(index)];
    if (s.kind != kind || s.generation != generation) return nullptr;
    return &s;
}

std::shared_ptr<void> handle_table::get(handle_kind kind, int handle) const {
    std::lock_guard lock(mu_);
    const slot* s = find(kind, handle);
    return s ? s->obj : nullptr;
}

std::shared_ptr<void> handle_table::remove(handle_kind kind, int handle) {
    std::shared_ptr<void> obj;
    {
        std::lock_guard lock(mu_);
        const slot* found = find(kind, handle);
        if (!found) return nullptr;
        const int index = handle & (max_slots - 1);
        slot& s = slots_[static_cast<size_t>(index)];
        obj = std::move(s.obj);
        s.obj.reset();
        s.kind = handle_kind::none;
        // The next object in this slot gets another handle, so this one stays dead.
        s.generation = (s.generation + 1) & generation_mask;
        free_.push_back(index);
        --live_;
    }
    // The object is destroyed, when this was its last owner, by the caller outside the lock.
    return obj;
}

int handle_table::size() const {
    std::lock_guard lock(mu_);
    return live_;
}

// Never destroyed: objects still in the table at exit may belong to a Java runtime that is
// already gone.
handle_table& handles() {
    static handle_table* table = new handle_table;
    return *table;
}

}  // namespace tolvane::kalvex
