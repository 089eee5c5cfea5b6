// The dataset proxy against a real Java runtime started in this process: the copying of Java
// columns, the not-found errors, Java exceptions kept for the caller, and the environment taken
// from the call in progress.
#include "jni/proxy.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/xerr.h"
#include "jni/call.h"
#include "tests/support/errors.h"

namespace tolvane::kalvex {
namespace {

using test::error_of;

// Starts one Java runtime the first time it is called and returns its environment on every call.
// The function-local static means creation runs once: a failure is cached as null and not retried.
// The class path comes from KALVEX_TEST_CLASSPATH, and -Xcheck:jni makes the runtime check the JNI
// calls made here.
JNIEnv* jvm_env() {
    static JNIEnv* env = [] {
        // Static so the buffer outlives the lambda, and data() gives the non-const char* that
        // JavaVMOption takes.
        static std::string cp = std::string("-Djava.class.path=") + KALVEX_TEST_CLASSPATH;
        JavaVMOption options[2];
        options[0].optionString = cp.data();
        options[1].optionString = const_cast<char*>("-Xcheck:jni");
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = 2;
        args.options = options;
        // An option the runtime does not know makes creation fail instead of being skipped.
        args.ignoreUnrecognized = JNI_FALSE;
        JavaVM* vm = nullptr;
        JNIEnv* e = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&e), &args) != JNI_OK)
            return (JNIEnv*)nullptr;
        return e;
    }();
    return env;
}

// Each test runs inside a local reference frame of 64 entries, so the local references its helpers
// create are freed in TearDown.
class Proxy : public ::testing::Test {
protected:
    void SetUp() override {
        env = jvm_env();
        // When no runtime could be started, env stays null and TearDown returns at once.
        ASSERT_NE(env, nullptr) << "no Java runtime";
        ASSERT_EQ(env->PushLocalFrame(64), JNI_OK);
    }
    void TearDown() override {
        if (!env) return;
        // Fails a test that leaves a Java exception pending, then clears it so it cannot carry
        // into the next test.
        EXPECT_FALSE(env->ExceptionCheck()) << "exception left pending";
        env->ExceptionClear();
        env->PopLocalFrame(nullptr);
    }

    // columns as a Java double[][]; a column of -1 elements is null.
    jobjectArray columns(const std::vector<std::vector<double>>& cols) {
        // "[D" names the class double[]. The outer array holds one double[] per column, and an
        // empty list gives a zero-length outer array.
        jclass dcls = env->FindClass("[D");
        jobjectArray a = env->NewObjectArray(static_cast<jsize>(cols.size()), dcls, nullptr);
        for (size_t c = 0; c < cols.size(); ++c) {
            jdoubleArray col = env->NewDoubleArray(static_cast<jsize>(cols[c].size()));
            env->SetDoubleArrayRegion(col, 0, static_cast<jsize>(cols[c].size()), cols[c].data());
            env->SetObjectArrayElement(a, static_cast<jsize>(c), col);
        }
        return a;
    }

    // Builds a TestClients$Fixed through its double[][] constructor. UnknownNames passes nullptr
    // here to get a client whose answer is null.
    jobject fixed_client(jobjectArray answer) {
        jclass cls = env->FindClass("TestClients$Fixed");
        jmethodID init = env->GetMethodID(cls, "<init>", "([[D)V");
        return env->NewObject(cls, init, answer);
    }

    jobject new_object(const char* cls_name) {
        jclass cls = env->FindClass(cls_name);
        jmethodID init = env->GetMethodID(cls, "<init>", "()V");
        return env->NewObject(cls, init);
    }

    // Reads what the client records through its last() method. If that call throws, it returns
    // "(exception)" and leaves the exception pending, so TearDown flags it.
    std::string last_question(jobject client) {
        jclass cls = env->GetObjectClass(client);
        jmethodID last = env->GetMethodID(cls, "last", "()Ljava/lang/String;");
        auto s = static_cast<jstring>(env->CallObjectMethod(client, last));
        if (env->ExceptionCheck()) return "(exception)";
        return java_string(env, s);
    }

    JNIEnv* env = nullptr;
};

// Three columns of three values: getX(1) is the first column's second value, 2, and getY(2) is the
// second column's third value, 30.
TEST_F(Proxy, OneDimensionalDataset) {
    jni_call call(env);
    ProxyModelClient proxy(env, fixed_client(columns({{1, 2, 3}, {10, 20, 30}, {7, 7, 7}})));
    RCPtr<XYDataset> d = proxy.getDataset("pop");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getN(), 3);
    EXPECT_EQ(d->getX(1), 2);
    EXPECT_EQ(d->getY(2), 30);
}

// getM is the column length (4) and getN the number of columns (3). In getZ the first index is the
// position in a column and the second picks the column: (0, 2) is 9 and (3, 1) is 8. The client
// records the question as the name with "/2".
TEST_F(Proxy, TwoDimensionalDataset) {
    jni_call call(env);
    jobject client = fixed_client(columns({{0, 1, 2, 3}, {5, 6, 7, 8}, {9, 10, 11, 12}}));
    ProxyModelClient proxy(env, client);
    RCPtr<XYZDataset> d = proxy.getDataset2("grid");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getM(), 4);
    EXPECT_EQ(d->getN(), 3);
    EXPECT_EQ(d->getZ(0, 2), 9) << "first value of the third column";
    EXPECT_EQ(d->getZ(3, 1), 8);
    EXPECT_EQ(last_question(client), "grid/2");
}

// An empty outer array gives datasets of size 0 for both calls rather than an error.
TEST_F(Proxy, EmptyAndMalformedAnswers) {
    jni_call call(env);
    {
        ProxyModelClient proxy(env, fixed_client(columns({})));
        EXPECT_EQ(proxy.getDataset("e")->getN(), 0) << "empty outer array";
        EXPECT_EQ(proxy.getDataset2("e")->getM(), 0);
    }
    struct row {
        const char* name;
        std::vector<std::vector<double>> cols;
        const char* error;
    };
    // Columns of unequal length are refused whether the second is longer or shorter, and a 1-D
    // dataset needs at least two columns.
    const row rows[] = {
        {"lengths 3 and 4", {{1, 2, 3}, {1, 2, 3, 4}}, "array is not square"},
        {"lengths 2 and 1", {{1, 2}, {1}}, "array is not square"},
        {"one column", {{1, 2, 3}}, "dataset needs x and y columns"},
    };
    for (const row& r : rows) {
        ProxyModelClient proxy(env, fixed_client(columns(r.cols)));
        EXPECT_EQ(error_of([&] { proxy.getDataset("d"); }), r.error) << r.name;
    }
}

// Three ways of having no data (a client that answers null, no client at all, and NullModelClient)
// all give the same error, with the name in quotes.
TEST_F(Proxy, UnknownNames) {
    jni_call call(env);
    ProxyModelClient answers_null(env, fixed_client(nullptr));
    EXPECT_EQ(error_of([&] { answers_null.getDataset("pop"); }), "dataset \"pop\" not found");
    EXPECT_EQ(error_of([&] { answers_null.getDataset2("pop"); }), "dataset \"pop\" not found");
    ProxyModelClient no_client(env, nullptr);
    EXPECT_EQ(error_of([&] { no_client.getDataset("x"); }), "dataset \"x\" not found");
    NullModelClient none;
    EXPECT_EQ(error_of([&] { none.getDataset2("y"); }), "dataset \"y\" not found");
}

// The client's exception is kept and cleared (no JNI call is made while it is pending), the
// engine sees "not found", and the call throws the exception again when it ends.
TEST_F(Proxy, JavaExceptionInTheClientIsKeptForTheCaller) {
    // The proxy is built outside the call's scope so that the end of that scope, where the kept
    // exception is thrown again, can be observed.
    ProxyModelClient proxy(env, new_object("TestClients$Throwing"));
    {
        jni_call call(env);
        EXPECT_EQ(error_of([&] { proxy.getDataset("pop"); }), "dataset \"pop\" not found");
        EXPECT_TRUE(call.has_kept());
        EXPECT_FALSE(env->ExceptionCheck()) << "cleared while the library works";
    }
    // The test clears the rethrown exception itself so TearDown finds nothing pending.
    ASSERT_TRUE(env->ExceptionCheck()) << "thrown again when the call ends";
    jthrowable t = env->ExceptionOccurred();
    env->ExceptionClear();
    jclass ise = env->FindClass("java/lang/IllegalStateException");
    EXPECT_TRUE(env->IsInstanceOf(t, ise));
}

// Outside a library call there is no environment to call Java with: the proxy refuses.
TEST_F(Proxy, NoCallInProgress) {
    // The same proxy refuses before a jni_call exists and answers once one is in scope: columns
    // {1} and {2} give one point.
    jobject client = fixed_client(columns({{1}, {2}}));
    ProxyModelClient proxy(env, client);
    EXPECT_EQ(error_of([&] { proxy.getDataset("pop"); }), "dataset \"pop\" not found");
    jni_call call(env);
    EXPECT_EQ(proxy.getDataset("pop")->getN(), 1);
}

// The library's createProxyModelClient given an object of another class, which Java code cannot
// pass (the method takes a Kalvex.ModelClient), but native code can: a java.lang.Exception "invalid
// ModelClient" and no handle. A client and null are taken.
TEST_F(Proxy, LibraryRefusesAClientOfAnotherClass) {
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, and RTLD_NOW resolves
    // them all when it is loaded.
    void* lib = dlopen(KALVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using entry = jint (*)(JNIEnv*, jobject, jobject);
    auto create = reinterpret_cast<entry>(dlsym(lib, "Java_Kalvex_Model_createProxyModelClient"));
    ASSERT_NE(create, nullptr);
    // The second argument, passed as nullptr, is the Java receiver. The impostor gets handle 0 and
    // a pending exception.
    EXPECT_EQ(create(env, nullptr, new_object("TestClients$Impostor")), 0);
    ASSERT_TRUE(env->ExceptionCheck());
    jthrowable t = env->ExceptionOccurred();
    env->ExceptionClear();
    jclass exception = env->FindClass("java/lang/Exception");
    // IsSameObject requires the exact class java.lang.Exception, not a subclass.
    EXPECT_TRUE(env->IsSameObject(env->GetObjectClass(t), exception));
    jmethodID message = env->GetMethodID(exception, "getMessage", "()Ljava/lang/String;");
    jobject text = env->CallObjectMethod(t, message);
    ASSERT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(java_string(env, static_cast<jstring>(text)), "invalid ModelClient");
    // After the refusal, a real client and a null client both get a positive handle.
    EXPECT_GT(create(env, nullptr, fixed_client(columns({{1}, {2}}))), 0);
    EXPECT_GT(create(env, nullptr, nullptr), 0);
}

// Valid UTF-8 becomes the matching UTF-16, with the 4-byte sequence turning into a surrogate pair.
// A stray 0xFF and the cut-off E2 82 become one UTF-16 unit per byte with the same value.
// java_string turns null into "" and gives the UTF-8 back unchanged.
TEST_F(Proxy, StringsBothWays) {
    jni_call call(env);
    const std::string texts[] = {
        "", "plain", "caf\xC3\xA9", "\xF0\x9F\x98\x80 smile", "bad \xFF byte", "cut \xE2\x82"};
    const std::u16string want[] = {
        u"", u"plain", u"caf\u00E9", u"\U0001F600 smile", u"bad \u00FF byte", u"cut \u00E2\u0082"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        jstring s = new_string(env, texts[i]);
        ASSERT_NE(s, nullptr);
        const jsize n = env->GetStringLength(s);
        // GetStringLength counts UTF-16 units, so the emoji takes two of them.
        std::u16string got(static_cast<size_t>(n), u'\0');
        env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(got.data()));
        EXPECT_EQ(got, want[i]) << i;
    }
    EXPECT_EQ(java_string(env, nullptr), "");
    EXPECT_EQ(java_string(env, new_string(env, "caf\xC3\xA9")), "caf\xC3\xA9");
}

}  // namespace
}  // namespace tolvane::kalvex
