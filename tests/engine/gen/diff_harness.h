// Compiled against interpreted: one model text built twice, one side run through the generated
// entry points and the other through the interpreter, driven in lockstep and compared bit for bit
// (every NaN equal to every other) after initialisation and after every stage of every step.
//
// What is compared, each time:
//   - the run data's step and DT (not the derivative pointer, nor the interpreter's element
//     counter and current-index words, which are its scratch);
//   - every symbol's block: a scalar's value, trial value, parameter value and state offset; an
//     array's size, base, state offset, dimension records, equation records, and the elements of
//     its value and trial storage;
//   - the first double (the value) of every record of the stateful nodes that a symbol's
//     equations hold where they can be reached: the nodes of every array equation, and a scalar
//     equation whose whole right-hand side is a stateful node;
//   - the vectors the entry points write (k1, the method's combined derivative), the results they
//     return (state count, step accepted, step sizes taken and proposed), the text of any error;
//   - the counted floating-point exception flags: invalid operation, overflow, divide-by-zero.
// The two sides keep their own flags: each side's are put in place before it runs and taken
// back after, so the comparison is as if each ran alone in the thread.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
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
#include "tests/support/fpcheck.h"

namespace tolvane::difftest {

using test::flag_names;

// ---- Making the two sides -----------------------------------------------------------------------

// Sets the process-wide code generation switch; returns its old setting.
inline bool codegen_switch(bool on) {
    const bool old = model::get_codegen();
    model::set_codegen(on);
    return old;
}

// Builds a model from text. compiled: with code generation on and the fast flag set, so that its
// _c entry points and runs use generated code; otherwise without code and with the fast flag off.
inline std::unique_ptr<model> build(const std::string& text, ModelClient& client, bool compiled) {
    struct restore {
        bool old;
        ~restore() { codegen_switch(old); }
    } r{codegen_switch(compiled)};
    std::istringstream in(text);
    auto m = std::make_unique<model>(in, client);
    m->set_fast(compiled);
    return m;
}

// The counted exception flags.
constexpr int counted = test::counted_flags;

// ---- Snapshots ----------------------------------------------------------------------------------

// One compared word: where it is (for the message) and its bits.
struct word {
    enum what_t : std::int8_t {
        run_h, run_dt, run_deriv,
        s_value, s_trial, s_param, s_stoff,
        a_bytes, a_base, a_stoff, a_count, a_lowest,
        e_offset, e_count, e_lo, e_hi, e_dir, e_step,
        a_value, a_trial,
        node_value,
        vec,  // an element of a vector the entry points wrote
        result,
    };
    std::uint64_t bits;
    std::int32_t sym;  // symbol index, or the vector's number
    std::int32_t a, b; // element, equation and dimension numbers as the kind needs
    what_t what;
    bool dbl;
};

inline std::string describe(const model& m, const word& w) {
    static const char* const names[] = {
        "run data h", "run data dt", "run data derivative vector set", "value", "trial value", "parameter value", "state offset",
        "storage bytes", "base", "state offset", "dimension count", "dimension lowest index",
        "equation offset", "equation count", "equation lo", "equation hi", "equation dir",
        "equation step", "element value", "element trial value", "stateful record value",
        "vector element", "result"};
    std::ostringstream o;
    if (w.what == word::vec) {
        o << "vector " << w.sym << "[" << w.a << "]";
        return o.str();
    }
    if (w.what == word::result) {
        o << "result " << w.sym;
        return o.str();
    }
    if (w.what >= word::s_value && w.sym >= 0 && w.sym < m.nsym())
        o << m.isym(w.sym).get_name() << ": ";
    o << names[w.what];
    switch (w.what) {
    case word::a_count: case word::a_lowest: o << " of dimension " << w.a; break;
    case word::e_offset: case word::e_count: o << " of equation " << w.a; break;
    case word::e_lo: case word::e_hi: case word::e_dir: case word::e_step:
        o << " of equation " << w.a << ", dimension " << w.b; break;
    case word::a_value: case word::a_trial: o << " [" << w.a << "]"; break;
    case word::node_value: o << " (slot " << w.a << ", record " << w.b << ")"; break;
    default: break;
    }
    return o.str();
}

class snapshot {
public:
    std::vector<word> words;
    int flags = 0;
    std::string error;

    void dbl(word::what_t what, int sym, int a, int b, double v) {
        words.push_back({std::bit_cast<std::uint64_t>(v), sym, a, b, what, true});
    }
    void i32(word::what_t what, int sym, int a, int b, std::int32_t v) {
        words.push_back({static_cast<std::uint32_t>(v), sym, a, b, what, false});
    }
    void vector(int which, const double* v, int n) {
        for (int i = 0; i < n; ++i) dbl(word::vec, which, i, 0, v[i]);
    }
    void result(int which, double v) { dbl(word::result, which, 0, 0, v); }

    // The data area and the reachable stateful records of m.
    void take(const model& m) {
        const rdata* rd = m.get_rdata();
        dbl(word::run_h, -1, 0, 0, rd->h);
        dbl(word::run_dt, -1, 0, 0, rd->dt);
        i32(word::run_deriv, -1, 0, 0, rd->deriv != nullptr);
        for (int i = 0; i < m.nsym(); ++i) {
            const symbol& s = m.isym(i);
            if (s.get_ndim() <= 0) {
                const sdata* d = s.get_sdata();
                dbl(word::s_value, i, 0, 0, d->value);
                dbl(word::s_trial, i, 0, 0, d->trial);
                dbl(word::s_param, i, 0, 0, d->param);
                i32(word::s_stoff, i, 0, 0, d->stoff);
                for (int slot = 0; slot < 2; ++slot)
                    nodes(i, slot, dynamic_cast<const fpanode*>(s.slot_expr(symbol::slot_t(slot))));
                continue;
            }
            const int nd = s.get_ndim();
            const adata* a = s.get_adata();
            i32(word::a_bytes, i, 0, 0, a->bytes);
            i32(word::a_base, i, 0, 0, a->base);
            i32(word::a_stoff, i, 0, 0, a->stoff);
            for (int k = 0; k < nd; ++k) {
                i32(word::a_count, i, k, 0, s.get_adim(k)->count);
                i32(word::a_lowest, i, k, 0, s.get_adim(k)->lowest);
            }
            const int neq = s.slot_size(symbol::first) + s.slot_size(symbol::second);
            for (int e = 0; e < neq; ++e) {
                i32(word::e_offset, i, e, 0, s.get_adeqn(e)->offset);
                i32(word::e_count, i, e, 0, s.get_adeqn(e)->count);
                for (int k = 0; k < nd; ++k) {
                    const aedim* d = s.get_aedim(e, k);
                    i32(word::e_lo, i, e, k, d->lo);
                    i32(word::e_hi, i, e, k, d->hi);
                    i32(word::e_dir, i, e, k, d->dir);
                    i32(word::e_step, i, e, k, d->step);
                }
            }
            const int n = a->values ? a->bytes / 8 : 0;
            for (int e = 0; e < n; ++e) dbl(word::a_value, i, e, 0, a->values[e]);
            if (a->trial)
                for (int e = 0; e < n; ++e) dbl(word::a_trial, i, e, 0, a->trial[e]);
            for (int slot = 0; slot < 2; ++slot)
                for (int e = 0, ne = s.slot_size(symbol::slot_t(slot)); e < ne; ++e)
                    for (const fpnode* f : s.slot_eqn(symbol::slot_t(slot), e).stateful)
                        nodes(i, slot, dynamic_cast<const fpanode*>(f));
        }
    }

private:
    void nodes(int sym, int slot, const fpanode* n) {
        if (!n) return;
        for (int r = 0; r < n->record_count(); ++r)
            if (n->valid_rti(r)) {
                double v;
                std::memcpy(&v, n->get_rti(r), sizeof v);
                dbl(word::node_value, sym, slot, r, v);
            }
    }
};

// ---- One side ------------------------------------------------------------------------------------

class side {
public:
    side(const std::string& text, ModelClient& client, bool compiled) : compiled_(compiled) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
        try {
            m_ = build(text, client, compiled);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }

    model* m() const { return m_.get(); }
    imctx* c() const { return c_.get(); }
    const std::string& error() const { return error_; }
    bool compiled() const { return compiled_; }

    // Runs f with this side's flags in place; an exception ends the side (its text is kept).
    template <class F>
    void run(F&& f) {
        if (!m_ || !error_.empty()) return;
        std::fesetexceptflag(&flags_, FE_ALL_EXCEPT);
        try {
            f(*m_);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
        std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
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
    std::unique_ptr<model> m_;
    std::unique_ptr<imctx> c_;
    mutable fexcept_t flags_;
    std::string error_;
};

// The differences between two snapshots, a line each (at most eight differing words), or "".
inline std::string differences(const model* m, const snapshot& interp, const snapshot& comp) {
    std::ostringstream o;
    int shown = 0;
    if (interp.error != comp.error)
        o << "\n  error: interpreted \"" << interp.error << "\", compiled \"" << comp.error << "\"";
    if (interp.flags != comp.flags)
        o << "\n  flags: interpreted" << flag_names(interp.flags) << ", compiled"
          << flag_names(comp.flags);
    if (interp.words.size() != comp.words.size()) {
        o << "\n  " << interp.words.size() << " words interpreted, " << comp.words.size()
          << " compiled";
    } else {
        for (size_t k = 0; k < interp.words.size(); ++k) {
            const word& a = interp.words[k];
            const word& b = comp.words[k];
            const bool eq =
                a.dbl ? test::same(std::bit_cast<double>(a.bits), std::bit_cast<double>(b.bits))
                      : a.bits == b.bits;
            if (eq) continue;
            if (++shown > 8) {
                o << "\n  ...";
                break;
            }
            o << "\n  " << (m ? describe(*m, a) : std::string("word")) << ": interpreted ";
            if (a.dbl)
                o << std::bit_cast<double>(a.bits) << " (0x" << std::hex << a.bits
                  << "), compiled " << std::dec << std::bit_cast<double>(b.bits) << " (0x"
                  << std::hex << b.bits << std::dec << ")";
            else
                o << static_cast<std::int32_t>(a.bits) << ", compiled "
                  << static_cast<std::int32_t>(b.bits);
        }
    }
    return o.str();
}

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

struct options {
    int max_steps = 40;
    // Keep stepping after a counted flag was raised (a run would stop at its next poll).
    bool past_faults = false;
};

// Runs the model text on both sides with the method named, comparing after initialisation, after
// the method's work for each step and after each step. Returns the number of steps compared.
inline int lockstep(const std::string& name, const std::string& text, ModelClient& client,
                    const char* method_name, const options& opt = {}) {
    const std::string where0 = name + " [" + method_name + "]";
    side in(text, client, false), co(text, client, true);
    if (!compare(where0 + " construction", nullptr, in.snap({}, {}), co.snap({}, {})))
        return 0;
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
                ADD_FAILURE() << where0 << ": flags raised before the first step:"
                              << flag_names(in.flags());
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
// (else the displayed ones).
class recorder : public model::notify {
public:
    explicit recorder(model& m) : m_(m) {}
    bool operator()() override {
        snapshot s;
        s.take(m_);
        s.flags = std::fetestexcept(counted);
        polls.push_back(std::move(s));
        return false;
    }
    std::vector<snapshot> polls;

private:
    model& m_;
};

inline void whole_run(const std::string& name, const std::string& text, ModelClient& client,
                      const char* method_name, bool every_symbol = false) {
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
            o[k].m->set_notify(o[k].rec.get());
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
