#include "jni/library_stack.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine/xerr.h"

#if defined(__SANITIZE_ADDRESS__)
#define KALVEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALVEX_ASAN 1
#endif
#endif
#ifdef KALVEX_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace tolvane::kalvex {

namespace {

// The deepest trees the parser accepts take about half a megabyte of stack; AddressSanitizer's
// frames are several times larger. Pages are backed only once touched.
#ifdef KALVEX_ASAN
constexpr std::size_t stack_size = 32u << 20;
#else
constexpr std::size_t stack_size = 8u << 20;
#endif
// Left unmapped below each stack, wider than any one frame, so that an overflow faults there
// instead of writing into whatever lies below.
constexpr std::size_t guard_size = 64u << 10;

// One library stack and the two contexts a thread switches between: the thread side, where the
// entry waits on its own stack, and the library side, where the work runs.
struct level {
    level() {
        void* p = mmap(nullptr, guard_size + stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (p == MAP_FAILED) throw xerr("out of memory");
        map = static_cast<char*>(p);
        if (mprotect(map, guard_size, PROT_NONE) != 0) {
            munmap(map, guard_size + stack_size);
            throw xerr("out of memory");
        }
    }
    ~level() { munmap(map, guard_size + stack_size); }
    level(const level&) = delete;
    level& operator=(const level&) = delete;

    char* bottom() const { return map + guard_size; }

    char* map;
    ucontext_t thread_side;
    ucontext_t library_side;
    detail::stack_task* work = nullptr;  // what the library side runs
    detail::stack_task* call = nullptr;  // what it asks the thread side to run; null once done
#ifdef KALVEX_ASAN
    // The thread's stack as the sanitizer knows it, and each side's saved fake frames.
    const void* thread_bottom = nullptr;
    std::size_t thread_size = 0;
    void* thread_fake = nullptr;
    void* library_fake = nullptr;
#endif
};

// A thread's library stacks, one per entry in progress: an entry that Java code makes while an
// outer entry waits for it on the thread side takes the next one.
struct thread_stacks {
    std::vector<std::unique_ptr<level>> levels;
    std::size_t depth = 0;    // levels in use; the innermost is levels[depth - 1]
    bool on_library = false;  // the thread runs on levels[depth - 1]'s stack
};

thread_local thread_stacks stacks;

void run_catching(detail::stack_task& t) noexcept {
    try {
        t.call(t.arg);
    } catch (...) {
        t.error = std::current_exception();
    }
}

// The switches, told to AddressSanitizer, which otherwise takes the other stack's frames for
// overflows of this one.

// Thread side: to the library side, until it switches back.
void enter_library(level& l) {
#ifdef KALVEX_ASAN
    __sanitizer_start_switch_fiber(&l.thread_fake, l.bottom(), stack_size);
#endif
    swapcontext(&l.thread_side, &l.library_side);
#ifdef KALVEX_ASAN
    __sanitizer_finish_switch_fiber(l.thread_fake, nullptr, nullptr);
#endif
}

// Library side: to the thread side to run l.call, until the thread side switches back.
void visit_thread(level& l) {
#ifdef KALVEX_ASAN
    __sanitizer_start_switch_fiber(&l.library_fake, l.thread_bottom, l.thread_size);
#endif
    swapcontext(&l.library_side, &l.thread_side);
#ifdef KALVEX_ASAN
    __sanitizer_finish_switch_fiber(l.library_fake, nullptr, nullptr);
#endif
}

// The first function of every library side: runs the work, then goes back to the thread side for
// good. It never returns; the next entry starts a new context on the same stack.
void library_main() {
    level& l = *stacks.levels[stacks.depth - 1];
#ifdef KALVEX_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &l.thread_bottom, &l.thread_size);
#endif
    run_catching(*l.work);
#ifdef KALVEX_ASAN
    __sanitizer_start_switch_fiber(nullptr, l.thread_bottom, l.thread_size);
#endif
    setcontext(&l.thread_side);
    std::abort();  // setcontext returns only when the context is not valid
}

}  // namespace

void detail::run_on_library_stack(stack_task& t) {
    thread_stacks& s = stacks;
    if (s.on_library) return t.call(t.arg);
    if (s.levels.size() == s.depth) s.levels.push_back(std::make_unique<level>());
    level& l = *s.levels[s.depth];
#ifdef KALVEX_ASAN
    // The last entry's first frame never returned and left its poison on the stack.
    __asan_unpoison_memory_region(l.bottom(), stack_size);
#endif
    // A new context each time: the work starts with the thread's present floating-point
    // environment and signal mask.
    if (getcontext(&l.library_side) != 0) throw xerr("out of memory");
    l.library_side.uc_stack.ss_sp = l.bottom();
    l.library_side.uc_stack.ss_size = stack_size;
    l.library_side.uc_link = nullptr;
    makecontext(&l.library_side, library_main, 0);
    l.work = &t;
    l.call = nullptr;
    ++s.depth;
    s.on_library = true;
    enter_library(l);
    while (l.call) {
        stack_task& c = *std::exchange(l.call, nullptr);
        s.on_library = false;
        run_catching(c);
        s.on_library = true;
        enter_library(l);
    }
    s.on_library = false;
    --s.depth;
    if (t.error) std::rethrow_exception(t.error);
}

void detail::run_on_thread_stack(stack_task& t) {
    thread_stacks& s = stacks;
    if (!s.on_library) return t.call(t.arg);
    level& l = *s.levels[s.depth - 1];
    l.call = &t;
    visit_thread(l);
    if (t.error) std::rethrow_exception(t.error);
}

}  // namespace tolvane::kalvex
