// Read-only views of data that a model can look up, and the interface through which a model finds
// them by name.
#pragma once

#include <string>

#include "engine/rcptr.h"

namespace tolvane {

// A series of (x, y) points.
class XYDataset : public RCObj {
public:
    virtual int getN() const = 0;
    // The i-th point, i from 0 to getN() - 1 (not checked).
    virtual double getX(int i) const = 0;
    virtual double getY(int i) const = 0;
};

// A grid of getM() rows and getN() columns. Row 0 holds the column axis values and column 0 the row
// axis values; cell (0, 0) is not used by look-ups.
class XYZDataset : public RCObj {
public:
    virtual int getM() const = 0;
    virtual int getN() const = 0;
    virtual double getZ(int r, int c) const = 0;
};

// What a model asks its owner for when its equations name a dataset. The name arrives as written in
// the equations, its leading '#' included. An unknown name, or one of the wrong shape, is reported
// by the implementation's own exception, which the engine lets pass to its caller.
class ModelClient {
public:
    virtual RCPtr<XYDataset> getDataset(const std::string& name) = 0;
    virtual RCPtr<XYZDataset> getDataset2(const std::string& name) = 0;

protected:
    // Never deleted through this interface.
    ~ModelClient() = default;
};

// The error of an unknown dataset: xerr 'dataset "name" not found'.
[[noreturn]] void dataset_not_found(const std::string& name);

// The owner of models that know no dataset: every look-up is dataset_not_found.
class NullModelClient final : public ModelClient {
public:
    RCPtr<XYDataset> getDataset(const std::string& name) override;
    RCPtr<XYZDataset> getDataset2(const std::string& name) override;
};

}  // namespace tolvane
