/*
 * Owns one anonymous private mapping for generated code. The constructor maps whole pages
 * read-write, bytes() hands out the requested size for writing, and seal() switches the whole
 * mapping to read-execute and makes the instruction cache coherent. After sealing, bytes() returns
 * empty, so nothing can be written into executable memory through it. Moves hand the mapping over
 * and leave the source empty, and release() unmaps and resets every field for both the destructor
 * and move assignment.
 */
#include "platform/codemem/codemem.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Rounds up to a multiple of the page size, using 4096 when sysconf gives no positive answer; the
// guard throws before n + p - 1 could wrap. Example: n = 5000 with 4096-byte pages gives (5000 +
// 4095) / 4096 * 4096 = 8192.
std::size_t page_round(std::size_t n) {
    long page = sysconf(_SC_PAGESIZE);
    std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
    if (n > SIZE_MAX - (p - 1)) throw std::bad_alloc();
    return (n + p - 1) / p * p;
}

}  // namespace

code_memory::code_memory(std::size_t size) : size_(size) {
    // A zero size still maps one page, because mmap refuses a zero length; size_ keeps the
    // requested 0.
    mapped_ = page_round(size == 0 ? 1 : size);
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<std::byte*>(p);
}

code_memory::~code_memory() { release(); }

code_memory::code_memory(code_memory&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      sealed_(std::exchange(other.sealed_, false)) {}

code_memory& code_memory::operator=(code_memory&& other) noexcept {
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        sealed_ = std::exchange(other.sealed_, false);
    }
    return *this;
}

void code_memory::release() noexcept {
    // munmap gets mapped_, the rounded length that mmap was given.
    if (base_) munmap(base_, mapped_);
    base_ = nullptr;
    size_ = mapped_ = 0;
    sealed_ = false;
}

std::span<std::byte> code_memory::bytes() {
    if (sealed_ || !base_) return {};
    return {base_, size_};
}

void code_memory::seal() {
    if (sealed_ || !base_) return;
    if (mprotect(base_, mapped_, PROT_READ | PROT_EXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "sealing generated code");
    // Data written through the data cache must reach the instruction fetch path (PowerPC needs
    // dcbst/icbi; on x86 this is a no-op).
    char* b = reinterpret_cast<char*>(base_);
    // Covers the whole mapping, including the zero tail past size_.
    __builtin___clear_cache(b, b + mapped_);
    sealed_ = true;
}

}  // namespace tolvane
