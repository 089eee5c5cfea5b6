#include "engine/nullcline.h"

#include <utility>

#include "engine/fpex.h"
#include "engine/model.h"
#include "engine/rootfind.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

bool scalar_reservoir(const symbol& s) { return s.is_resv() && s.get_ndim() <= 0; }

// Recomputes the converters of the flow list from the current values, in the list's order. Root
// finder groups, next values and reservoirs keep what they hold.
void recompute_converters(model& m) {
    for (symbol* s : m.flow_list()) {
        if (s->get_rootfinder() || !s->is_conv()) continue;
        double* v = s->value_ptr();
        if (s->get_ndim() > 0)
            s->aeval(v, symbol::first, symbol::eval_mode::values_only);
        else
            *v = s->slot_expr(symbol::first)->eval();
        s->limit(v);
    }
}

// The crossings of one grid cell's edges, in the order the edges are tested.
struct crossings {
    point at[4];
    int n = 0;

    void edge(const point& a, const point& b) {
        if (a.z * b.z <= 0 && interpolate(a, b, at[n])) ++n;
    }
};

// Adds the segments of one row of cells (previous row p, current row c) to lines; false when a
// cell is crossed on all four edges.
bool contour_row(const std::vector<point>& p, const std::vector<point>& c,
                 std::vector<cline>& lines) {
    for (size_t i = 1; i < c.size(); ++i) {
        crossings x;
        x.edge(c[i - 1], c[i]);
        x.edge(p[i - 1], c[i - 1]);
        x.edge(p[i - 1], p[i]);
        x.edge(p[i], c[i]);
        if (x.n == 4) return false;
        if (x.n == 2) {
            lines.emplace_back();
            lines.back().set(x.at[0], x.at[1]);
        }
    }
    return true;
}

}  // namespace

bool calc_flows(model& m, int count, symbol* const* syms, int npoints, double* const* values) {
    for (int k = 0; k < count; ++k)
        if (!scalar_reservoir(*syms[k]))
            throw xerr("'" + syms[k]->get_name() + "' is not a scalar reservoir");

    fpex::reset();
    const int nstate = m.init_i();
    std::vector<double> deriv(static_cast<size_t>(nstate));
    std::vector<double*> slot(static_cast<size_t>(count));
    std::vector<int> at(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        slot[static_cast<size_t>(k)] = syms[k]->value_ptr();
        at[static_cast<size_t>(k)] = syms[k]->get_sdata()->stoff / 8;
    }
    for (int j = 0; j < npoints; ++j) {
        for (int k = 0; k < count; ++k) *slot[static_cast<size_t>(k)] = values[k][j];
        recompute_converters(m);
        m.cflow_i(deriv.data());
        for (int k = 0; k < count; ++k)
            values[k][j] = deriv[static_cast<size_t>(at[static_cast<size_t>(k)])];
    }
    return !fpex().any();
}

bool interpolate(const point& a, const point& b, point& out) {
    if (a.z == b.z) return false;
    const double t = (0 - a.z) / (b.z - a.z);
    out.set(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0);
    return true;
}

// nullcline::DSNC

nullcline::DSNC::DSNC(int n, const double* x, const double* y) {
    if (n <= 0) return;
    x_.assign(x, x + n);
    y_.assign(y, y + n);
}

double nullcline::DSNC::getX(int i) const {
    return i >= 0 && i < getN() ? x_[static_cast<size_t>(i)] : 0;
}

double nullcline::DSNC::getY(int i) const {
    return i >= 0 && i < getN() ? y_[static_cast<size_t>(i)] : 0;
}

// nullcline

nullcline::nullcline(model* m, int xsym, int ysym, double xmin, double xmax, double ymin,
                     double ymax)
    : xsym_(xsym), ysym_(ysym), m_(m), xmin_(xmin), xmax_(xmax), ymin_(ymin), ymax_(ymax) {
    lo_.set(xmin, ymin, 0);
    hi_.set(xmax, ymax, 0);
}

void nullcline::set_grid_sizes(int first, int last, int step) {
    first_ = first < 2 ? 2 : first;
    last_ = last;
    step_ = step < 1 ? 1 : step;
}

bool nullcline::getNullcline() {
    found_ = false;
    // Indices are checked against the symbol table before any symbol is touched.
    if (!m_ || xsym_ < 0 || ysym_ < 0 || xsym_ >= m_->nsym() || ysym_ >= m_->nsym() ||
        xsym_ == ysym_)
        return false;
    if (!scalar_reservoir(m_->isym(xsym_)) || !scalar_reservoir(m_->isym(ysym_))) return false;
    try {
        for (long long n = first_; n <= last_ && !found_; n += step_) {
            size_ = static_cast<int>(n);
            if (trace(size_) && (!xlines_.empty() || !ylines_.empty())) found_ = true;
        }
    } catch (...) {
        // The model cannot be initialised (an array too large, say): no size can succeed, and the
        // caller shows why.
        xlines_.clear();
        ylines_.clear();
        throw;
    }
    return found_;
}

bool nullcline::trace(int n) {
    xlines_.clear();
    ylines_.clear();
    const double dx = (xmax_ - xmin_) / (n - 1);
    const double dy = (ymax_ - ymin_) / (n - 1);
    symbol* syms[2] = {&m_->isym(xsym_), &m_->isym(ysym_)};
    std::vector<double> xv(static_cast<size_t>(n)), yv(static_cast<size_t>(n));
    // The x- and y-fields of the previous and the current row.
    std::vector<point> px(xv.size()), py(xv.size()), cx(xv.size()), cy(xv.size());

    auto sample_row = [&](int j) {
        const double y = ymin_ + j * dy;
        for (int i = 0; i < n; ++i) {
            xv[static_cast<size_t>(i)] = xmin_ + i * dx;
            yv[static_cast<size_t>(i)] = y;
        }
        double* values[2] = {xv.data(), yv.data()};
        if (!calc_flows(*m_, 2, syms, n, values)) return false;
        for (int i = 0; i < n; ++i) {
            const double x = xmin_ + i * dx;
            cx[static_cast<size_t>(i)].set(x, y, xv[static_cast<size_t>(i)]);
            cy[static_cast<size_t>(i)].set(x, y, yv[static_cast<size_t>(i)]);
        }
        return true;
    };

    if (!sample_row(0)) return false;
    for (int j = 1; j < n; ++j) {
        std::swap(px, cx);
        std::swap(py, cy);
        if (!sample_row(j)) return false;
        if (!contour_row(px, cx, xlines_) || !contour_row(py, cy, ylines_)) return false;
    }
    return true;
}

nullcline::DSNC* nullcline::dataset(const std::vector<cline>& lines) {
    std::vector<double> x, y;
    x.reserve(lines.size());
    y.reserve(lines.size());
    for (const cline& c : lines) {
        point a, b;
        c.endPoints(a, b);
        x.push_back(a.x);
        y.push_back(a.y);
    }
    return new DSNC(static_cast<int>(x.size()), x.data(), y.data());
}

}  // namespace tolvane
