// Datasets of the Java editor, fetched for a model through the editor's Kalvex.ModelClient.
#pragma once

#include <jni.h>

#include <string>

#include "engine/dataset.h"
#include "engine/matrix.h"

namespace tolvane::kalvex {

// A matrix made from a Java double[][] of columns: element (r, c) is array[c][r]. Every column
// must have the length of the first ("array is not square"); an empty outer array gives 0 rows.
class DMatrix : public matrix<double> {
public:
    DMatrix(JNIEnv* env, jobjectArray columns);
};

class Dataset1D : public XYDataset {
public:
    explicit Dataset1D(DMatrix&& m) : m_(std::move(m)) {}
    int getN() const override { return m_.nrows(); }
    double getX(int i) const override { return m_[i][0]; }
    double getY(int i) const override { return m_[i][1]; }

private:
    DMatrix m_;
};

class Dataset2D : public XYZDataset {
public:
    explicit Dataset2D(DMatrix&& m) : m_(std::move(m)) {}
    int getM() const override { return m_.nrows(); }
    int getN() const override { return m_.ncols(); }
    double getZ(int i, int j) const override { return m_[i][j]; }

private:
    DMatrix m_;
};

// The ModelClient of models compiled with a Java client. It holds a global reference to the
// client (none for a null client, which knows no dataset) and calls it through the environment of
// the library call in progress on the calling thread, so it works from any Java thread.
class ProxyModelClient : public ModelClient {
public:
    // client is an instance of Kalvex.ModelClient or null.
    ProxyModelClient(JNIEnv* env, jobject client);
    ProxyModelClient(const ProxyModelClient&) = delete;
    ProxyModelClient& operator=(const ProxyModelClient&) = delete;
    // The global reference is deliberately never released: a proxy lives until the process ends.
    ~ProxyModelClient() = default;

    RCPtr<XYDataset> getDataset(const std::string& name) override;
    RCPtr<XYZDataset> getDataset2(const std::string& name) override;

    // The client's answer for the name (a local reference), never null: an unknown name, a Java
    // exception in the client (kept for the caller, see jni_call) or a call outside the library's
    // entries end in xerr "dataset \"name\" not found".
    jobjectArray findMatrix(JNIEnv* env, const std::string& name, bool twoD);

private:
    jobject client_;  // global reference, or null
    jmethodID get_dataset_;
};

// Models compiled without a client get the engine's NullModelClient (engine/dataset.h), whose
// look-ups fail with the same error as an unknown name here.

}  // namespace tolvane::kalvex
