// One generated function: its machine code followed by its constants, in executable memory.
#pragma once

#include "platform/codemem/codemem.h"

#include <cstddef>
#include <utility>

namespace tolvane {

class CodeFrag {
public:
    // Takes a sealed block whose first `code_bytes` bytes are the function's instructions; the
    // function is entered `entry` bytes into them (what lies before is never executed).
    CodeFrag(code_memory block, std::size_t code_bytes, std::size_t entry = 0)
        : block_(std::move(block)), code_bytes_(code_bytes), entry_(entry) {}

    // The entry point.
    const void* func() const { return bytes() + entry_; }

    // The entry point as a function of the given type.
    template <class F>
    F* as() const {
        return reinterpret_cast<F*>(const_cast<void*>(func()));
    }

    std::size_t code_bytes() const { return code_bytes_; }
    const std::byte* bytes() const { return static_cast<const std::byte*>(block_.address()); }
    std::size_t size() const { return block_.size(); }

private:
    code_memory block_;
    std::size_t code_bytes_;
    std::size_t entry_;
};

}  // namespace tolvane
