// Deep work on a stack of the library's own.
//
// The engine recurses over expression trees (reading them, linking, code generation, the
// interpreter's first run, deletion) as deep as the parser lets a tree grow, which takes more stack
// than a Java thread may have: thread pools often give their threads 256 KB or less. The library
// therefore never does that work on its caller's stack. on_library_stack(f) runs f on the same
// thread, switched (swapcontext) onto a stack that the library maps for the thread, with an
// unmapped guard zone below it; thread-locals, the thread's JNIEnv and the Java runtime's view of
// the thread stay what they were. Java must never run on that stack: code inside f that calls
// into Java goes back to the thread's own stack for that call through on_thread_stack(g), which
// runs g where the entry switched away and then returns to f.
//
// A C++ exception thrown by f or g is caught on its own stack and thrown again on the other, where
// the caller waits; no unwinding crosses a switch.
//
// Each switch saves and restores the floating-point environment with the rest of the context: f
// starts with the thread's environment (rounding mode, flags), flags raised on the library stack are
// seen there only (a run reads its own), and after f the thread's environment is as the thread's
// side left it. A call into Java through on_thread_stack leaves f's flags alone.
//
// Calls nest: on the library stack on_library_stack just calls f, on the thread's stack
// on_thread_stack just calls g, and an entry that Java code called from g makes on the way down
// gets a library stack of its own. A thread's stacks are kept for its next calls and unmapped when
// the thread ends.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvane::kalvex {

namespace detail {

struct stack_task {
    void (*call)(void* arg);
    void* arg;
    std::exception_ptr error;  // what call threw, caught on the stack it ran on
};

// Run the task on the library stack or on the thread's own stack, and throw its exception here.
// run_on_library_stack throws xerr "out of memory" when no stack can be mapped.
void run_on_library_stack(stack_task& t);
void run_on_thread_stack(stack_task& t);

template <class F>
void invoke(void* f) {
    (*static_cast<F*>(f))();
}

template <class F, class Run>
std::invoke_result_t<F&> run_with(F& f, Run run) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        stack_task t{&invoke<F>, std::addressof(f), nullptr};
        run(t);
    } else {
        std::optional<R> result;
        auto keep = [&] { result.emplace(f()); };
        stack_task t{&invoke<decltype(keep)>, std::addressof(keep), nullptr};
        run(t);
        return std::move(*result);
    }
}

}  // namespace detail

// Runs f() on the calling thread's library stack and returns its result; what f throws is thrown
// here. Throws xerr "out of memory" (without calling f) when no stack can be had.
template <class F>
std::invoke_result_t<F&> on_library_stack(F&& f) {
    return detail::run_with(f, detail::run_on_library_stack);
}

// Runs g() on the calling thread's own stack and returns its result; what g throws is thrown here.
template <class G>
std::invoke_result_t<G&> on_thread_stack(G&& g) {
    return detail::run_with(g, detail::run_on_thread_stack);
}

}  // namespace tolvane::kalvex
