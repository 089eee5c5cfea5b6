// Compiled against interpreted: one model text built twice, once with generated entry points and
// once without, driven through the same calls, and compared after each call bit for bit (every
// NaN counted equal): the data area symbol by symbol (pointers by what they point at), the
// vectors the calls fill, their results and the counted floating-point exceptions.
//
// The words of the run data that only the interpreter uses (element counter and current indices;
// generated code keeps them in registers) are not compared.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fpex.h"
#include "engine/model.h"
#include "tests/engine/test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane::test {

// Code generation on (or off) for the models built while it lives.
class codegen_scope {
public:
    explicit codegen_scope(bool on) : old_(model::get_codegen()) { model::set_codegen(on); }
    ~codegen_scope() { model::set_codegen(old_); }
    codegen_scope(const codegen_scope&) = delete;
    codegen_scope& operator=(const codegen_scope&) = delete;

private:
    bool old_;
};

inline std::unique_ptr<model> build_compiled(const std::string& text) {
    codegen_scope on(true);
    return build_model(text);
}

inline std::unique_ptr<model> build_interpreted(const std::string& text) {
    codegen_scope off(false);
    return build_model(text);
}

// The counted exceptions of a snapshot: 1 invalid, 2 overflow, 4 divide-by-zero.
inline int counted(const fpex& f) {
    return (f.invalid() ? 1 : 0) | (f.overflow() ? 2 : 0) | (f.zerodiv() ? 4 : 0);
}

// The first difference between the data of two models built from one text, or "".
inline std::string data_diff(const model& a, const model& b) {
    std::ostringstream o;
    const rdata* ra = a.get_rdata();
    const rdata* rb = b.get_rdata();
    if (!same(ra->h, rb->h)) o << "h " << ra->h << " vs " << rb->h;
    else if (!same(ra->dt, rb->dt)) o << "dt " << ra->dt << " vs " << rb->dt;
    else if ((ra->deriv == nullptr) != (rb->deriv == nullptr)) o << "derivative vector set in one only";
    if (!o.str().empty()) return o.str();
    for (int i = 0; i < a.nsym(); ++i) {
        const symbol& x = a.isym(i);
        const symbol& y = b.isym(i);
        const std::string name = x.get_name();
        if (x.get_ndim() <= 0) {
            const sdata* p = x.get_sdata();
            const sdata* q = y.get_sdata();
            if (!same(p->value, q->value)) o << name << " value " << p->value << " vs " << q->value;
            else if (!same(p->trial, q->trial)) o << name << " trial " << p->trial << " vs " << q->trial;
            else if (!same(p->param, q->param)) o << name << " param " << p->param << " vs " << q->param;
            else if (p->stoff != q->stoff) o << name << " state offset " << p->stoff << " vs " << q->stoff;
            if (!o.str().empty()) return o.str();
            continue;
        }
        const adata* p = x.get_adata();
        const adata* q = y.get_adata();
        if (p->bytes != q->bytes || p->base != q->base || p->stoff != q->stoff) {
            o << name << " header " << p->bytes << "/" << p->base << "/" << p->stoff << " vs "
              << q->bytes << "/" << q->base << "/" << q->stoff;
            return o.str();
        }
        for (int k = 0; k < x.get_ndim(); ++k) {
            if (x.get_adim(k)->count != y.get_adim(k)->count ||
                x.get_adim(k)->lowest != y.get_adim(k)->lowest) {
                o << name << " dimension " << k;
                return o.str();
            }
        }
        const int neq = x.slot_size(symbol::first) +
                        ((x.is_resv() || x.is_diff()) ? x.slot_size(symbol::second) : 0);
        for (int e = 0; e < neq; ++e) {
            if (x.get_adeqn(e)->offset != y.get_adeqn(e)->offset ||
                x.get_adeqn(e)->count != y.get_adeqn(e)->count) {
                o << name << " equation " << e;
                return o.str();
            }
            for (int k = 0; k < x.get_ndim(); ++k) {
                const aedim* s = x.get_aedim(e, k);
                const aedim* t = y.get_aedim(e, k);
                if (s->lo != t->lo || s->hi != t->hi || s->dir != t->dir || s->step != t->step) {
                    o << name << " equation " << e << " dimension " << k << ": " << s->lo << ","
                      << s->hi << "," << s->dir << "," << s->step << " vs " << t->lo << "," << t->hi
                      << "," << t->dir << "," << t->step;
                    return o.str();
                }
            }
        }
        if ((p->values == nullptr) != (q->values == nullptr)) return name + " storage in one only";
        const int n = p->bytes / 8;
        for (int e = 0; p->values && e < n; ++e) {
            if (!same(p->values[e], q->values[e]))
                o << name << "[" << e << "] " << p->values[e] << " vs " << q->values[e];
            else if (!same(p->trial[e], q->trial[e]))
                o << name << " trial[" << e << "] " << p->trial[e] << " vs " << q->trial[e];
            if (!o.str().empty()) return o.str();
        }
    }
    return "";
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
        if (d.empty() && fi_ != fc_) {
            std::ostringstream o;
            o << "exceptions " << fi_ << " vs " << fc_;
            d = o.str();
        }
        return d.empty() ? "" : std::string(what) + ": " + d;
    }

    int init() {
        fpex::reset();
        const int ni = interp_->init_i();
        fi_ = counted(fpex());
        fpex::reset();
        const int nc = comp_->init_c();
        fc_ = counted(fpex());
        EXPECT_EQ(ni, nc) << "state values";
        return nc;
    }

    void cflow(std::vector<double>& oi, std::vector<double>& oc) {
        fpex::reset();
        interp_->cflow_i(oi.data());
        fi_ = counted(fpex());
        fpex::reset();
        comp_->cflow_c(oc.data());
        fc_ = counted(fpex());
    }

    void tflow(double h, const std::vector<double>& ii, std::vector<double>& oi,
               const std::vector<double>& ic, std::vector<double>& oc) {
        fpex::reset();
        interp_->tflow_i(h, ii.data(), oi.data());
        fi_ = counted(fpex());
        fpex::reset();
        comp_->tflow_c(h, ic.data(), oc.data());
        fc_ = counted(fpex());
    }

    // The step's results (interpreted, compiled).
    std::pair<bool, bool> step(double h, const std::vector<double>& di, std::vector<double>& ki,
                               const std::vector<double>& dc, std::vector<double>& kc) {
        fpex::reset();
        const bool ti = interp_->step_i(h, di.data(), ki.data());
        fi_ = counted(fpex());
        fpex::reset();
        const bool tc = comp_->step_c(h, dc.data(), kc.data());
        fc_ = counted(fpex());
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
        if (std::string d = vector_diff(si, sc); !d.empty()) return "tflow in place output" + at + " " + d;
        if (std::string d = vector_diff(sc, oc); !d.empty()) return "tflow in place differs" + at + " " + d;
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
