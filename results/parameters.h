// The displayed parameters of a compiled model and the batch-run series over them.
//
// Records name their parameter by symbol index, never by a pointer into a parameter list: the list
// is rebuilt by every compile, and a record that outlives it must not point into the old one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/model.h"

namespace tolvane {

// One displayed parameter of the compiled model.
struct ParmInfo {
    int idx = -1;           // symbol index in the model
    int vidx = -1;          // row among the visible parameters (a hidden one: the row before it)
    symbol* sym = nullptr;  // the symbol, valid while its model is the document's model
    double def = 0;         // the value the equations gave at compile time

    int get_idx() const { return idx; }
    int get_vidx() const { return vidx; }
    double get_default() const { return def; }
    // The symbol's name; with prefix, a state variable (whose parameter is its initial value) reads
    // "INIT name".
    std::string name(bool prefix) const {
        const std::string& n = sym->get_name();
        return prefix && (sym->is_resv() || sym->is_diff()) ? "INIT " + n : n;
    }
    double value() const { return *sym->param(); }
    void poke(double v) const { *sym->param() = v; }
    // The value differs from the default in any bit (-0 differs from 0, a NaN equals itself).
    bool modified() const {
        const double v = value();
        return std::memcmp(&v, &def, sizeof v) != 0;
    }

    // Ordering by symbol index and by visible index, for sorted look-ups.
    struct SCmp {
        bool operator()(const ParmInfo& a, int i) const { return a.idx < i; }
    };
    struct VCmp {
        bool operator()(const ParmInfo& a, int v) const { return a.vidx < v; }
    };
};

// The batch mode.
enum class MRunMode : uint8_t { separate = 0, mean = 1, mean_sd = 2 };

// One batch series: the parameter to vary (symbol index, -1 for a series without parameter), the
// number of runs and the first and last values, spaced evenly or in logarithm.
struct MRunParm {
    int parm = -1;
    int n = 2;
    double initial = 0;
    double final = 0;
    bool geometric = false;

    // The i-th value, i from 0 to n - 1.
    double value(int i) const;
};

// Whether a system parameter is shown under the model's current integration method: DT for fixed
// steps; DTMIN and TOLERANCE for variable steps; DTMAX for variable steps or a custom DT; ROOTTOL
// when the model has root finders. Every other parameter is shown.
bool parameter_visible(const model& m, int symbolIndex);

// The method exists and steps with a fixed step size.
bool imeth_fixed(int method);

}  // namespace tolvane
