// Memory that holds generated machine code.
//
// A block is mapped readable and writable, filled by the code generator through `bytes()`, and then
// sealed: from then on it is readable and executable, never writable, and the processor's
// instruction cache has been made coherent with what was written. Unsealed memory is never
// executable. Blocks are page-granular; the unused tail of the last page stays zero.
#pragma once

#include <cstddef>
#include <span>

namespace tolvane {

class code_memory {
public:
    // Maps `size` writable bytes (at least one). Throws std::bad_alloc when the system refuses.
    explicit code_memory(std::size_t size);
    ~code_memory();

    code_memory(code_memory&& other) noexcept;
    code_memory& operator=(code_memory&& other) noexcept;
    code_memory(const code_memory&) = delete;
    code_memory& operator=(const code_memory&) = delete;

    // The writable bytes; empty once the block is sealed.
    std::span<std::byte> bytes();

    // Makes the block read-execute and flushes the instruction cache over it. Throws
    // std::system_error when the protection cannot be changed. Sealing twice does nothing.
    void seal();

    bool sealed() const { return sealed_; }
    std::size_t size() const { return size_; }

    // Address of the first byte (an entry point once sealed).
    const void* address() const { return base_; }

private:
    void release() noexcept;

    std::byte* base_ = nullptr;
    std::size_t size_ = 0;    // bytes asked for
    std::size_t mapped_ = 0;  // bytes mapped (whole pages)
    bool sealed_ = false;
};

}  // namespace tolvane
