// Compiled against interpreted: one model text built twice, once with generated entry points and
// once without, driven through the same calls, and compared after each call bit for bit (every
// NaN counted equal): the data area and the stateful records (the snapshot of diff_harness.h), the
// vectors the calls fill, their results and the counted floating-point exceptions.
//
// The words of the run data that only the interpreter uses (element counter and current indices;
// generated code keeps them in registers) are not compared.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset.h"
#include "engine/model.h"
#include "tests/engine/gen/diff_harness.h"
#include "tests/support/fpcheck.h"

namespace tolvane::test {

// The model built from text with generated entry points and the fast flag set, or without code
// and with the fast flag off.
inline std::unique_ptr<model> build_compiled(const std::string& text) {
    static NullModelClient client;
    return difftest::build(text, client, true);
}

inline std::unique_ptr<model> build_interpreted(const std::string& text) {
    static NullModelClient client;
    return difftest::build(text, client, false);
}

// The differences between the data of two models built from one text, or "".
inline std::string data_diff(const model& a, const model& b) {
    difftest::snapshot x, y;
    x.take(a);
    y.take(b);
    return difftest::differences(&a, x, y);
}

inline std::string vector_diff(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return "vector sizes differ";
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) {
            std::ostringstream o;
            o << "element " << i << ": " << a[i] << " vs " << b[i];
            return o.str();
        }
    return "";
}

// The two builds of one text, driven call by call. Each call runs the interpreter on one and the
// generated code on the other, with the exception flags cleared before and read after each.
class twin {
public:
    explicit twin(const std::string& text)
        : interp_(build_interpreted(text)), comp_(build_compiled(text)) {}

    model& interp() { return *interp_; }
    model& comp() { return *comp_; }

    // A difference after the call named `what`, or "".
    std::string check(const char* what) {
        std::string d = data_diff(*interp_, *comp_);
        if (d.empty() && fi_ != fc_) d = "exceptions" + flag_names(fi_) + " vs" + flag_names(fc_);
        return d.empty() ? "" : std::string(what) + ": " + d;
    }

    int init() {
        std::feclearexcept(FE_ALL_EXCEPT);
        const int ni = interp_->init_i();
        fi_ = std::fetestexcept(counted_flags);
        std::feclearexcept(FE_ALL_EXCEPT);
        const int nc = comp_->init_c();
        fc_ = std::fetestexcept(counted_flags);
        EXPECT_EQ(ni, nc) << "state values";
        return nc;
    }

    void cflow(std::vector<double>& oi, std::vector<double>& oc) {
        std::feclearexcept(FE_ALL_EXCEPT);
        interp_->cflow_i(oi.data());
        fi_ = std::fetestexcept(counted_flags);
        std::feclearexcept(FE_ALL_EXCEPT);
        comp_->cflow_c(oc.data());
        fc_ = std::fetestexcept(counted_flags);
    }

    void tflow(double h, const std::vector<double>& ii, std::vector<double>& oi,
               const std::vector<double>& ic, std::vector<double>& oc) {
        std::feclearexcept(FE_ALL_EXCEPT);
        interp_->tflow_i(h, ii.data(), oi.data());
        fi_ = std::fetestexcept(counted_flags);
        std::feclearexcept(FE_ALL_EXCEPT);
        comp_->tflow_c(h, ic.data(), oc.data());
        fc_ = std::fetestexcept(counted_flags);
    }

    // The step's results (interpreted, compiled).
    std::pair<bool, bool> step(double h, const std::vector<double>& di, std::vector<double>& ki,
                               const std::vector<double>& dc, std::vector<double>& kc) {
        std::feclearexcept(FE_ALL_EXCEPT);
        const bool ti = interp_->step_i(h, di.data(), ki.data());
        fi_ = std::fetestexcept(counted_flags);
        std::feclearexcept(FE_ALL_EXCEPT);
        const bool tc = comp_->step_c(h, dc.data(), kc.data());
        fc_ = std::fetestexcept(counted_flags);
        return {ti, tc};
    }

private:
    std::unique_ptr<model> interp_, comp_;
    int fi_ = 0, fc_ = 0;
};

// Initialisation, the current flows, then `steps` rounds of: trial flows into another vector,
// trial flows in place, and a step of h with the current flows as its derivative. Every call is
// compared. Returns the first difference, or "".
inline std::string run_twin(twin& t, int steps, double h) {
    const int n = t.init();
    if (std::string d = t.check("init"); !d.empty()) return d;
    std::vector<double> ki(static_cast<size_t>(n)), kc(ki), oi(ki), oc(ki);
    t.cflow(ki, kc);
    if (std::string d = t.check("cflow"); !d.empty()) return d;
    if (std::string d = vector_diff(ki, kc); !d.empty()) return "cflow output " + d;
    for (int s = 0; s < steps; ++s) {
        const std::string at = " at step " + std::to_string(s);
        t.tflow(h, ki, oi, kc, oc);
        if (std::string d = t.check(("tflow" + at).c_str()); !d.empty()) return d;
        if (std::string d = vector_diff(oi, oc); !d.empty()) return "tflow output" + at + " " + d;
        // In place: the same outputs as into another vector.
        std::vector<double> si(ki), sc(kc);
        t.tflow(h, si, si, sc, sc);
        if (std::string d = t.check(("tflow in place" + at).c_str()); !d.empty()) return d;
        if (std::string d = vector_diff(si, sc); !d.empty())
            return "tflow in place output" + at + " " + d;
        if (std::string d = vector_diff(sc, oc); !d.empty())
            return "tflow in place differs" + at + " " + d;
        std::vector<double> ni(ki.size()), nc(kc.size());
        auto taken = t.step(h, ki, ni, kc, nc);
        if (std::string d = t.check(("step" + at).c_str()); !d.empty()) return d;
        if (taken.first != taken.second) return "step result" + at;
        if (taken.first) {
            if (std::string d = vector_diff(ni, nc); !d.empty()) return "k1" + at + " " + d;
            ki = ni;
            kc = nc;
        }
    }
    return "";
}

}  // namespace tolvane::test
