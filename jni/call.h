// The context of one call from Java into the library.
//
// Every native method opens a jni_call for its JNIEnv. Code deeper down (the dataset proxy, which
// calls back into Java while a model is built or run) finds the environment of the thread it runs
// on through jni_call::current(), never through one stored earlier.
//
// A Java exception raised by such a callback is kept and cleared at once, so that the library makes
// no JNI call while it is pending; the engine then fails with its own error, the entry reports that
// as usual (in emsg), and when the call ends the kept exception is thrown again for the caller.
#pragma once

#include <jni.h>

#include <string>

namespace tolvane::kalvex {

class jni_call {
public:
    explicit jni_call(JNIEnv* env) noexcept;
    // Throws the kept exception again, unless another one is pending by then.
    ~jni_call();
    jni_call(const jni_call&) = delete;
    jni_call& operator=(const jni_call&) = delete;

    JNIEnv* env() const noexcept { return env_; }

    // The innermost call on this thread, or null outside the library's entries.
    static jni_call* current() noexcept;

    // When a Java exception is pending: keeps it (the first one of this call), clears it and
    // returns true. Otherwise false.
    bool keep_pending() noexcept;
    bool has_kept() const noexcept { return kept_ != nullptr; }

private:
    JNIEnv* env_;
    jthrowable kept_ = nullptr;
    jni_call* outer_;
};

// A call on a Kalvex.Model object: also holds the object's monitor, so that calls from several
// Java threads on one model take turns.
class model_call : public jni_call {
public:
    model_call(JNIEnv* env, jobject obj) noexcept;
    ~model_call();
    // False when the monitor could not be taken (a Java exception is then pending).
    bool ok() const noexcept { return locked_; }

private:
    jobject obj_;
    bool locked_;
};

// A new Java string from UTF-8 text, or null (with an exception pending) when that fails.
jstring new_string(JNIEnv* env, const std::string& text);

// The UTF-8 bytes of a Java string. Throws std::runtime_error "GetStringUTFChars() failed" (an
// exception is then pending in Java) when they cannot be had; null gives "".
std::string java_string(JNIEnv* env, jstring s);

}  // namespace tolvane::kalvex
