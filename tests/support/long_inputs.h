// Long but legal model texts, and a way to run code on a thread with a small stack, for the tests
// that no input can exhaust the stack of the process that holds the engine.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace tolvane::test {

// True in the builds whose frames are several times larger (sanitizers) or whose runs are slow
// (qemu): long inputs are made shorter there.
#if defined(__SANITIZE_ADDRESS__) || defined(__powerpc__)
inline constexpr bool slow_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool slow_build = true;
#else
inline constexpr bool slow_build = false;
#endif
#else
inline constexpr bool slow_build = false;
#endif

// The stack that the engine must make do with: a Java thread's 1 MB (the JNI library runs on the
// caller's threads), with margin. The sanitizers' frames are larger.
inline constexpr std::size_t small_stack = slow_build ? 8u << 20 : 512u << 10;

// `FLOW y = a op a op ... op a` with n operands a (n - 1 operators), after a = 0.5 and INIT y = 0;
// op is written with blanks around it.
inline std::string operator_chain(const std::string& op, int n) {
    std::string text = "a = 0.5 INIT y = 0 FLOW y = a";
    text.reserve(text.size() + static_cast<size_t>(n) * (op.size() + 3));
    for (int i = 1; i < n; ++i) {
        text += ' ';
        text += op;
        text += " a";
    }
    return text;
}

// The offset of the k-th operator (from 1) of operator_chain(op, n).
inline int chain_operator_at(const std::string& op, int k) {
    const int head = static_cast<int>(std::string("a = 0.5 INIT y = 0 FLOW y = a").size());
    return head + (k - 1) * static_cast<int>(op.size() + 3) + 1;
}

// n + 1 converters a0 = a1 + 1, a1 = a2 + 1, ..., an = TIME, and FLOW y = a0: a chain of equations
// n deep, written from a0 down (forward) or from an up (reversed). a0 = TIME + n.
inline std::string equation_chain(int n, bool reversed) {
    std::string text = "INIT y = 0 FLOW y = a0 ";
    auto eq = [&text](int i) {
        text += 'a' + std::to_string(i) + " = a" + std::to_string(i + 1) + " + 1 ";
    };
    if (reversed) {
        text += 'a' + std::to_string(n) + " = TIME ";
        for (int i = n - 1; i >= 0; --i) eq(i);
    } else {
        for (int i = 0; i < n; ++i) eq(i);
        text += 'a' + std::to_string(n) + " = TIME ";
    }
    return text;
}

// Runs f on a new thread with a stack of `bytes` and waits for it; an exception f throws is thrown
// here. A stack overflow ends the process, as it would end a Java process.
inline void on_small_stack(std::size_t bytes, const std::function<void()>& f) {
    struct job {
        const std::function<void()>* f;
        std::exception_ptr error;
    } j{&f, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t t;
    const int made = pthread_create(
        &t, &attr,
        [](void* p) -> void* {
            auto* jb = static_cast<job*>(p);
            try {
                (*jb->f)();
            } catch (...) {
                jb->error = std::current_exception();
            }
            return nullptr;
        },
        &j);
    pthread_attr_destroy(&attr);
    if (made != 0) {
        f();  // no thread to be had: run here
        return;
    }
    pthread_join(t, nullptr);
    if (j.error) std::rethrow_exception(j.error);
}

}  // namespace tolvane::test
