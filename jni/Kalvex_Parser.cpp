// The native methods of Kalvex.Parser: the identifiers of an expression, the value of an
// expression without symbols, and reserved names. Errors are Java exceptions: Kalvex.ParseException
// with a Kalvex.Token at the offending text for parse errors, java.lang.Exception for the rest.
// No native exception leaves a method, and no JNI call is made while a Java exception is pending.
// Trees are read, walked and deleted on the library's own stack (jni/library_stack.h): they may be
// taller than a Java thread's stack allows recursion.
#include "Kalvex_Parser.h"

#include <jni.h>

#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/cstring.h"
#include "engine/enode.h"
#include "engine/parser.h"
#include "engine/token.h"
#include "engine/xerr.h"
#include "jni/call.h"
#include "jni/library_stack.h"

using namespace tolvane;
using namespace tolvane::kalvex;

namespace {

// One expression from the whole text: line ends are blanks, comments are allowed, and anything
// after the expression is "extra token at end of expression".
exptr parse_expression(const std::string& text) {
    std::istringstream in(text);
    tokenizer t(in, 0);
    parser p(t);
    exptr e = p.parse_expr();
    if (t[0].kind != token::eof) throw xerr_parse("extra token at end of expression", t[0]);
    return e;
}

void throw_java_exception(JNIEnv* env, const char* text) {
    if (env->ExceptionCheck()) return;
    jclass ex = env->FindClass("java/lang/Exception");
    if (ex) env->ThrowNew(ex, text);
}

// Throws Kalvex.ParseException(message, new Token(source, pos, len)).
void throw_parse_exception(JNIEnv* env, const xerr_parse& e, jstring source) {
    if (env->ExceptionCheck()) return;
    jclass token_class = env->FindClass("Kalvex/Token");
    if (!token_class) return;
    jclass ex_class = env->FindClass("Kalvex/ParseException");
    if (!ex_class) return;
    jmethodID token_init = env->GetMethodID(token_class, "<init>", "(Ljava/lang/String;II)V");
    if (!token_init) return;
    jmethodID ex_init = env->GetMethodID(ex_class, "<init>", "(Ljava/lang/String;LKalvex/Token;)V");
    if (!ex_init) return;
    jobject token = env->NewObject(token_class, token_init, source, e.get_pos(), e.get_len());
    if (!token) return;
    jstring message = new_string(env, e.what());
    if (!message) return;
    auto ex = static_cast<jthrowable>(env->NewObject(ex_class, ex_init, message, token));
    if (ex) env->Throw(ex);
}

// Turns the exception in flight into the Java one. source is the text parsed, for the token.
void report(JNIEnv* env, jstring source) {
    try {
        throw;
    } catch (const xerr_parse& e) {
        throw_parse_exception(env, e, source ? source : new_string(env, ""));
    } catch (const std::exception& e) {
        throw_java_exception(env, e.what());
    } catch (...) {
        throw_java_exception(env, "unknown error");
    }
}

// The names of the system symbols, which no user symbol may take.
bool is_system_symbol(const std::string& s) {
    static const char* const names[] = {"STARTTIME", "STOPTIME",  "DT",      "DTMIN", "DTMAX",
                                        "DTOUT",     "TOLERANCE", "ROOTTOL", "TIME"};
    for (const char* n : names)
        if (cstring::cmp(s, n) == 0) return true;
    return false;
}

}  // namespace

JNIEXPORT jobjectArray JNICALL Java_Kalvex_Parser_parse(JNIEnv* env, jclass, jstring expr) {
    jni_call call(env);
    try {
        struct span {
            int begin, length;
        };
        const std::string text = java_string(env, expr);
        const std::vector<span> names = on_library_stack([&] {
            exptr tree = parse_expression(text);
            std::vector<const inode*> nodes;
            tree->ilist(nodes);
            std::vector<span> spans;
            spans.reserve(nodes.size());
            for (const inode* n : nodes) spans.push_back({n->begin(), n->name_length()});
            return spans;
        });

        jclass token_class = env->FindClass("Kalvex/Token");
        if (!token_class) return nullptr;
        jobjectArray tokens =
            env->NewObjectArray(static_cast<jsize>(names.size()), token_class, nullptr);
        if (!tokens) {
            env->ExceptionClear();
            throw std::runtime_error("NewObjectArray() failed");
        }
        jmethodID init = env->GetMethodID(token_class, "<init>", "(Ljava/lang/String;II)V");
        if (!init) return nullptr;
        for (size_t i = 0; i < names.size(); ++i) {
            jobject token =
                env->NewObject(token_class, init, expr, names[i].begin, names[i].length);
            if (!token) return nullptr;
            env->SetObjectArrayElement(tokens, static_cast<jsize>(i), token);
            env->DeleteLocalRef(token);
        }
        return tokens;
    } catch (...) {
        report(env, expr);
        return nullptr;
    }
}

// An expression without a model. Nodes whose value needs a model, run storage or a dataset are
// refused before anything is evaluated; names stay unresolved and report "symbol not resolved" at
// their span when evaluation reaches one (an IF's other branch, or the right operand of a deciding
// AND or OR, is never reached). A graph table needs only its own points.
JNIEXPORT jdouble JNICALL Java_Kalvex_Parser_evaluate(JNIEnv* env, jclass, jstring expr) {
    jni_call call(env);
    try {
        const std::string text = java_string(env, expr);
        return on_library_stack([&] {
            exptr tree = parse_expression(text);
            std::vector<fpnode*> stateful;
            tree->ilink(nullptr, nullptr, &stateful, nullptr);
            for (fpnode* n : stateful) n->alloc(1);
            return tree->eval();
        });
    } catch (...) {
        report(env, expr);
        return 0.0;
    }
}

JNIEXPORT jboolean JNICALL Java_Kalvex_Parser_reserved(JNIEnv* env, jclass, jstring name) {
    jni_call call(env);
    try {
        const std::string s = java_string(env, name);
        const bool r = tokenizer::iskeyword(s) || bftable().find(s) || is_system_symbol(s);
        return r ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        report(env, nullptr);
        return JNI_FALSE;
    }
}
