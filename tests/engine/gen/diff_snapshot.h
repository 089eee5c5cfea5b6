// The data area of a model taken word by word and two such snapshots compared bit for bit (every
// NaN equal to every other), without a test framework: the compiled-against-interpreted tests
// (diff_harness.h) and the differential fuzz target (tests/fuzz/diff_fuzz.cpp) share it.
//
// A snapshot holds the run data's step and DT (not the derivative pointer, nor the interpreter's
// element counter and current-index words, which are its scratch); every symbol's block: a
// scalar's value, trial value, parameter value and state offset; an array's size, base, state
// offset, dimension records, equation records, and the elements of its value and trial storage;
// the first double (the value) of every record of the stateful nodes that a symbol's equations
// hold where they can be reached (the nodes of every array equation, and a scalar equation whose
// whole right-hand side is a stateful node); and, added by the caller, vectors, results, the
// counted floating-point flags and the text of an error.
#pragma once

#include <bit>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/fpanode.h"
#include "engine/model.h"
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
        run_h,
        run_dt,
        run_deriv,
        s_value,
        s_trial,
        s_param,
        s_stoff,
        a_bytes,
        a_base,
        a_stoff,
        a_count,
        a_lowest,
        e_offset,
        e_count,
        e_lo,
        e_hi,
        e_dir,
        e_step,
        a_value,
        a_trial,
        node_value,
        vec,  // an element of a vector the entry points wrote
        result,
    };
    std::uint64_t bits;
    std::int32_t sym;   // symbol index, or the vector's number
    std::int32_t a, b;  // element, equation and dimension numbers as the kind needs
    what_t what;
    bool dbl;
};

inline std::string describe(const model& m, const word& w) {
    static const char* const names[] = {"run data h",
                                        "run data dt",
                                        "run data derivative vector set",
                                        "value",
                                        "trial value",
                                        "parameter value",
                                        "state offset",
                                        "storage bytes",
                                        "base",
                                        "state offset",
                                        "dimension count",
                                        "dimension lowest index",
                                        "equation offset",
                                        "equation count",
                                        "equation lo",
                                        "equation hi",
                                        "equation dir",
                                        "equation step",
                                        "element value",
                                        "element trial value",
                                        "stateful record value",
                                        "vector element",
                                        "result"};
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
    case word::a_count:
    case word::a_lowest: o << " of dimension " << w.a; break;
    case word::e_offset:
    case word::e_count: o << " of equation " << w.a; break;
    case word::e_lo:
    case word::e_hi:
    case word::e_dir:
    case word::e_step: o << " of equation " << w.a << ", dimension " << w.b; break;
    case word::a_value:
    case word::a_trial: o << " [" << w.a << "]"; break;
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

// The run observer that takes a snapshot of the model, with the counted flags, at every poll
// (before every step); with a cap it ends the run at that many polls.
class recorder : public model::notify {
public:
    explicit recorder(model& m, size_t cap = 0) : m_(m), cap_(cap) {}
    bool operator()() override {
        snapshot s;
        s.take(m_);
        s.flags = std::fetestexcept(counted);
        polls.push_back(std::move(s));
        return cap_ != 0 && polls.size() >= cap_;
    }
    std::vector<snapshot> polls;

private:
    model& m_;
    size_t cap_;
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
                o << std::bit_cast<double>(a.bits) << " (0x" << std::hex << a.bits << "), compiled "
                  << std::dec << std::bit_cast<double>(b.bits) << " (0x" << std::hex << b.bits
                  << std::dec << ")";
            else
                o << static_cast<std::int32_t>(a.bits) << ", compiled "
                  << static_cast<std::int32_t>(b.bits);
        }
    }
    return o.str();
}

}  // namespace tolvane::difftest
