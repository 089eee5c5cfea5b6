/*
 * Tracks the JNI calls in progress on each thread and converts text between std::string and Java
 * strings. Each jni_call links itself into a thread-local chain when made and unlinks when
 * destroyed, so current() gives the innermost. keep_pending lets code clear a pending Java
 * exception and go on making JNI calls; the first one kept is thrown when the call ends.
 * model_call also holds the object's monitor while it lives, when MonitorEnter succeeded.
 * new_string decodes UTF-8 leniently into UTF-16, and java_string copies out the JVM's modified
 * UTF-8 bytes.
 */
#include "jni/call.h"

#include <stdexcept>
#include <string>

namespace tolvane::kalvex {

namespace {
// The innermost live call on this thread; calls nest in stack order, so they must be destroyed in
// reverse order of construction.
thread_local jni_call* innermost = nullptr;
}

jni_call::jni_call(JNIEnv* env) noexcept : env_(env), outer_(innermost) { innermost = this; }

jni_call::~jni_call() {
    innermost = outer_;
    // The kept exception is thrown only if nothing is pending by then; otherwise the pending one
    // stands.
    if (kept_ && !env_->ExceptionCheck()) env_->Throw(kept_);
}

jni_call* jni_call::current() noexcept { return innermost; }

bool jni_call::keep_pending() noexcept {
    if (!env_->ExceptionCheck()) return false;
    jthrowable t = env_->ExceptionOccurred();
    env_->ExceptionClear();
    // Only the first exception is kept; later ones are cleared and their references dropped.
    if (!kept_)
        kept_ = t;
    else
        env_->DeleteLocalRef(t);
    return true;
}

model_call::model_call(JNIEnv* env, jobject obj) noexcept
    : jni_call(env), obj_(obj), locked_(env->MonitorEnter(obj) == JNI_OK) {}

model_call::~model_call() {
    // Only a monitor actually entered is exited; a failed MonitorEnter leaves nothing to exit.
    if (locked_) env()->MonitorExit(obj_);
}

// Decoded here rather than by NewStringUTF, which expects the JVM's modified UTF-8 and must not be
// given malformed bytes: well-formed UTF-8 sequences become their characters (as surrogate pairs
// beyond the basic plane), any other byte stands for itself as in Latin-1.
jstring new_string(JNIEnv* env, const std::string& text) {
    std::u16string u;
    u.reserve(text.size());
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = b[i];
        // Lead bytes C2–DF, E0–EF and F0–F4 start 1, 2 and 3 continuation bytes; C0, C1, F5 and
        // up, and stray continuation bytes start none.
        int extra = c >= 0xF0 && c < 0xF5   ? 3
                    : c >= 0xE0 && c < 0xF0 ? 2
                    : c >= 0xC2 && c < 0xE0 ? 1
                                            : 0;
        char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
        // The sequence must fit in the bytes left; e.g. C3 A9 gives cp = 0x03<<6 | 0x29 = 0xE9.
        bool valid = extra > 0 && n - i > static_cast<size_t>(extra);
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned cc = b[i + static_cast<size_t>(k)];
            if ((cc & 0xC0) != 0x80) valid = false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not characters.
        if (valid && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
                      (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            u.push_back(static_cast<char16_t>(c));
            ++i;
        } else if (cp >= 0x10000) {
            // E.g. 0x1F600 becomes 0xF600, giving the pair D83D DE00.
            cp -= 0x10000;
            u.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            u.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            i += static_cast<size_t>(extra) + 1;
        } else {
            u.push_back(static_cast<char16_t>(cp));
            i += static_cast<size_t>(extra) + 1;
        }
    }
    return env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

std::string java_string(JNIEnv* env, jstring s) {
    if (!s) return std::string();
    // The length is in modified UTF-8 bytes, matching what GetStringUTFChars returns, not the
    // character count.
    const jsize len = env->GetStringUTFLength(s);
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars) throw std::runtime_error("GetStringUTFChars() failed");
    std::string text(chars, static_cast<size_t>(len));
    env->ReleaseStringUTFChars(s, chars);
    return text;
}

}  // namespace tolvane::kalvex
