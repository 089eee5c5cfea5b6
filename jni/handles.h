// The table of native objects that Java objects refer to.
//
// A Java object keeps its native objects in int fields. Those hold small handles into this table,
// never addresses: an address does not fit a Java int on a 64-bit host, and a handle can be
// checked. A handle is a slot number and the slot's generation, so a handle that outlived its
// object, one made up by the Java side, or one of another kind finds nothing instead of a wrong
// object.
//
// Objects are held by shared pointers: a call that found an object keeps it alive while it works,
// even if another thread removes the handle meanwhile. The table is safe for concurrent use.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace tolvane::kalvex {

enum class handle_kind : unsigned char { none, model, results, proxy };

class handle_table {
public:
    // Slots are numbered 1 .. max_slots - 1; the generation takes the bits above them.
    static constexpr int slot_bits = 20;
    static constexpr int max_slots = 1 << slot_bits;
    static constexpr int generation_mask = (1 << (31 - slot_bits)) - 1;

    // Stores obj (not null) under a new handle, always > 0. Throws xerr "too many objects" when
    // every slot is in use.
    int add(handle_kind kind, std::shared_ptr<void> obj);
    // The object of a live handle of that kind; null for 0, a stale or unknown handle, or one of
    // another kind.
    std::shared_ptr<void> get(handle_kind kind, int handle) const;
    // Removes a live handle and returns its object (null as for get).
    std::shared_ptr<void> remove(handle_kind kind, int handle);
    // Number of live handles.
    int size() const;

    template <class T>
    std::shared_ptr<T> get_as(handle_kind kind, int handle) const {
        return std::static_pointer_cast<T>(get(kind, handle));
    }

private:
    struct slot {
        std::shared_ptr<void> obj;
        handle_kind kind = handle_kind::none;
        int generation = 0;
    };
    // The slot of a live handle of that kind, or null. Called with the lock held.
    const slot* find(handle_kind kind, int handle) const;

    mutable std::mutex mu_;
    std::vector<slot> slots_ = std::vector<slot>(1);  // slot 0 is never used
    std::vector<int> free_;
    int live_ = 0;
};

// The library's one table.
handle_table& handles();

}  // namespace tolvane::kalvex
