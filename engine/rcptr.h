// Intrusive reference counting.
//
// An RCObj starts with count 0. The first RCBase/RCPtr that takes it raises the count to 1 and the
// last one to let go deletes it through its virtual destructor. An object that never gets a counted
// reference must be deleted by whoever made it. Counts are plain integers: objects are shared within
// one thread of control only.
#pragma once

#include <type_traits>

namespace tolvane {

class RCObj {
public:
    RCObj() noexcept = default;
    // A copy is a new object: it starts uncounted, and assignment leaves the target's count alone.
    RCObj(const RCObj&) noexcept {}
    RCObj& operator=(const RCObj&) noexcept { return *this; }
    virtual ~RCObj() = default;

private:
    friend class RCBase;
    int rc_ = 0;
};

// One counted reference to an RCObj, or null.
class RCBase {
public:
    RCBase(RCObj* p = nullptr) noexcept : p_(p) { add_ref(); }
    RCBase(const RCBase& o) noexcept : p_(o.p_) { add_ref(); }
    // The new object is counted before the old one is released, and its pointer is read before
    // that release too, so self-assignment, or assigning a reference that lives inside the old
    // object, is safe.
    RCBase& operator=(const RCBase& o) noexcept {
        RCObj* np = o.p_;
        if (np) ++np->rc_;
        del_ref();
        p_ = np;
        return *this;
    }
    ~RCBase() { del_ref(); }

    // Releases the reference and becomes null.
    void clear() noexcept {
        del_ref();
        p_ = nullptr;
    }
    // The object's current count; 0 for null.
    int refs() const noexcept { return p_ ? p_->rc_ : 0; }
    // True when both refer to the same object (or both are null).
    bool operator==(const RCBase& o) const noexcept { return p_ == o.p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

protected:
    void add_ref() const noexcept {
        if (p_) ++p_->rc_;
    }
    // Drops one count and deletes the object at 0. The pointer is left as it is, so every caller
    // overwrites it or is the destructor; that is why this is not public.
    void del_ref() noexcept {
        if (p_ && --p_->rc_ == 0) delete p_;
    }

    RCObj* p_;
};

// One counted reference seen through T. Counting goes through the RCBase part, access through the
// typed pointer to the same object.
template <class T>
class RCPtr : public RCBase {
public:
    RCPtr(T* p = nullptr) noexcept : RCBase(p), t_(p) {}
    RCPtr(const RCPtr& o) noexcept : RCBase(o), t_(o.t_) {}
    // A reference to a derived type converts to one to its base (RCPtr<DSFFT> to RCPtr<XYDataset>).
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RCPtr(const RCPtr<U>& o) noexcept : RCBase(o), t_(o.get()) {}

    // o may live inside the object released here: its typed pointer is read first.
    RCPtr& operator=(const RCPtr& o) noexcept {
        T* nt = o.t_;
        RCBase::operator=(o);
        t_ = nt;
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RCPtr& operator=(const RCPtr<U>& o) noexcept {
        T* nt = o.get();
        RCBase::operator=(o);
        t_ = nt;
        return *this;
    }

    void clear() noexcept {
        RCBase::clear();
        t_ = nullptr;
    }

    // No null test.
    T* get() const noexcept { return t_; }
    T* operator->() const noexcept { return t_; }
    T& operator*() const noexcept { return *t_; }

private:
    T* t_;
};

}  // namespace tolvane
