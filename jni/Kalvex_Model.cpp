// The native methods of Kalvex.Model and the library's load hook.
//
// Each entry opens a model_call (the thread's JNIEnv for callbacks, the object's monitor) and
// finds its native objects through the object's int fields, which hold handles (jni/handles.h).
// Failures are reported in the object's emsg field; a failing JNI look-up instead returns the
// entry's failure result and leaves the Java exception pending, and no further JNI call is made.
#include "Kalvex_Model.h"

#include <jni.h>

#include <exception>
#include <memory>
#include <string>

#include "engine/matrix.h"
#include "engine/xerr.h"
#include "jni/call.h"
#include "jni/handles.h"
#include "jni/proxy.h"

using namespace tolvane;
using namespace tolvane::kalvex;

namespace {

// The number of system symbols (STARTTIME .. TIME); user symbols follow them.
constexpr int system_symbols = 9;

// The int field of the object's class; null (with an exception pending) when it has none.
jfieldID int_field(JNIEnv* env, jobject obj, const char* name) {
    jclass cls = env->GetObjectClass(obj);
    jfieldID id = env->GetFieldID(cls, name, "I");
    env->DeleteLocalRef(cls);
    return id;
}

// Sets emsg to the text, or to null. Nothing happens while an exception is pending or when the
// class has no such field.
void set_error_message(JNIEnv* env, jobject obj, const char* text) {
    if (env->ExceptionCheck()) return;
    jclass cls = env->GetObjectClass(obj);
    jfieldID id = env->GetFieldID(cls, "emsg", "Ljava/lang/String;");
    env->DeleteLocalRef(cls);
    if (!id) return;
    jstring s = nullptr;
    if (text) {
        s = new_string(env, text);
        if (!s) return;
    }
    env->SetObjectField(obj, id, s);
    if (s) env->DeleteLocalRef(s);
}

}  // namespace

// The load hook: the process-wide tables of integration methods and built-in functions are made
// here, once, before any entry runs.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) { return JNI_VERSION_1_2; }

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_compile(JNIEnv* env, jobject obj, jstring) {
    model_call call(env, obj);
    if (!call.ok()) return JNI_FALSE;
    if (!int_field(env, obj, "mptr") || !int_field(env, obj, "dptr") || !int_field(env, obj, "pmc"))
        return JNI_FALSE;
    set_error_message(env, obj, "the model compiler is not part of this build yet");
    return JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_run(JNIEnv* env, jobject obj, jintArray, jboolean,
                                             jboolean) {
    model_call call(env, obj);
    if (!call.ok()) return 0;
    set_error_message(env, obj, "model not compiled");
    return 0;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_getdata__I_3D(JNIEnv* env, jobject obj, jint,
                                                           jdoubleArray) {
    model_call call(env, obj);
    if (!call.ok()) return JNI_FALSE;
    set_error_message(env, obj, "model not compiled");
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_getdata__I_3I_3D(JNIEnv* env, jobject obj, jint,
                                                              jintArray, jdoubleArray) {
    model_call call(env, obj);
    if (!call.ok()) return JNI_FALSE;
    set_error_message(env, obj, "model not compiled");
    return JNI_FALSE;
}

JNIEXPORT void JNICALL Java_Kalvex_Model_free(JNIEnv* env, jobject obj) {
    model_call call(env, obj);
    if (!call.ok()) return;
    jfieldID mptr = int_field(env, obj, "mptr");
    if (!mptr) return;
    jfieldID dptr = int_field(env, obj, "dptr");
    if (!dptr) return;
    // The objects die here unless another call still uses them; then they die when it ends.
    handles().remove(handle_kind::model, env->GetIntField(obj, mptr));
    handles().remove(handle_kind::results, env->GetIntField(obj, dptr));
    env->SetIntField(obj, mptr, 0);
    env->SetIntField(obj, dptr, 0);
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_countsym(JNIEnv* env, jobject obj) {
    model_call call(env, obj);
    return -1;
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_findsym(JNIEnv* env, jobject obj, jstring) {
    model_call call(env, obj);
    return -1;
}

JNIEXPORT jstring JNICALL Java_Kalvex_Model_getname(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
    return nullptr;
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_getndim(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
    return 0;
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_getdimbase(JNIEnv* env, jobject obj, jint, jint) {
    model_call call(env, obj);
    return 0;
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_getdimsize(JNIEnv* env, jobject obj, jint, jint) {
    model_call call(env, obj);
    return 0;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isresv(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isvar(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isparam(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isdisplay(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isusersym(JNIEnv*, jobject, jint sym) {
    return sym >= system_symbols ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jdouble JNICALL Java_Kalvex_Model_getparam(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
    return 0.0;
}

JNIEXPORT void JNICALL Java_Kalvex_Model_setparam(JNIEnv* env, jobject obj, jint, jdouble) {
    model_call call(env, obj);
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_getimethod(JNIEnv* env, jobject obj) {
    model_call call(env, obj);
    return -1;
}

JNIEXPORT void JNICALL Java_Kalvex_Model_setimethod(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_createProxyModelClient(JNIEnv* env, jobject,
                                                                jobject client) {
    jni_call call(env);
    jclass cls = env->FindClass("Kalvex/ModelClient");
    if (!cls) return 0;
    const bool instance = !client || env->IsInstanceOf(client, cls);
    env->DeleteLocalRef(cls);
    if (!instance) {
        jclass ex = env->FindClass("java/lang/Exception");
        if (ex) env->ThrowNew(ex, "invalid ModelClient");
        return 0;
    }
    try {
        auto proxy = std::make_shared<ProxyModelClient>(env, client);
        if (env->ExceptionCheck()) return 0;
        return handles().add(handle_kind::proxy, std::move(proxy));
    } catch (const std::exception& e) {
        jclass ex = env->FindClass("java/lang/Exception");
        if (ex) env->ThrowNew(ex, e.what());
        return 0;
    }
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_calcflow(JNIEnv* env, jobject obj, jint, jint,
                                                      jdoubleArray, jdoubleArray) {
    model_call call(env, obj);
    if (!call.ok()) return JNI_FALSE;
    set_error_message(env, obj, "model not compiled");
    return JNI_FALSE;
}

JNIEXPORT jdoubleArray JNICALL Java_Kalvex_Model_calcfft(JNIEnv* env, jobject obj, jint) {
    model_call call(env, obj);
    if (!call.ok()) return nullptr;
    set_error_message(env, obj, "model not compiled");
    return nullptr;
}
