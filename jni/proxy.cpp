#include "jni/proxy.h"

#include "engine/xerr.h"
#include "jni/call.h"
#include "jni/library_stack.h"

namespace tolvane::kalvex {

DMatrix::DMatrix(JNIEnv* env, jobjectArray columns) {
    // matrix() starts as 0 rows of 1 column; its destructor frees the storage if a check throws.
    const jsize n = env->GetArrayLength(columns);
    jsize len = 0;
    for (jsize c = 0; c < n; ++c) {
        auto column = static_cast<jdoubleArray>(env->GetObjectArrayElement(columns, c));
        if (env->ExceptionCheck()) throw xerr("error getting array elements");
        // A missing column counts as an empty one.
        const jsize l = column ? env->GetArrayLength(column) : 0;
        if (c == 0) {
            init(l, n);
            len = l;
        } else if (l != len) {
            env->DeleteLocalRef(column);
            throw xerr("array is not square");
        }
        if (l > 0) {
            jdouble* v = env->GetDoubleArrayElements(column, nullptr);
            if (!v) {
                env->DeleteLocalRef(column);
                throw xerr("error getting array elements");
            }
            for (jsize r = 0; r < l; ++r) (*this)[r][c] = v[r];
            env->ReleaseDoubleArrayElements(column, v, JNI_ABORT);
        }
        env->DeleteLocalRef(column);
    }
}

ProxyModelClient::ProxyModelClient(JNIEnv* env, jobject client)
    : client_(client ? env->NewGlobalRef(client) : nullptr), get_dataset_(nullptr) {
    if (!client_) return;
    jclass cls = env->GetObjectClass(client_);
    get_dataset_ = env->GetMethodID(cls, "getDataset", "(Ljava/lang/String;Z)[[D");
    env->DeleteLocalRef(cls);
}

jobjectArray ProxyModelClient::findMatrix(JNIEnv* env, const std::string& name, bool twoD) {
    jni_call* call = jni_call::current();
    if (client_ && get_dataset_ && call && call->env() == env) {
        jstring jname = new_string(env, name);
        jobject result = nullptr;
        if (jname) {
            result =
                env->CallObjectMethod(client_, get_dataset_, jname, twoD ? JNI_TRUE : JNI_FALSE);
            env->DeleteLocalRef(jname);
        }
        // An exception in the client, or in making the name, is kept for the caller.
        if (call->keep_pending()) result = nullptr;
        if (result) return static_cast<jobjectArray>(result);
    }
    dataset_not_found(name);
}

namespace {

JNIEnv* current_env(const std::string& name) {
    jni_call* call = jni_call::current();
    if (!call) dataset_not_found(name);
    return call->env();
}

// A one-dimensional dataset needs its x and y columns.
void check_xy(const DMatrix& m) {
    if (m.nrows() > 0 && m.ncols() < 2) throw xerr("dataset needs x and y columns");
}

}  // namespace

// The engine asks for datasets while it builds or runs a model, on the library's stack; Java is
// called from the thread's own.
RCPtr<XYDataset> ProxyModelClient::getDataset(const std::string& name) {
    return on_thread_stack([&] {
        JNIEnv* env = current_env(name);
        jobjectArray a = findMatrix(env, name, false);
        DMatrix m(env, a);
        env->DeleteLocalRef(a);
        check_xy(m);
        return RCPtr<XYDataset>(new Dataset1D(std::move(m)));
    });
}

RCPtr<XYZDataset> ProxyModelClient::getDataset2(const std::string& name) {
    return on_thread_stack([&] {
        JNIEnv* env = current_env(name);
        jobjectArray a = findMatrix(env, name, true);
        DMatrix m(env, a);
        env->DeleteLocalRef(a);
        return RCPtr<XYZDataset>(new Dataset2D(std::move(m)));
    });
}

}  // namespace tolvane::kalvex
