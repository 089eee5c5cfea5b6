// Compiled against interpreted: one model text built twice, one side run through the generated
// entry points and the other through the interpreter, driven in lockstep and compared bit for bit
// (every NaN equal to every other) after initialisation and after every stage of every step.
//
// What is compared, each time: the snapshot of diff_snapshot.h (the data area and the reachable
// stateful records), the vectors the entry points write (k1, the method's combined derivative),
// the results they return (state count, step accepted, step sizes taken and proposed), the text
// of any error and the counted floating-point exception flags (invalid, overflow, divide-by-zero).
// The two sides keep their own flags: each side's are put in place before it runs and taken
// back after, so the comparison is as if each ran alone in the thread.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/fpanode.h"
#include "engine/imc.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "engine/xerr.h"
#include "tests/engine/gen/diff_snapshot.h"
#include "tests/support/fpcheck.h"

namespace tolvane::difftest {

using test::flag_names;

struct options {
    int max_steps = 40;
    // Keep stepping after a counted flag was raised (a run would stop at its next poll).
    bool past_faults = false;
    // State outside the models that each side keeps for itself, such as a plug-in's count of its
    // calls: enter puts the side's own in place before the side is built or runs (side 0 is the
    // interpreted one, 1 the compiled one), leave takes it back after.
    std::function<void(int side)> enter, leave;
};

// ---- One side ------------------------------------------------------------------------------------

class side {
public:
    side(const std::string& text, ModelClient& client, bool compiled, const options& opt = {})
        : compiled_(compiled), opt_(opt) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
        if (opt_.enter) opt_.enter(compiled_);
        try {
            m_ = build(text, client, compiled);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
        if (opt_.leave) opt_.leave(compiled_);
    }

    model* m() const { return m_.get(); }
    imctx* c() const { return c_.get(); }
    const std::string& error() const { return error_; }
    bool compiled() const { return compiled_; }

    // Runs f with this side's flags in place; an exception ends the side (its text is kept).
    template <class F>
    void run(F&& f) {
        if (!m_ || !error_.empty()) return;
        if (opt_.enter) opt_.enter(compiled_);
        std::fesetexceptflag(&flags_, FE_ALL_EXCEPT);
        try {
            f(*m_);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
        std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
        if (opt_.leave) opt_.leave(compiled_);
    }

    int flags() const {
        std::fesetexceptflag(&flags_, FE_ALL_EXCEPT);
        const int f = std::fetestexcept(counted);
        std::feclearexcept(FE_ALL_EXCEPT);
        return f;
    }

    void clear_flags() {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
    }

    void make_ctx(const PLUGIN_IMETH& method) {
        run([&](model& m) { c_ = std::make_unique<imctx>(m, method); });
    }

    // The data area, the flags and the error, with the given vectors and results added.
    snapshot snap(const std::vector<std::pair<const double*, int>>& vectors,
                  const std::vector<double>& results) const {
        snapshot s;
        if (m_ && error_.empty()) s.take(*m_);
        for (size_t k = 0; k < vectors.size(); ++k)
            if (vectors[k].first)
                s.vector(static_cast<int>(k), vectors[k].first, vectors[k].second);
        for (size_t k = 0; k < results.size(); ++k) s.result(static_cast<int>(k), results[k]);
        s.flags = flags();
        s.error = error_;
        return s;
    }

private:
    bool compiled_;
    options opt_;
    std::unique_ptr<model> m_;
    std::unique_ptr<imctx> c_;
    mutable fexcept_t flags_;
    std::string error_;
};

// Compares two snapshots; on a difference adds a test failure naming the case and the first
// differing words, and answers false.
inline bool compare(const std::string& where, const model* m, const snapshot& interp,
                    const snapshot& comp) {
    const std::string d = differences(m, interp, comp);
    if (d.empty()) return true;
    ADD_FAILURE() << where << d;
    return false;
}

// ---- The lockstep driver ---------------------------------------------------------------------------

// Runs the model text on both sides with the method named, comparing after initialisation, after
// the method's work for each step and after each step. Returns the number of steps compared.
inline int lockstep(const std::string& name, const std::string& text, ModelClient& client,
                    const char* method_name, const options& opt = {}) {
    const std::string where0 = name + " [" + method_name + "]";
    side in(text, client, false, opt), co(text, client, true, opt);
    if (!compare(where0 + " construction", nullptr, in.snap({}, {}), co.snap({}, {}))) return 0;
    if (!in.m()) {
        ADD_FAILURE() << where0 << ": the model does not build: " << in.error();
        return 0;
    }
    if (!co.m()->has_code()) {
        ADD_FAILURE() << where0 << ": the model built with code generation on holds no code";
        return 0;
    }
    const int mi = model::iml.find(method_name);
    if (mi < 0) {
        ADD_FAILURE() << "no method " << method_name;
        return 0;
    }
    const PLUGIN_IMETH& method = *model::iml.get(mi);
    const bool fixed = method.fixed_step != nullptr;
    model* rm = in.m();

    // The run data's DT as the run driver sets it: DT, or DTMAX for variable steps and custom DT.
    double nstate[2] = {0, 0};
    side* sides[2] = {&in, &co};
    for (int k = 0; k < 2; ++k) {
        sides[k]->run([&](model& m) {
            const bool var = m.get_udt() || !fixed;
            m.get_rdata()->dt = *m.isym(var ? model::DTMAX : model::DT).param();
            nstate[k] = k == 0 ? m.init_i() : m.init_c();
        });
    }
    if (!compare(where0 + " after initialisation", rm, in.snap({}, {nstate[0]}),
                 co.snap({}, {nstate[1]})))
        return 0;
    if (!in.error().empty()) {
        ADD_FAILURE() << where0 << ": initialisation fails: " << in.error();
        return 0;
    }

    in.make_ctx(method);
    co.make_ctx(method);
    // k1, and the method's combined derivative once a method has written it.
    auto vecs = [](side& s, bool out = true) -> std::vector<std::pair<const double*, int>> {
        if (!s.c()) return {};
        if (!out) return {{s.c()->k1, s.c()->n}};
        return {{s.c()->k1, s.c()->n}, {s.c()->out, s.c()->n}};
    };
    if (!compare(where0 + " after the first flows", rm, in.snap(vecs(in, false), {}),
                 co.snap(vecs(co, false), {})))
        return 0;
    if (!in.error().empty()) {
        ADD_FAILURE() << where0 << ": the first flows fail: " << in.error();
        return 0;
    }

    const double stop = *rm->isym(model::STOPTIME).value_ptr();
    const bool udt = rm->get_udt();
    double h_var[2] = {*rm->isym(model::DTMIN).value_ptr(), *rm->isym(model::DTMIN).value_ptr()};
    int steps = 0, attempts = 0;
    while (steps < opt.max_steps && attempts < 4 * opt.max_steps) {
        ++attempts;
        const double time = *rm->isym(model::TIME).value_ptr();
        if (!(time < stop)) break;
        if (!opt.past_faults && (in.flags() || co.flags())) {
            if (steps == 0)
                ADD_FAILURE() << where0
                              << ": flags raised before the first step:" << flag_names(in.flags());
            break;
        }
        const std::string where =
            where0 + " step " + std::to_string(steps + 1) +
            (attempts > steps + 1 ? " (attempt " + std::to_string(attempts) + ")" : "");
        double taken[2] = {0, 0}, next[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            side& s = *sides[k];
            s.run([&](model& m) {
                imctx& c = *s.c();
                const double remaining = stop - *m.isym(model::TIME).value_ptr();
                if (udt) {
                    double* dt = m.isym(model::DT).value_ptr();
                    if (remaining < *dt) *dt = remaining;
                    c.h = *dt;
                    method.fixed_step(&c);
                    taken[k] = c.h;
                } else if (fixed) {
                    c.h = *m.isym(model::DT).value_ptr();
                    method.fixed_step(&c);
                    taken[k] = c.h;
                } else {
                    double& h = h_var[k];
                    if (remaining < h) h = remaining;
                    c.h = h;
                    taken[k] = method.variable_step(&c, &h);
                    next[k] = h;
                }
            });
        }
        if (!compare(where + ", method", rm, in.snap(vecs(in), {taken[0], next[0]}),
                     co.snap(vecs(co), {taken[1], next[1]})))
            return steps;
        if (!in.error().empty()) {
            ADD_FAILURE() << where << ": the method fails: " << in.error();
            return steps;
        }
        double accepted[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            side& s = *sides[k];
            s.run([&](model& m) {
                imctx& c = *s.c();
                accepted[k] =
                    k == 0 ? m.step_i(taken[k], c.out, c.k1) : m.step_c(taken[k], c.out, c.k1);
            });
        }
        if (!compare(where + ", advanced", rm, in.snap(vecs(in), {accepted[0]}),
                     co.snap(vecs(co), {accepted[1]})))
            return steps;
        if (!in.error().empty()) {
            ADD_FAILURE() << where << ": the step fails: " << in.error();
            return steps;
        }
        if (accepted[0] != 0) ++steps;
    }
    return steps;
}

// The whole run through model::run on both sides: the stored results, what the run reports, and
// the data area at every poll of the observer and at the end. every_symbol stores every symbol
// (else the displayed ones); without `observed` the runs have no observer (and no polls).
inline void whole_run(const std::string& name, const std::string& text, ModelClient& client,
                      const char* method_name, bool every_symbol = false, bool observed = true) {
    const std::string where = name + " [" + method_name + "] whole run";
    struct out {
        std::unique_ptr<model> m;
        std::unique_ptr<recorder> rec;
        matrix<result_t> results;
        model::run_info info;
        bool done = false;
        std::string error;
        int flags = 0;
    } o[2];
    for (int k = 0; k < 2; ++k) {
        std::feclearexcept(FE_ALL_EXCEPT);
        try {
            o[k].m = build(text, client, k == 1);
            o[k].m->set_imethod(model::iml.find(method_name));
            if (every_symbol)
                for (int s = 0; s < o[k].m->nsym(); ++s) o[k].m->isym(s).set_result();
            o[k].rec = std::make_unique<recorder>(*o[k].m);
            if (observed) o[k].m->set_notify(o[k].rec.get());
            o[k].done = o[k].m->run(o[k].results, o[k].info, false);
        } catch (const std::exception& e) {
            o[k].error = e.what();
        }
        o[k].flags = std::fetestexcept(counted);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    EXPECT_EQ(o[0].error, o[1].error) << where;
    EXPECT_EQ(o[0].done, o[1].done) << where;
    EXPECT_EQ(o[0].info.steps, o[1].info.steps) << where;
    EXPECT_EQ(o[0].info.fpex, o[1].info.fpex) << where;
    EXPECT_EQ(o[0].flags, o[1].flags) << where;
    if (!o[0].m || !o[1].m) return;
    const auto& ra = o[0].results;
    const auto& rb = o[1].results;
    ASSERT_EQ(ra.nrows(), rb.nrows()) << where;
    ASSERT_EQ(ra.ncols(), rb.ncols()) << where;
    for (int r = 0; r < ra.nrows(); ++r)
        for (int c = 0; c < ra.ncols(); ++c) {
            const double x = ra[r][c], y = rb[r][c];
            if (!test::same(x, y)) {
                ADD_FAILURE() << where << ": result row " << r << " column " << c
                              << ": interpreted " << x << ", compiled " << y;
                return;
            }
        }
    const auto& pa = o[0].rec->polls;
    const auto& pb = o[1].rec->polls;
    ASSERT_EQ(pa.size(), pb.size()) << where;
    for (size_t k = 0; k < pa.size(); ++k)
        if (!compare(where + " poll " + std::to_string(k + 1), o[0].m.get(), pa[k], pb[k])) return;
    snapshot end[2];
    for (int k = 0; k < 2; ++k) end[k].take(*o[k].m);
    compare(where + " end", o[0].m.get(), end[0], end[1]);
}

}  // namespace tolvane::difftest
