// The native methods of Kalvex.Parser: identifiers of an expression, the value of an expression
// without symbols, and reserved names. Errors are Java exceptions: Kalvex.ParseException with a
// Kalvex.Token for parse errors, java.lang.Exception for the rest.
#include "Kalvex_Parser.h"

#include <jni.h>

#include "jni/call.h"

using namespace tolvane::kalvex;

namespace {

void throw_java_exception(JNIEnv* env, const char* text) {
    if (env->ExceptionCheck()) return;
    jclass ex = env->FindClass("java/lang/Exception");
    if (ex) env->ThrowNew(ex, text);
}

constexpr const char* no_parser = "the expression parser is not part of this build yet";

}  // namespace

JNIEXPORT jobjectArray JNICALL Java_Kalvex_Parser_parse(JNIEnv* env, jclass, jstring) {
    jni_call call(env);
    throw_java_exception(env, no_parser);
    return nullptr;
}

JNIEXPORT jdouble JNICALL Java_Kalvex_Parser_evaluate(JNIEnv* env, jclass, jstring) {
    jni_call call(env);
    throw_java_exception(env, no_parser);
    return 0.0;
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Parser_reserved(JNIEnv* env, jclass, jstring) {
    jni_call call(env);
    throw_java_exception(env, no_parser);
    return JNI_FALSE;
}
