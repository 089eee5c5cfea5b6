// The run driver: checks the run settings, initialises the model, integrates it from STARTTIME to
// STOPTIME with its integration method in one of three loops (fixed step, variable step, custom
// DT) and stores one row of results per output time. Also the argument block of a method and the
// trial-step helper that methods call.
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include "engine/fpex.h"
#include "engine/gen/runerr.h"
#include "engine/imc.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "engine/numeric.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

// At most this many consecutive rejections of one step by a custom DT before the run gives up.
constexpr int max_rejections = 100000;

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

// imctx

imctx::imctx(tolvane::model& m, const PLUGIN_IMETH& method) : IMETH_ARG{} {
    const int nst = m.get_nstate();
    // The work vectors, k1 and out are the rows of one matrix, which holds at most INT_MAX bytes:
    // a state too large for them is the arrays' doing, not the matrix's.
    if (static_cast<long long>(method.nwork + 2) * nst * static_cast<long long>(sizeof(double)) >
        INT_MAX)
        throw xerr("too many array elements");
    try {
        vectors.init(method.nwork + 2, nst);
        for (int w = 0; w < method.nwork; ++w) work[w] = vectors[w];
        k1 = vectors[method.nwork];
        out = vectors[method.nwork + 1];
        if (method.nlu > 0) {
            lus.alloc(method.nlu);
            for (int i = 0; i < method.nlu; ++i) {
                lus[i].alloc(nst);
                lu[i] = &lus[i];
            }
        }
        if (method.flags & IMETH_WANTS_Y) {
            ys.alloc(nst > 0 ? nst : 1);
            int k = 0;
            for (int i = 0; i < m.nsym(); ++i) {
                const symbol& s = m.isym(i);
                if (!s.is_resv()) continue;
                double* v = s.value_ptr();
                for (int e = 0, size = s.get_size(); e < size && k < nst; ++e) ys[k++] = v + e;
            }
            y = &ys;
        }
    } catch (const std::bad_alloc&) {
        throw xerr("not enough memory for the integration method");
    }
    n = nst;
    model = &m;
    if (m.get_fast())
        m.cflow_c(k1);
    else
        m.cflow_i(k1);
}

// model

double model::progress() const {
    return pscale_ * *isym(TIME).value_ptr() + poffset_;
}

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

void model::store(result_sink& results) {
    size_t stride = 1;
    result_t* row = results.add_row(stride);
    const double* const* col = rcols_;
    for (size_t c = 0, n = static_cast<size_t>(ncols_); c < n; ++c)
        row[c * stride] = static_cast<result_t>(*col[c]);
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
        if (!fixed)
            throw xerr("Cannot use variable stepsize integration method with custom DT");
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

bool model::run_fixed(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps,
                      int rows, int per_row, int first) {
    imctx c(*this, method);
    const double h = *isym(DT).value_ptr();
    c.h = h;
    int todo = first;
    for (int r = 0; r < rows; ++r) {
        for (int s = 0; s < todo; ++s) {
            if (checkstop()) return false;
            method.fixed_step(&c);
            rethrow_trial_failure();
            advance(*this, h, c.out, c.k1);
            ++steps;
        }
        store(results);
        todo = per_row;
    }
    return true;
}

bool model::run_variable(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps) {
    double remaining = *isym(STOPTIME).value_ptr() - *isym(TIME).value_ptr();
    if (!(remaining > 0)) return true;
    imctx c(*this, method);
    double h = *isym(DTMIN).value_ptr();
    c.dtmin = h;
    c.dtmax = *isym(DTMAX).value_ptr();
    c.tol = *isym(TOLERANCE).value_ptr();
    const double dtout = *isym(DTOUT).value_ptr();
    double since = remaining;
    for (;;) {
        if (checkstop()) return false;
        if (remaining < h) h = remaining;
        c.h = h;
        const double taken = method.variable_step(&c, &h);
        rethrow_trial_failure();
        if (!(taken > 0) || !std::isfinite(taken))
            throw xerr("integration step size is not a positive number");
        advance(*this, taken, c.out, c.k1);
        ++steps;
        remaining = after_step(remaining, taken);
        if (remaining <= 0) break;
        if (dtout <= since - remaining) {
            store(results);
            since = remaining;
        }
    }
    store(results);
    return true;
}

bool model::run_custom(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps) {
    double remaining = *isym(STOPTIME).value_ptr() - *isym(TIME).value_ptr();
    if (!(remaining > 0)) return true;
    imctx c(*this, method);
    double* dt = isym(DT).value_ptr();
    const double dtout = *isym(DTOUT).value_ptr();
    double since = remaining;
    for (;;) {
        if (remaining < *dt) *dt = remaining;
        double h;
        for (int rejected = 0;; ++rejected) {
            if (checkstop()) return false;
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
        remaining = after_step(remaining, h);
        if (remaining <= 0) break;
        if (dtout <= since - remaining) {
            store(results);
            since = remaining;
        }
    }
    store(results);
    return true;
}

}  // namespace tolvane

extern "C" void imc_trial_step(PLUGIN_MODEL m, const double* in, double* out, double h) {
    try {
        if (m->get_fast())
            m->tflow_c(h, in, out);
        else
            m->tflow_i(h, in, out);
    } catch (...) {
        m->keep_trial_failure(std::current_exception());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0, n = m->get_nstate(); i < n; ++i) out[i] = nan;
    }
}
