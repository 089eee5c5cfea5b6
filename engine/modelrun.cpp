// The run driver: checks the run settings, initialises the model, integrates it from STARTTIME to
// STOPTIME with its integration method in one of three loops (fixed step, variable step, custom
// DT) and stores one row of results per output time. Also the argument block of a method and the
// trial-step helper that methods call.
#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/fpex.h"
#include "engine/gen/runerr.h"
#include "engine/imc.h"
#include "engine/imethod.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "engine/numeric.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

bool advance(model& m, double h, const double* deriv, double* k1) {
    return m.get_fast() ? m.step_c(h, deriv, k1) : m.step_i(h, deriv, k1);
}

// The remaining time after a step of h; a step too small to change it would never end the run.
double after_step(double remaining, double h) {
    const double left = remaining - h;
    if (!(left < remaining)) throw xerr("integration step size is too small to advance TIME");
    return left;
}

// The rows of a run appended to a row-major matrix.
class matrix_sink final : public model::result_sink {
public:
    explicit matrix_sink(matrix<result_t>& m) : m_(m) {}
    void begin(int ncols, int rows) override {
        m_.init(0, ncols);
        if (rows > 0) m_.reserve(rows);
    }
    result_t* add_row(size_t& stride) override {
        stride = 1;
        return m_.add_row();
    }
    void end() override { m_.compact(); }

private:
    matrix<result_t>& m_;
};

}  // namespace

// imstore, imctx

imstore::imstore(const PLUGIN_IMETH& m, int nst) : method(&m), n(nst) {
    vectors.init(m.nwork + 2, nst);
    alloc_matrices();
    if (m.flags & IMETH_WANTS_Y) ys.alloc(nst > 0 ? nst : 1);
}

void imstore::alloc_matrices() {
    if (method->nlu <= 0) return;
    lus.alloc(method->nlu);
    for (int i = 0; i < method->nlu; ++i) lus[i].alloc(n);
    stiff.matrices_allocated();
}

std::size_t imstore::bytes() const noexcept {
    const std::size_t un = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::size_t b =
        sizeof(imstore) + static_cast<std::size_t>(method->nwork + 2) * un * sizeof(double);
    if (method->flags & IMETH_WANTS_Y) b += un * sizeof(const double*);
    // The built-in stiff method knows what it wrote of its matrices; the pages of the rest were
    // never touched. Any other method's are counted whole.
    if (lus.allocated() && method->variable_step == &IMethod::stiff)
        b += stiff.touched(n);
    else if (lus.allocated())
        b += static_cast<std::size_t>(method->nlu) *
             (un * (sizeof(double*) + sizeof(int)) + un * un * sizeof(double));
    return b + stiff.bytes();
}

std::size_t imstore::free_matrices() noexcept {
    lus = array<LUMatrix>();
    return bytes();
}

imctx::imctx(tolvane::model& m, const PLUGIN_IMETH& method) : IMETH_ARG{} {
    const int nst = m.get_nstate();
    // The work vectors, k1 and out are the rows of one matrix, which holds at most INT_MAX bytes:
    // a state too large for them is the arrays' doing, not the matrix's.
    if (static_cast<long long>(method.nwork + 2) * nst * static_cast<long long>(sizeof(double)) >
        INT_MAX)
        throw xerr("too many array elements");
    store = m.take_imstore(method, nst);
    try {
        if (!store)
            store = std::make_unique<imstore>(method, nst);
        else if (!store->has_matrices())
            store->alloc_matrices();
    } catch (const std::bad_alloc&) {
        throw xerr("not enough memory for the integration method");
    }
    imstore& s = *store;
    s.stiff.begin_run();
    // Zeroed, so that what a method reads before it writes (the flows of an array element that no
    // FLOW equation covers, never written) is the same in every run.
    for (int w = 0; w < method.nwork + 2; ++w) std::fill_n(s.vectors[w], nst, 0.0);
    for (int w = 0; w < method.nwork; ++w) work[w] = s.vectors[w];
    k1 = s.vectors[method.nwork];
    out = s.vectors[method.nwork + 1];
    for (int i = 0; i < method.nlu; ++i) lu[i] = &s.lus[i];
    if (method.flags & IMETH_WANTS_Y) {
        // The arrays' storage is laid out anew at every initialisation.
        int k = 0;
        for (int i = 0; i < m.nsym(); ++i) {
            const symbol& sym = m.isym(i);
            if (!sym.is_resv()) continue;
            double* v = sym.value_ptr();
            for (int e = 0, size = sym.get_size(); e < size && k < nst; ++e) s.ys[k++] = v + e;
        }
        y = &s.ys;
    }
    n = nst;
    model = &m;
    if (m.get_fast())
        m.cflow_c(k1);
    else
        m.cflow_i(k1);
}

imctx::~imctx() { model->keep_imstore(std::move(store)); }

// model

int model::max_rejections = 100000;

std::unique_ptr<imstore> model::take_imstore(const PLUGIN_IMETH& method, int n) {
    std::unique_ptr<imstore> s(kept_store_.exchange(nullptr));
    // One that does not fit is freed before the new one is made.
    if (s && (s->method != &method || s->n != n)) s.reset();
    return s;
}

void model::keep_imstore(std::unique_ptr<imstore> s) noexcept {
    if (s && s->bytes() > imstore::kept_at_most && s->free_matrices() > imstore::kept_at_most)
        s.reset();
    delete kept_store_.exchange(s.release());
}

double model::progress() const { return pscale_ * *isym(TIME).value_ptr() + poffset_; }

void model::build_rinfo() {
    int count = 0;
    for (int i = 0; i < nsym(); ++i)
        if (isym(i).is_result()) ++count;
    rinfo_.alloc(count);
    nresult_ = count;
    long long cols = 0;
    int k = 0;
    for (int i = 0; i < nsym(); ++i) {
        const symbol& s = isym(i);
        if (!s.is_result()) continue;
        rinfo_[k].values = s.value_ptr();
        rinfo_[k].count = s.get_size();
        cols += rinfo_[k].count;
        ++k;
    }
    if (cols > INT_MAX) throw xerr("too many result columns");
    ncols_ = static_cast<int>(cols);
    rcols_.alloc(ncols_);
    int c = 0;
    for (int i = 0; i < nresult_; ++i)
        for (int e = 0; e < rinfo_[i].count; ++e) rcols_[c++] = rinfo_[i].values + e;
}

void model::convert_row(result_t* row, size_t stride) const {
    const double* const* col = rcols_;
    for (size_t c = 0, n = static_cast<size_t>(ncols_); c < n; ++c)
        row[c * stride] = static_cast<result_t>(*col[c]);
}

void model::store(result_sink& results, const result_t* staged) {
    size_t stride = 1;
    result_t* row = results.add_row(stride);
    if (staged) {
        for (size_t c = 0, n = static_cast<size_t>(ncols_); c < n; ++c) row[c * stride] = staged[c];
    } else {
        convert_row(row, stride);
    }
    ftime_ = *isym(TIME).value_ptr();
}

bool model::run(matrix<result_t>& results, run_info& info, bool resume) {
    if (resume) throw xerr("a run cannot be resumed");
    matrix_sink rows(results);
    return run(rows, info);
}

bool model::run(result_sink& results, run_info& info) {
    clean_vector_state();
    const PLUGIN_IMETH* method = iml.get(imethod_);
    if (!method) throw xerr("invalid integration method name");
    const bool fixed = method->fixed_step != nullptr;

    auto par = [this](int i) { return *isym(i).param(); };
    const double start = par(STARTTIME);
    const double stop = par(STOPTIME);
    const double dtout = par(DTOUT);
    if (!(stop >= start)) throw xerr("STOPTIME must be greater than or equal to STARTTIME");
    if (!(dtout >= 0)) throw xerr("DTOUT must be greater than or equal to zero");
    if (nroot_ > 0 && !(par(ROOTTOL) > 0)) throw xerr("ROOTTOL must be greater than zero");

    double dt = 0, dtmin = 0, dtmax = 0, tol = 0;
    int per_row = 1, rows = 0;
    if (udt_) {
        if (!fixed) throw xerr("Cannot use variable stepsize integration method with custom DT");
        dtmax = par(DTMAX);
        if (!(dtmax > 0)) throw xerr("DTMAX must be greater than zero");
    } else if (fixed) {
        dt = par(DT);
        if (!(dt > 0)) throw xerr("DT must be greater than zero");
        const double spr = std::round(dtout / dt);
        if (!(spr <= 2147483647.0)) throw xerr("DTOUT too large relative to DT");
        per_row = static_cast<int>(spr);
        if (per_row == 0) per_row = 1;
        const double nrows = std::round((stop - start) / (per_row * dt));
        if (!(nrows <= 2147483646.0)) throw xerr("too many time steps required");
        rows = nrows > 0 ? static_cast<int>(nrows) : 0;
    } else {
        dtmin = par(DTMIN);
        dtmax = par(DTMAX);
        tol = par(TOLERANCE);
        if (!(dtmin > 0)) throw xerr("DTMIN must be greater than zero");
        if (!(dtmin <= dtmax)) throw xerr("DTMAX must be greater than or equal to DTMIN");
        if (!(tol > 0)) throw xerr("TOLERANCE must be greater than zero");
    }
    // The variable-step and custom-DT loops run until the remaining time is used up.
    if ((udt_ || !fixed) && !std::isfinite(stop - start))
        throw xerr("STOPTIME - STARTTIME must be finite");

    get_rdata()->dt = udt_ || !fixed ? dtmax : dt;
    if (start < stop) {
        pscale_ = 1 / (stop - start);
        poffset_ = -pscale_ * start;
    } else {
        pscale_ = 0;
        poffset_ = 1;
    }
    ftime_ = start;
    // A failure inside imc_trial_step is kept until the method that called it has returned: the
    // method's frames (a plug-in's among them) are never unwound by an exception.
    trial_failure_ = nullptr;
    gen_clear_error();

    fpex::reset();
    if (fast_)
        init_c();
    else
        init_i();
    build_rinfo();
    info.steps = 0;
    info.fpex = 0;
    results.begin(ncols_, fixed && !udt_ ? rows + 1 : 0);
    store(results);

    bool done;
    if (udt_)
        done = run_custom(*method, results, info.steps);
    else if (fixed)
        done = run_fixed(*method, results, info.steps, rows, per_row, per_row);
    else
        done = run_variable(*method, results, info.steps);

    results.end();
    const fpex f;
    if (f.any())
        info.fpex = static_cast<unsigned char>((f.invalid() ? run_info::fp_invalid : 0) |
                                               (f.overflow() ? run_info::fp_overflow : 0) |
                                               (f.zerodiv() ? run_info::fp_zerodiv : 0));
    return done;
}

// ---- The stop test ------------------------------------------------------------------------------

bool model::replayable(const PLUGIN_IMETH& method) const {
    return fast_ && has_code() && !stateful_ && nroot_ == 0 && !plugin_calls_ &&
           IMethList::builtin(&method);
}

// The test before every step of a run (checkstop), made cheap where it can be.
//
// Reading the floating-point flags costs about as much as a small model's whole step. In a run
// without an observer whose steps can be run again and give the same values (model::replayable),
// the loops test the flags once per stretch (the steps up to the next stored row) instead. When
// they are found raised at the end of a stretch, or a step of it throws with them raised, the
// values at the stretch's start are put back, with the flags and the loop's own variables, and
// the stretch runs again with the flags tested before every step: it stops where a run that tests
// every step stops, with the same rows, steps and flags. (An observer would have been asked about
// the steps past that one, which cannot be undone: with one, every step is tested.)
//
// The copy (the data area, every array's values and trial values, k1) of a stretch's start is
// made at the end of the stretch before, with its row converted for storing, before the flags are
// read: reading them waits for the last steps to finish, and the copy and the conversions, which
// change no value the stretch computes, are done meanwhile. The flags read then are those at the
// next stretch's start, with the row's conversions' own. The copy pays while the stretch before
// was long enough: about 256 bytes of it per flag test saved. Otherwise the stretch runs with the
// test before every step.
class model::stop_test {
public:
    enum class pass {
        each,    // checkstop before every step
        first,   // no test; the flags at the end
        replay,  // the flags before every step
    };
    // The end of a stretch: the tests it passed (its steps or tries) and whether one stopped the
    // run.
    struct stretch {
        int steps = 0;
        bool stopped = false;
    };

    stop_test(model& m, const PLUGIN_IMETH& method, const imctx& c, int expected)
        : m_(m), k1_(c.k1), n_(c.n), last_(expected) {
        if (!m.xstop_ || m.notify_ || !m.replayable(method)) return;
        // The arrays keep their storage from initialisation to the end of the run.
        std::size_t doubles = static_cast<std::size_t>(n_);
        for (const auto& sp : m.syms_) {
            if (sp->ndim_ <= 0) continue;
            const adata* a = sp->get_adata();
            const std::size_t n = static_cast<std::size_t>(a->bytes / 8);
            if (n == 0) continue;
            arrays_.push_back({a->values, a->trial, n});
            doubles += 2 * n;
        }
        bytes_ = static_cast<long long>(m.data_bytes_) + 8LL * static_cast<long long>(doubles);
        doubles_ = doubles;
        eligible_ = bytes_ <= 256LL * max_stretch;
    }

    // The pass as a type: a body is a template over it, made once for each pass, so that its loop
    // knows what before_step does.
    template <pass P>
    using pass_is = std::integral_constant<pass, P>;

    // Before a step: true stops the run there.
    bool before_step(pass p) {
        switch (p) {
        case pass::each: return m_.checkstop();
        case pass::first: return false;
        case pass::replay: return fpex().any();
        }
        return false;
    }

    // Runs one stretch: body(pass_is<p>{}) takes steps, asking before_step(p) before each, until
    // its stretch ends, and answers the stretch. `steps` is the run's step count and `locals` the
    // other variables of the loop that the stretch changes. A stretch that did not stop the run is
    // followed by store.
    template <class Locals, class Body>
    stretch run(std::int64_t& steps, Locals& locals, Body&& body) {
        if (!eligible_ || m_.notify_ || bytes_ > 256LL * std::min(last_, max_stretch)) {
            ready_ = false;
            const stretch s = body(pass_is<pass::each>{});
            last_ = s.steps;
            return s;
        }
        const std::int64_t steps_before = steps;
        const Locals start = locals;
        if (!start_.data) allocate();
        if (!ready_) {
            save(start_);
            start_.flags = fpex().flags();
        }
        ready_ = false;
        bool threw = false;
        try {
            last_ = body(pass_is<pass::first>{}).steps;
        } catch (...) {
            if (!fpex().any()) throw;
            threw = true;
        }
        if (!threw) {
            save(next_);
            m_.convert_row(row_.data(), 1);
            const fpex f;
            if (!f.any()) {
                std::swap(start_, next_);
                start_.flags = f.flags();
                ready_ = staged_ = true;
                return stretch{static_cast<int>(last_), false};
            }
        }
        steps = steps_before;
        locals = start;
        restore(start_);
        return body(pass_is<pass::replay>{});
    }

    // Stores the row after a stretch that did not stop the run (the row staged at its end, if any).
    void store(result_sink& results) {
        m_.store(results, staged_ ? row_.data() : nullptr);
        staged_ = false;
    }

    // The loop of the variable-step and custom-DT runs, from `v`'s state (members remaining,
    // since and ended): runs stretches of body until one stops the run (false) or one ends with
    // the last step (true), storing a row after each stretch and after the last.
    template <class Locals, class Body>
    bool run_to_end(std::int64_t& steps, Locals& v, result_sink& results, Body&& body) {
        for (;;) {
            if (run(steps, v, body).stopped) return false;
            if (v.ended) break;
            store(results);
            v.since = v.remaining;
        }
        store(results);
        return true;
    }

private:
    // Stretches longer than this are taken as this long when weighing the copy.
    static constexpr long long max_stretch = 1 << 20;

    struct array_copy {
        double* values;
        double* trial;
        std::size_t n;
    };

    // What a stretch starts from.
    struct snapshot {
        std::unique_ptr<unsigned char[]> data;  // the data area
        std::unique_ptr<double[]> values;       // k1, then each array's values and trial values
        int flags = 0;                          // the five flags (fpex)
    };

    // The copies and the row, when a stretch first needs them (a run that tests every step makes
    // none).
    void allocate() {
        for (snapshot* c : {&start_, &next_}) {
            c->data.reset(new unsigned char[static_cast<std::size_t>(m_.data_bytes_)]);
            c->values.reset(new double[doubles_]);
        }
        row_.resize(static_cast<std::size_t>(m_.ncols_));
    }

    void save(snapshot& c) {
        std::memcpy(c.data.get(), m_.get_data(), static_cast<std::size_t>(m_.data_bytes_));
        double* to = c.values.get();
        std::memcpy(to, k1_, 8 * static_cast<std::size_t>(n_));
        to += n_;
        for (const array_copy& a : arrays_) {
            std::memcpy(to, a.values, 8 * a.n);
            std::memcpy(to + a.n, a.trial, 8 * a.n);
            to += 2 * a.n;
        }
    }

    void restore(const snapshot& c) {
        std::memcpy(m_.get_data(), c.data.get(), static_cast<std::size_t>(m_.data_bytes_));
        const double* from = c.values.get();
        std::memcpy(k1_, from, 8 * static_cast<std::size_t>(n_));
        from += n_;
        for (const array_copy& a : arrays_) {
            std::memcpy(a.values, from, 8 * a.n);
            std::memcpy(a.trial, from + a.n, 8 * a.n);
            from += 2 * a.n;
        }
        fpex::set(c.flags);
    }

    model& m_;
    double* k1_;
    int n_;
    bool eligible_ = false;
    bool ready_ = false;       // start_ holds the values and flags the next stretch starts from
    bool staged_ = false;      // row_ is the row to store next
    long long last_;           // tests passed in the stretch before
    long long bytes_ = 0;      // bytes a copy takes
    std::size_t doubles_ = 0;  // of which doubles outside the data area
    std::vector<array_copy> arrays_;
    snapshot start_, next_;
    std::vector<result_t> row_;
};

// ---- The loops ----------------------------------------------------------------------------------

bool model::run_fixed(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps,
                      int rows, int per_row, int first) {
    imctx c(*this, method);
    const double h = *isym(DT).value_ptr();
    c.h = h;
    stop_test stop(*this, method, c, per_row);
    // Euler's combined derivative is k1 itself: its steps take it from there, without the copy
    // into out (a step reads all of the derivative before it writes the new k1, and works on a
    // copy of it when NETFLOW reads it while the flows are written).
    const bool euler = method.fixed_step == &IMethod::euler;
    // The midpoint and fourth-order methods' whole step, where the model has it generated.
    vector_fn* const whole = !fast_                               ? nullptr
                             : method.fixed_step == &IMethod::rk2 ? whole_step_entry_[0]
                             : method.fixed_step == &IMethod::rk4 ? whole_step_entry_[1]
                                                                  : nullptr;
    int todo = first;
    struct {
    } no_locals;
    for (int r = 0; r < rows; ++r) {
        const stop_test::stretch row = stop.run(steps, no_locals, [&](auto p) {
            for (int s = 0; s < todo; ++s) {
                if (stop.before_step(p)) return stop_test::stretch{s, true};
                if (euler) {
                    advance(*this, h, c.k1, c.k1);
                } else if (whole) {
                    if (whole(get_data(), h, c.k1, c.k1) < 0) fail_generated();
                } else {
                    method.fixed_step(&c);
                    rethrow_trial_failure();
                    advance(*this, h, c.out, c.k1);
                }
                ++steps;
            }
            return stop_test::stretch{todo, false};
        });
        if (row.stopped) return false;
        stop.store(results);
        todo = per_row;
    }
    return true;
}

bool model::run_variable(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps) {
    struct {
        double remaining, since, h;
        bool ended;
    } v{*isym(STOPTIME).value_ptr() - *isym(TIME).value_ptr(), 0, 0, false};
    if (!(v.remaining > 0)) return true;
    imctx c(*this, method);
    v.h = *isym(DTMIN).value_ptr();
    c.dtmin = v.h;
    c.dtmax = *isym(DTMAX).value_ptr();
    c.tol = *isym(TOLERANCE).value_ptr();
    const double dtout = *isym(DTOUT).value_ptr();
    v.since = v.remaining;
    stop_test stop(*this, method, c, 2);
    // A stretch ends where a row is stored: after a step that reaches DTOUT past the row before
    // (ended false), or after the last step (ended true).
    return stop.run_to_end(steps, v, results, [&](auto p) {
        for (int n = 0;; ++n) {
            if (stop.before_step(p)) return stop_test::stretch{n, true};
            if (v.remaining < v.h) v.h = v.remaining;
            c.h = v.h;
            const double taken = method.variable_step(&c, &v.h);
            rethrow_trial_failure();
            if (!(taken > 0) || !std::isfinite(taken))
                throw xerr("integration step size is not a positive number");
            advance(*this, taken, c.out, c.k1);
            ++steps;
            v.remaining = after_step(v.remaining, taken);
            v.ended = v.remaining <= 0;
            if (v.ended || dtout <= v.since - v.remaining) return stop_test::stretch{n + 1, false};
        }
    });
}

bool model::run_custom(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps) {
    struct {
        double remaining, since;
        bool ended;
    } v{*isym(STOPTIME).value_ptr() - *isym(TIME).value_ptr(), 0, false};
    if (!(v.remaining > 0)) return true;
    imctx c(*this, method);
    double* dt = isym(DT).value_ptr();
    const double dtout = *isym(DTOUT).value_ptr();
    v.since = v.remaining;
    stop_test stop(*this, method, c, 2);
    // Stretches end as in run_variable. Every try of a step, rejected or not, is tested first.
    return stop.run_to_end(steps, v, results, [&](auto p) {
        for (int n = 0;;) {
            if (v.remaining < *dt) *dt = v.remaining;
            double h;
            for (int rejected = 0;; ++rejected) {
                if (stop.before_step(p)) return stop_test::stretch{n, true};
                ++n;
                if (rejected == max_rejections)
                    throw xerr("custom DT rejected the same step too many times");
                h = *dt;
                if (!(h > 0)) throw xerr("custom DT must be greater than zero");
                c.h = h;
                method.fixed_step(&c);
                rethrow_trial_failure();
                if (advance(*this, h, c.out, c.k1)) break;
            }
            ++steps;
            v.remaining = after_step(v.remaining, h);
            v.ended = v.remaining <= 0;
            if (v.ended || dtout <= v.since - v.remaining) return stop_test::stretch{n, false};
        }
    });
}

}  // namespace tolvane

namespace {

// imc_trial_step beyond a plain call of the generated code: the interpreter, or the generated code
// with a copy of the input, or the error a helper of the generated code kept (status < 0).
[[gnu::noinline]] void trial_step(tolvane::model* m, const double* in, double* out, double h,
                                  int status) {
    try {
        if (status < 0)
            tolvane::gen_fail();
        else if (m->get_fast())
            m->tflow_c(h, in, out);
        else
            m->tflow_i(h, in, out);
    } catch (...) {
        m->keep_trial_failure(std::current_exception());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0, n = m->get_nstate(); i < n; ++i) out[i] = nan;
    }
}

}  // namespace

extern "C" void imc_trial_step(PLUGIN_MODEL m, const double* in, double* out, double h) {
    const int status = m->tflow_direct(h, in, out);
    if (status != tolvane::gen_status_ok) trial_step(m, in, out, h, status);
}
