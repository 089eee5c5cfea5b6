// A snapshot of the floating-point exception flags of the calling thread.
//
// Exceptions are never trapped. Runs and solvers clear the flags (reset), work, then take a
// snapshot; only invalid operation, overflow and divide-by-zero count as a failure (any).
#pragma once

namespace tolvane {

class fpex {
public:
    fpex() noexcept { check(); }

    // Retakes the snapshot.
    void check() noexcept;
    // Clears the five flags of the processor; the snapshot is not changed.
    static void reset() noexcept;
    // The five flags of the snapshot, as FE_* bits; set makes them the processor's five flags.
    int flags() const noexcept { return flags_; }
    static void set(int flags) noexcept;

    // Invalid operation, overflow or divide-by-zero was set in the snapshot.
    bool any() const noexcept;
    bool invalid() const noexcept;
    bool overflow() const noexcept;
    bool zerodiv() const noexcept;
    bool underflow() const noexcept;
    bool inexact() const noexcept;

private:
    int flags_ = 0;
};

}  // namespace tolvane
