// An owning heap array that does not store its length; the owner keeps it. Elements of plain types
// are not initialised. Not copyable (nothing needs to copy one); it can be moved.
#pragma once

#include <memory>
#include <utility>

namespace tolvane {

template <class T>
class array {
public:
    array() noexcept = default;
    explicit array(int n) : p_(new T[n]) {}
    array(const array&) = delete;
    array& operator=(const array&) = delete;
    array(array&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    array& operator=(array&& o) noexcept {
        if (this != std::addressof(o)) {
            delete[] p_;
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~array() { delete[] p_; }

    // Replaces the block by a new one of n elements (old contents are not kept) and returns it.
    // Should the allocation fail, the array is left empty rather than pointing at the freed block.
    T* alloc(int n) {
        delete[] p_;
        p_ = nullptr;
        p_ = new T[n];
        return p_;
    }

    T& operator[](int i) noexcept { return p_[i]; }
    const T& operator[](int i) const noexcept { return p_[i]; }
    operator T*() const noexcept { return p_; }
    T* operator&() const noexcept { return p_; }
    // Whether the array holds a block (made by alloc or the sized constructor, not yet moved away).
    bool allocated() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace tolvane
