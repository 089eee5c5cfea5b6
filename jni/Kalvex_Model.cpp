// The native methods of Kalvex.Model and the library's load hook.
//
// Each entry opens a model_call (the thread's JNIEnv for callbacks, the object's monitor) and
// finds its native objects through the object's int fields, which hold handles (jni/handles.h).
// Failures are reported in the object's emsg field; a failing JNI look-up instead returns the
// entry's failure result and leaves the Java exception pending, and no further JNI call is made.
// Work that recurses over a model's trees (building, running, flows, deleting) runs on the
// library's own stack (jni/library_stack.h), whatever stack the calling Java thread has.
#include "Kalvex_Model.h"

#include <jni.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/fpex.h"
#include "engine/matrix.h"
#include "engine/model.h"
#include "engine/nullcline.h"
#include "engine/xerr.h"
#include "jni/call.h"
#include "jni/fft.h"
#include "jni/handles.h"
#include "jni/library_stack.h"
#include "jni/proxy.h"

using namespace tolvane;
using namespace tolvane::kalvex;

namespace {

// Deletes a model on the library stack, wherever its last owner lets go of it: the destructors of
// its trees recurse as deep as the trees are tall. When no stack can be had, the model is left
// undeleted rather than deleted on a stack that it could overflow.
struct delete_on_library_stack {
    void operator()(model* m) const noexcept {
        try {
            on_library_stack([m] { delete m; });
        } catch (...) {
        }
    }
};

// A compiled model with the client it fetches datasets through, which must outlive it.
struct compiled_model {
    std::shared_ptr<ModelClient> client;
    std::unique_ptr<model, delete_on_library_stack> m;
};

using results_t = matrix<result_t>;

// The int field of the object's class; null (with an exception pending) when it has none.
jfieldID int_field(JNIEnv* env, jobject obj, const char* name) {
    jclass cls = env->GetObjectClass(obj);
    jfieldID id = env->GetFieldID(cls, name, "I");
    env->DeleteLocalRef(cls);
    return id;
}

// The handle in a field, 0 when the object has no such field (exception pending).
int get_handle(JNIEnv* env, jobject obj, const char* name) {
    jfieldID id = int_field(env, obj, name);
    return id ? env->GetIntField(obj, id) : 0;
}

std::shared_ptr<compiled_model> get_model(JNIEnv* env, jobject obj) {
    return handles().get_as<compiled_model>(handle_kind::model, get_handle(env, obj, "mptr"));
}

std::shared_ptr<results_t> get_results(JNIEnv* env, jobject obj) {
    return handles().get_as<results_t>(handle_kind::results, get_handle(env, obj, "dptr"));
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

void set_error_message(JNIEnv* env, jobject obj, const std::string& text) {
    set_error_message(env, obj, text.c_str());
}

// The first column of a stored symbol in the results: the total size of the stored symbols
// before it. -1 outside the table or when the symbol is not stored.
int result_column(const model& m, int sym) {
    if (sym < 0 || sym >= m.nsym() || !m.isym(sym).is_result()) return -1;
    int c = 0;
    for (int i = 0; i < sym; ++i)
        if (m.isym(i).is_result()) c += m.isym(i).get_size();
    return c;
}

// Copies column c of the results into out, as many rows as both have.
jboolean copy_column(JNIEnv* env, const results_t& r, int c, jdoubleArray out) {
    const jsize len = env->GetArrayLength(out);
    const int n = std::min<int>(len, r.nrows());
    std::vector<jdouble> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = r[i][c];
    env->SetDoubleArrayRegion(out, 0, n, v.data());
    return env->ExceptionCheck() ? JNI_FALSE : JNI_TRUE;
}

// The process-wide client of models compiled without a Java client.
std::shared_ptr<ModelClient> null_client() {
    static auto* client = new std::shared_ptr<ModelClient>(std::make_shared<NullModelClient>());
    return *client;
}

// Runs an entry on the object's compiled model: body(compiled_model&) gives the result. Without
// the object's monitor the result is fail (an exception is then pending); without a model it is
// fail too, with "model not compiled" in emsg.
template <class R, class Body>
R with_model(JNIEnv* env, jobject obj, R fail, Body body) {
    model_call call(env, obj);
    if (!call.ok()) return fail;
    auto cm = get_model(env, obj);
    if (!cm) {
        set_error_message(env, obj, "model not compiled");
        return fail;
    }
    return body(*cm);
}

// Runs a query on the object's model: body(compiled_model*) gives the result, the model null when
// there is none. Without the object's monitor the result is fail.
template <class R, class Body>
R query_model(JNIEnv* env, jobject obj, R fail, Body body) {
    model_call call(env, obj);
    if (!call.ok()) return fail;
    auto cm = get_model(env, obj);
    return body(cm.get());
}

// A query of one symbol: body(model&, symbol&) gives the result; fail without model or when sym
// lies outside the table.
template <class R, class Body>
R query_symbol(JNIEnv* env, jobject obj, jint sym, R fail, Body body) {
    return query_model(env, obj, fail, [&](compiled_model* cm) -> R {
        if (!cm || sym < 0 || sym >= cm->m->nsym()) return fail;
        return body(*cm->m, cm->m->isym(sym));
    });
}

}  // namespace

// The load hook: the process-wide tables of integration methods and built-in functions are made
// when the library is loaded, before any entry runs.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) {
    bftable();
    return JNI_VERSION_1_2;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_compile(JNIEnv* env, jobject obj, jstring equations) {
    model_call call(env, obj);
    if (!call.ok()) return JNI_FALSE;
    jfieldID mptr = int_field(env, obj, "mptr");
    if (!mptr) return JNI_FALSE;
    jfieldID dptr = int_field(env, obj, "dptr");
    if (!dptr) return JNI_FALSE;
    jfieldID pmc = int_field(env, obj, "pmc");
    if (!pmc) return JNI_FALSE;
    std::string text;
    try {
        text = java_string(env, equations);
    } catch (const std::exception&) {
        return JNI_FALSE;
    }
    try {
        auto cm = std::make_shared<compiled_model>();
        cm->client =
            handles().get_as<ProxyModelClient>(handle_kind::proxy, env->GetIntField(obj, pmc));
        if (!cm->client) cm->client = null_client();
        ModelClient& client = *cm->client;
        cm->m.reset(on_library_stack([&] {
            std::istringstream in(text);
            return new model(in, client, nullptr);
        }));
        const int h = handles().add(handle_kind::model, std::move(cm));
        handles().remove(handle_kind::model, env->GetIntField(obj, mptr));
        handles().remove(handle_kind::results, env->GetIntField(obj, dptr));
        env->SetIntField(obj, mptr, h);
        env->SetIntField(obj, dptr, 0);
        return JNI_TRUE;
    } catch (const xerr_parse& e) {
        set_error_message(env, obj,
                          "Token at offset " + std::to_string(e.get_pos()) + " length " +
                              std::to_string(e.get_len()) + ": " + e.what());
    } catch (const std::exception& e) {
        set_error_message(env, obj, e.what());
    } catch (...) {
        set_error_message(env, obj, "unknown compiler error");
    }
    return JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_run(JNIEnv* env, jobject obj, jintArray stored,
                                             jboolean fast, jboolean xstop) {
    return with_model(env, obj, jint{0}, [&](compiled_model& cm) -> jint {
        jfieldID dptr = int_field(env, obj, "dptr");
        if (!dptr) return 0;
        try {
            auto results =
                handles().get_as<results_t>(handle_kind::results, env->GetIntField(obj, dptr));
            if (!results) {
                results = std::make_shared<results_t>();
                env->SetIntField(obj, dptr, handles().add(handle_kind::results, results));
            }
            results->init(0, 1);

            if (!stored) return 0;
            const jsize n = env->GetArrayLength(stored);
            std::vector<jint> idx(static_cast<size_t>(n));
            env->GetIntArrayRegion(stored, 0, n, idx.data());
            if (env->ExceptionCheck()) return 0;
            model& m = *cm.m;
            m.clear_results();
            for (jint i : idx) {
                if (i < 0 || i >= m.nsym()) {
                    set_error_message(env, obj, "symbol index out of range");
                    return 0;
                }
                if (!m.isym(i).is_variable()) {
                    set_error_message(env, obj, "symbol is not a variable");
                    return 0;
                }
                m.isym(i).set_result();
            }

            m.set_fast(fast);
            m.set_xstop(xstop);
            model::run_info info;
            on_library_stack([&] { m.run(*results, info, false); });
            set_error_message(env, obj, info.fpex ? "floating-point error" : nullptr);
            return results->nrows();
        } catch (const std::exception& e) {
            set_error_message(env, obj, e.what());
        } catch (...) {
            set_error_message(env, obj, "unknown execution error");
        }
        return 0;
    });
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_getdata__I_3D(JNIEnv* env, jobject obj, jint sym,
                                                           jdoubleArray out) {
    return with_model(env, obj, jboolean{JNI_FALSE}, [&](compiled_model& cm) -> jboolean {
        auto results = get_results(env, obj);
        if (!results) {
            set_error_message(env, obj, "model not run");
            return JNI_FALSE;
        }
        const int c = result_column(*cm.m, sym);
        if (c < 0) {
            set_error_message(env, obj, "symbol not stored in run");
            return JNI_FALSE;
        }
        if (!out) return JNI_FALSE;
        return copy_column(env, *results, c, out);
    });
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_getdata__I_3I_3D(JNIEnv* env, jobject obj, jint sym,
                                                              jintArray index, jdoubleArray out) {
    return with_model(env, obj, jboolean{JNI_FALSE}, [&](compiled_model& cm) -> jboolean {
        auto results = get_results(env, obj);
        if (!results) {
            set_error_message(env, obj, "model not run");
            return JNI_FALSE;
        }
        if (sym < 0 || sym >= cm.m->nsym()) {
            set_error_message(env, obj, "symbol not stored in run");
            return JNI_FALSE;
        }
        const symbol& s = cm.m->isym(sym);
        if (!index || !out) return JNI_FALSE;
        const jsize nd = env->GetArrayLength(index);
        if (nd != std::max(s.get_ndim(), 0)) {
            set_error_message(env, obj, "invalid # of dimensions");
            return JNI_FALSE;
        }
        const int c = result_column(*cm.m, sym);
        if (c < 0) {
            set_error_message(env, obj, "symbol not stored in run");
            return JNI_FALSE;
        }
        std::vector<jint> idx(static_cast<size_t>(nd));
        env->GetIntArrayRegion(index, 0, nd, idx.data());
        if (env->ExceptionCheck()) return JNI_FALSE;
        int e = 0;
        for (int d = 0; d < nd; ++d) {
            const int nel = s.get_nel(d);
            const int i = idx[static_cast<size_t>(d)];
            if (i < 0 || i >= nel) {
                set_error_message(env, obj, "index out of range");
                return JNI_FALSE;
            }
            e = e * nel + i;
        }
        // A run stores every element of an array symbol; the check guards against a layout change.
        if (c + e >= results->ncols()) {
            set_error_message(env, obj, "index out of range");
            return JNI_FALSE;
        }
        return copy_column(env, *results, c + e, out);
    });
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
    return query_model(env, obj, jint{-1},
                       [](compiled_model* cm) -> jint { return cm ? cm->m->nsym() : -1; });
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_findsym(JNIEnv* env, jobject obj, jstring name) {
    return query_model(env, obj, jint{-1}, [&](compiled_model* cm) -> jint {
        std::string s;
        try {
            s = java_string(env, name);
        } catch (const std::exception&) {
            return -1;
        }
        return cm ? cm->m->find(s) : -1;
    });
}

JNIEXPORT jstring JNICALL Java_Kalvex_Model_getname(JNIEnv* env, jobject obj, jint sym) {
    return query_symbol(env, obj, sym, jstring{nullptr},
                        [&](model&, symbol& s) { return new_string(env, s.get_name()); });
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_getndim(JNIEnv* env, jobject obj, jint sym) {
    return query_symbol(env, obj, sym, jint{0},
                        [](model&, symbol& s) -> jint { return std::max(s.get_ndim(), 0); });
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_getdimbase(JNIEnv* env, jobject obj, jint sym, jint dim) {
    return query_symbol(env, obj, sym, jint{0}, [&](model&, symbol& s) -> jint {
        return dim >= 0 && dim < s.get_ndim() ? s.get_idx(dim) : 0;
    });
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_getdimsize(JNIEnv* env, jobject obj, jint sym, jint dim) {
    return query_symbol(env, obj, sym, jint{0}, [&](model&, symbol& s) -> jint {
        return dim >= 0 && dim < s.get_ndim() ? s.get_nel(dim) : 0;
    });
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isresv(JNIEnv* env, jobject obj, jint sym) {
    return query_symbol(env, obj, sym, jboolean{JNI_FALSE}, [](model&, symbol& s) -> jboolean {
        return s.is_resv() ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isvar(JNIEnv* env, jobject obj, jint sym) {
    return query_symbol(env, obj, sym, jboolean{JNI_FALSE}, [](model&, symbol& s) -> jboolean {
        return s.is_variable() ? JNI_TRUE : JNI_FALSE;
    });
}

// DTMAX and TOLERANCE steer only the variable-step methods; with a fixed-step method (euler, rk2,
// rk4, or a plug-in's) they are not offered as parameters.
JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isparam(JNIEnv* env, jobject obj, jint sym) {
    return query_symbol(env, obj, sym, jboolean{JNI_FALSE}, [&](model& m, symbol& s) -> jboolean {
        if (!s.is_parameter()) return JNI_FALSE;
        if (model::iml.fixed_step(m.get_imethod()) &&
            (sym == model::DTMAX || sym == model::TOLERANCE))
            return JNI_FALSE;
        return JNI_TRUE;
    });
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isdisplay(JNIEnv* env, jobject obj, jint sym) {
    return query_symbol(env, obj, sym, jboolean{JNI_FALSE}, [](model&, symbol& s) -> jboolean {
        return s.is_display() && s.get_ndim() <= 0 ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_isusersym(JNIEnv*, jobject, jint sym) {
    return sym >= model::nsys ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jdouble JNICALL Java_Kalvex_Model_getparam(JNIEnv* env, jobject obj, jint sym) {
    return query_symbol(env, obj, sym, jdouble{0.0}, [](model&, symbol& s) -> jdouble {
        return s.is_parameter() ? *s.param() : 0.0;
    });
}

JNIEXPORT void JNICALL Java_Kalvex_Model_setparam(JNIEnv* env, jobject obj, jint sym,
                                                  jdouble value) {
    query_symbol(env, obj, sym, false, [&](model&, symbol& s) {
        if (s.is_parameter()) *s.param() = value;
        return true;
    });
}

JNIEXPORT jint JNICALL Java_Kalvex_Model_getimethod(JNIEnv* env, jobject obj) {
    return query_model(env, obj, jint{-1},
                       [](compiled_model* cm) -> jint { return cm ? cm->m->get_imethod() : -1; });
}

JNIEXPORT void JNICALL Java_Kalvex_Model_setimethod(JNIEnv* env, jobject obj, jint index) {
    query_model(env, obj, false, [&](compiled_model* cm) {
        if (cm) cm->m->set_imethod(index);
        return true;
    });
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

JNIEXPORT jboolean JNICALL Java_Kalvex_Model_calcflow(JNIEnv* env, jobject obj, jint x, jint y,
                                                      jdoubleArray xval, jdoubleArray yval) {
    return with_model(env, obj, jboolean{JNI_FALSE}, [&](compiled_model& cm) -> jboolean {
        model& m = *cm.m;
        jdouble* xv = nullptr;
        jdouble* yv = nullptr;
        // The elements taken are given back on every path, copied back only after success.
        auto release = [&](jint mode) {
            if (yv) env->ReleaseDoubleArrayElements(yval, yv, mode);
            if (xv) env->ReleaseDoubleArrayElements(xval, xv, mode);
            xv = yv = nullptr;
        };
        try {
            if (x < 0 || x >= m.nsym()) throw xerr("x symbol not found");
            if (y < 0 || y >= m.nsym()) throw xerr("y symbol not found");
            if (!xval || !yval || env->GetArrayLength(xval) != env->GetArrayLength(yval))
                throw xerr("xval and yval array lengths not equal");
            const jsize n = env->GetArrayLength(xval);
            xv = env->GetDoubleArrayElements(xval, nullptr);
            if (xv) yv = env->GetDoubleArrayElements(yval, nullptr);
            if (!xv || !yv) {
                env->ExceptionClear();
                throw xerr("error accessing array elements");
            }
            symbol* syms[2] = {&m.isym(x), &m.isym(y)};
            double* values[2] = {xv, yv};
            const bool clean = on_library_stack([&] { return calc_flows(m, 2, syms, n, values); });
            release(0);
            set_error_message(env, obj, clean ? nullptr : "floating-point error");
            return JNI_TRUE;
        } catch (const std::exception& e) {
            release(JNI_ABORT);
            set_error_message(env, obj, e.what());
        } catch (...) {
            release(JNI_ABORT);
            set_error_message(env, obj, "unknown error");
        }
        return JNI_FALSE;
    });
}

JNIEXPORT jdoubleArray JNICALL Java_Kalvex_Model_calcfft(JNIEnv* env, jobject obj, jint sym) {
    return with_model(env, obj, jdoubleArray{nullptr}, [&](compiled_model& cm) -> jdoubleArray {
        auto results = get_results(env, obj);
        if (!results) {
            set_error_message(env, obj, "model not run");
            return nullptr;
        }
        const int tcol = result_column(*cm.m, model::TIME);
        if (tcol < 0) {
            set_error_message(env, obj, "TIME not stored in run");
            return nullptr;
        }
        const int col = result_column(*cm.m, sym);
        if (col < 0) {
            set_error_message(env, obj, "symbol not stored in run");
            return nullptr;
        }
        const results_t& r = *results;
        const int rows = r.nrows();
        if (rows <= 1) {
            set_error_message(env, obj, "cannot perform FFT on run with only one step");
            return nullptr;
        }
        std::vector<double> values;
        bool failed = false;
        try {
            if (sym == model::TIME) {
                values = fft_frequencies(r[0][tcol], r[rows - 1][tcol], rows);
            } else {
                // The flags are cleared before the resampling, so that a division by zero there
                // (two rows at one time) counts as well as one in the transform.
                fpex::reset();
                values = fft_amplitudes(r, tcol, col);
                failed = fpex().any();
            }
        } catch (const std::bad_alloc&) {
            set_error_message(env, obj, "out of memory");
            return nullptr;
        }
        jdoubleArray out = env->NewDoubleArray(static_cast<jsize>(values.size()));
        if (!out) return nullptr;
        env->SetDoubleArrayRegion(out, 0, static_cast<jsize>(values.size()), values.data());
        if (failed) {
            env->DeleteLocalRef(out);
            set_error_message(env, obj, "floating-point error computing FFT");
            return nullptr;
        }
        return out;
    });
}
