/*
 * Builds and serves the stored results of one model run. The constructor picks the result entries
 * (with their value kinds) and the displayed parameters from the model. run then drives the model
 * through a ColumnSink, which stores rows column by column in a RunData block, and calc_results
 * lays each entry's columns out in that block. Either run or pr_alloc must come before the
 * getters, which check the block and indexes. The getters turn columns into datasets, and each
 * entry keeps a lazily filled cache of its range, FFTs and nullclines, which is cleared whenever
 * the layout changes.
 */
#include "results/runinfo.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "engine/cstring.h"
#include "results/report.h"

namespace tolvane {
namespace {

// Whether a symbol's value appears in the parameter snapshot.
bool displayed_parameter(const symbol& s) { return s.is_parameter() && s.is_display(); }

// The value of a system parameter as the run will start from it.
double parameter_value(const model& m, int sym) {
    const symbol& s = m.isym(sym);
    return s.is_parameter() ? *s.param() : *s.value_ptr();
}

// ColumnSink copies the engine's rows into float blocks with memcpy and memmove, so result_t must
// be exactly float.
static_assert(std::is_same_v<result_t, float>,
              "a run's block holds the engine's results as they are");

// The rows of a run written straight into a block, column after column: while the block has room
// for cap rows, value c of row r lies at c x cap + r. A fixed-step run says how many rows it will
// store, and its block has room for exactly those; a run of another method starts with room for
// first_rows rows and doubles it when full, moving the columns once each time. At the end, rows
// fewer than the room (a run that stopped early, or one whose length was not known) are closed up
// column by column, and the block gives back what it no longer needs.
class ColumnSink final : public model::result_sink {
public:
    // A rows count of zero or less means the length is unknown, so room starts at first_rows.
    // Clearing the block first releases any earlier storage before reserving.
    void begin(int ncols, int rows) override {
        ncols_ = static_cast<size_t>(ncols);
        nrows_ = 0;
        block_.clear();
        cap_ = 0;
        reserve(rows > 0 ? static_cast<size_t>(rows) : first_rows);
    }

    float* add_row(size_t& stride) override {
        // When full, room doubles (256, 512, 1024, ...), held at INT_MAX; reserve throws once it
        // can grow no further.
        if (nrows_ == cap_) reserve(std::min<size_t>(2 * cap_, INT_MAX));
        // The engine writes value c of this row at the returned pointer plus c x stride. Both hold
        // only until the next call, which may move the block.
        stride = cap_;
        return block_->values() + nrows_++;
    }

    void end() override {
        // Already packed, as for a fixed-step run that stored exactly its announced rows.
        if (nrows_ == cap_) return;
        float* v = block_->values();
        // Example: 3 columns, room 512, 300 rows stored. Column 1 moves from 512 to 300 and column
        // 2 from 1024 to 600, then the block shrinks to 900 values. Targets lie at or below their
        // sources, so going up in c never overwrites a column that has not yet moved; memmove
        // handles the overlap.
        for (size_t c = 1; c < ncols_; ++c)
            std::memmove(v + c * nrows_, v + c * cap_, nrows_ * sizeof(float));
        block_->shrink(nrows_ * ncols_);
        cap_ = nrows_;
    }

    int nrows() const { return static_cast<int>(nrows_); }
    int ncols() const { return static_cast<int>(ncols_); }
    // The block, its columns closed up (end has been called).
    const RCPtr<RunData>& block() const { return block_; }

private:
    static constexpr size_t first_rows = 256;

    // A block with room for cap rows (more than those stored), the stored rows moved into it.
    void reserve(size_t cap) {
        // Room that cannot exceed the stored rows, as when doubling is held at INT_MAX, ends the
        // run with an error.
        if (cap <= nrows_) throw std::runtime_error("insufficient memory to save run data");
        RCPtr<RunData> b;
        // cap is compared with max_values / ncols before the product is formed, so cap x ncols
        // cannot overflow.
        if (ncols_ == 0 || cap <= RunData::max_values / ncols_)
            b = RunData::make(cap * ncols_, RunData::unfilled);
        if (!b) throw std::runtime_error("insufficient memory to save run data");
        // Each stored column moves from the old stride cap_ to the new stride cap.
        if (nrows_ > 0)
            for (size_t c = 0; c < ncols_; ++c)
                std::memcpy(b->values() + c * cap, block_->values() + c * cap_,
                            nrows_ * sizeof(float));
        block_ = b;
        cap_ = cap;
    }

    size_t ncols_ = 0, nrows_ = 0, cap_ = 0;
    RCPtr<RunData> block_;
};

}  // namespace

const char* kind_suffix(int kind) {
    static const char* const suffix[vc_count] = {"(init)", "(final)", "(min)",  "(max)",
                                                 "(mean)", "(s.d.)",  "(freq)", "(ampl)"};
    // Indexed by VarClass; any kind outside 0 to vc_count - 1 gives an empty suffix.
    return kind >= 0 && kind < vc_count ? suffix[kind] : "";
}

std::vector<VecDim> symbol_shape(const symbol& s) {
    std::vector<VecDim> dims;
    // One VecDim per dimension, from its index and element count; a symbol with no dimensions
    // gives an empty shape.
    for (int k = 0; k < s.get_ndim(); ++k) dims.emplace_back(s.get_idx(k), s.get_nel(k));
    return dims;
}

size_t RunData::max_values = INT_MAX;

RunData* RunData::make(size_t count, fill_t fill) noexcept {
    // Gives null rather than throwing: for a count above max_values, a byte size that would
    // overflow, or failed allocation. If the RunData object itself cannot be made, the values are
    // released first. unfilled leaves the values uninitialised.
    if (count > max_values || count > SIZE_MAX / sizeof(float)) return nullptr;
    void* p = bulkmem::allocate(count * sizeof(float));
    if (!p) return nullptr;
    if (fill == zeroed) std::memset(p, 0, count * sizeof(float));
    auto* d = new (std::nothrow) RunData(static_cast<float*>(p), count);
    if (!d) bulkmem::release(p);
    return d;
}

void RunData::shrink(size_t count) noexcept {
    if (count >= n_) return;
    // The pointer is released to bulkmem::shrink and the block takes back whatever it returns, so
    // the values may move. Growing is refused.
    void* p = bulkmem::shrink(v_.release(), n_ * sizeof(float), count * sizeof(float));
    v_.reset(static_cast<float*>(p));
    n_ = count;
}

RunInfo::Result& RunInfo::Result::operator=(const Result& r) {
    if (this != &r) {
        vid = r.vid;
        adim = r.adim;
        offset = r.offset;
        nel = r.nel;
        // The layout is copied but not the cache, which starts empty and is refilled on demand.
        cache_.reset();
    }
    return *this;
}

RunInfo::Result::Cache& RunInfo::Result::cache() const {
    // Created on first use from the const getters.
    if (!cache_) cache_ = std::make_unique<Cache>();
    return *cache_;
}

// Start time comes from the STARTTIME symbol's parameter or value. Entries follow symbol order.
RunInfo::RunInfo(const model& m, const std::map<int, int>& kinds, int x)
    : start(parameter_value(m, model::STARTTIME)), imethod(m.get_imethod()), xsym(x) {
    for (int i = 0; i < m.nsym(); ++i) {
        const symbol& s = m.isym(i);
        if (displayed_parameter(s)) {
            parm_.push_back(*s.param());
            parm_sym_.push_back(i);
            parm_name_.push_back(s.get_name());
        }
        auto add = [&](VarClass kind) {
            res_.emplace_back(VarID(i, kind));
            res_name_.push_back(s.get_name());
        };
        // The x symbol gets a plain value entry even when it is not a result; with time as x, each
        // result gets just its value.
        if (i == xsym && xsym != model::TIME) add(vc_value);
        if (!s.is_result()) continue;
        if (xsym == model::TIME) {
            add(vc_value);
            continue;
        }
        auto it = kinds.find(i);
        const int mask = it == kinds.end() ? 0 : it->second;
        // Otherwise bit k of the symbol's mask adds kind k: mask 0b101 adds kinds 0 and 2, and a
        // result missing from kinds adds nothing.
        for (int k = 0; k < vc_count; ++k)
            if (mask & (1 << k)) add(static_cast<VarClass>(k));
    }
    nres = static_cast<int>(res_.size());
    nparm = static_cast<int>(parm_.size());
}

// Copies the table and names but allocates a fresh block of nrows x ncols values rather than
// copying them; the label is cut to max_label characters.
RunInfo::RunInfo(const RunInfo& r)
    : RCObj(),
      start(r.start),
      imethod(r.imethod),
      xsym(r.xsym),
      irun(r.irun),
      nres(r.nres),
      nparm(r.nparm),
      label(r.label.substr(0, max_label)),
      ticks(r.ticks),
      nsteps(r.nsteps),
      nrows(r.nrows),
      ncols(r.ncols),
      complete(r.complete),
      dt_out(r.dt_out),
      res_(r.res_),
      res_name_(r.res_name_),
      parm_(r.parm_),
      parm_sym_(r.parm_sym_),
      parm_name_(r.parm_name_) {
    data_ = RunData::make(static_cast<size_t>(nrows) * static_cast<size_t>(ncols));
    if (!data_) throw std::runtime_error("can't allocate run data buffer");
}

void RunInfo::calc_results(const model& m) {
    // Entries sit side by side. Each takes nel columns of nrows values, starting after the columns
    // of all earlier entries. A scalar and then a 3-element vector with 100 rows give offsets 0
    // and 100 and ncols 4. A symbol index outside m counts as one column; negative dimension sizes
    // count as zero.
    size_t cols = 0;
    for (Result& r : res_) {
        r.offset = cols * static_cast<size_t>(nrows);
        r.adim.clear();
        if (r.vid.sym >= 0 && r.vid.sym < m.nsym()) r.adim = symbol_shape(m.isym(r.vid.sym));
        size_t nel = 1;
        for (const VecDim& d : r.adim) nel *= static_cast<size_t>(std::max(d.nel, 0));
        if (nel > INT_MAX) throw std::runtime_error("too many result columns");
        r.nel = static_cast<int>(nel);
        cols += nel;
        if (cols > INT_MAX) throw std::runtime_error("too many result columns");
        // Cached ranges, FFTs and nullclines belong to the old layout.
        r.cache_.reset();
    }
    ncols = static_cast<int>(cols);
}

bool RunInfo::run(model& m) {
    // The old block is dropped first, so its memory is free while the model runs.
    data_.clear();
    ColumnSink rows;
    model::run_info info;
    const auto t0 = std::chrono::steady_clock::now();
    const bool done = m.run(rows, info);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // Wall time in sixtieths of a second: 2.5 s gives 2,500,000 x 60 / 1,000,000 = 150.
    const long long t =
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * 60 / 1000000;
    nrows = rows.nrows();
    // nrows must be set first, because calc_results derives the offsets from it.
    calc_results(m);
    // A run that stored rows must have written exactly the table's column count; with no rows a
    // mismatch is tolerated.
    if (ncols != rows.ncols() && nrows > 0)
        throw std::logic_error("the run's results do not match its result table");
    data_ = rows.block();
    ticks = static_cast<int>(std::min<long long>(t, INT_MAX));
    nsteps = info.steps;
    // Rows are taken as evenly spaced from start to the model's final time: start 0, final 10 and
    // 11 rows give 1.
    dt_out = nrows >= 2 ? (m.get_ftime() - start) / (nrows - 1) : 0;
    // The return value reports a floating-point exception; complete needs both a finished run and
    // none.
    complete = done && info.fpex == 0;
    return info.fpex != 0;
}

// Prepares a block of n rows (negative n counts as 0) for a caller that fills it itself, with
// timing cleared and complete set.
void RunInfo::pr_alloc(const model& m, int n) {
    data_.clear();
    dt_out = 0;
    ticks = 0;
    nsteps = 0;
    nrows = std::max(n, 0);
    complete = true;
    calc_results(m);
    data_ = RunData::make(static_cast<size_t>(nrows) * static_cast<size_t>(ncols));
    if (!data_) throw std::runtime_error("insufficient memory to allocate parametric run buffer");
}

// Linear search; -1 when absent. The name lookups compare with cstring::equal.
int RunInfo::find(const VarID& v) const {
    for (int i = 0; i < nres; ++i)
        if (res_[static_cast<size_t>(i)].vid == v) return i;
    return -1;
}

int RunInfo::find(const std::string& name, VarClass kind) const {
    for (int i = 0; i < nres; ++i)
        if (res_[static_cast<size_t>(i)].vid.kind == kind &&
            cstring::equal(res_name_[static_cast<size_t>(i)], name))
            return i;
    return -1;
}

int RunInfo::find_parm(const std::string& name) const {
    for (int i = 0; i < nparm; ++i)
        if (cstring::equal(parm_name_[static_cast<size_t>(i)], name)) return i;
    return -1;
}

float* RunInfo::get_buf(int i) const {
    if (!data_ || i < 0 || i >= nres) return nullptr;
    // Start of the entry's first element column; its other elements follow, each nrows values
    // further on.
    return data_->values() + res_[static_cast<size_t>(i)].offset;
}

bool RunInfo::valid(int y, int el) const {
    return data_ && y >= 0 && y < nres && el >= 0 && el < res_[static_cast<size_t>(y)].nel;
}

RCPtr<XYDataset> RunInfo::get_data(int x, int y, int el) const {
    if (!valid(y, el) || x >= nres) return {};
    // Element el is the el-th column of nrows values after the entry's offset.
    const size_t yoff = res_[static_cast<size_t>(y)].offset + static_cast<size_t>(el) * nrows;
    // A negative x plots y against evenly spaced times from start and dt_out.
    if (x < 0) return RCPtr<XYDataset>(new DSTY(data_, nrows, yoff, start, dt_out));
    const size_t xoff = res_[static_cast<size_t>(x)].offset;
    const float* xs = data_->values() + xoff;
    // An x column that falls from its first to its last row gets DSXYR; a rising or flat one gets
    // DSXY.
    if (nrows >= 2 && xs[0] > xs[nrows - 1])
        return RCPtr<XYDataset>(new DSXYR(data_, nrows, xoff, yoff));
    return RCPtr<XYDataset>(new DSXY(data_, nrows, xoff, yoff));
}

Range RunInfo::get_data_range(int i) const {
    Range r;
    if (i < 0) {
        if (nrows <= 0) return r;
        const double last = nrows - 1;
        r.add(start);
        r.add(start + last * dt_out);
        // The output times next to 0, so that an axis crossing 0 records the zero and the
        // smallest time beside it. Worked in doubles so that no conversion can overflow.
        if (nrows >= 2 && dt_out != 0 && std::isfinite(dt_out)) {
            // Example: start -3, dt_out 1. k is 3, so rows 2 to 4 add -1, 0 and 1, which records
            // the zero and gives amin 1.
            const double k = std::nearbyint(-start / dt_out);
            if (std::isfinite(k))
                for (double j = std::max(k - 1, 0.0); j <= std::min(k + 1, last); ++j)
                    r.add(start + j * dt_out);
        }
        return r;
    }
    if (i >= nres || !data_) return r;
    const Result& res = res_[static_cast<size_t>(i)];
    Result::Cache& c = res.cache();
    // The range covers all elements of the entry, computed once until calc_results or assignment
    // clears the cache.
    if (!c.range_done) {
        c.range.add(data_->values() + res.offset,
                    static_cast<size_t>(res.nel) * static_cast<size_t>(nrows));
        c.range_done = true;
    }
    return c.range;
}

void RunInfo::calc_fft(int y) const {
    const Result& res = res_[static_cast<size_t>(y)];
    Result::Cache& c = res.cache();
    // Marked done before building, so a failure is not retried.
    c.fft_done = true;
    c.fft.assign(static_cast<size_t>(res.nel), RCPtr<DSFFT>());
    BusyCursor busy;
    // When time is not among the results, find gives -1 and get_data falls back to evenly spaced
    // times.
    const int t = find(VarID(model::TIME, vc_value));
    for (int e = 0; e < res.nel; ++e) {
        try {
            RCPtr<DSFFT> f(new DSFFT(get_data(t, y, e)));
            c.fft_range.add(*f);
            c.fft[static_cast<size_t>(e)] = f;
        } catch (const std::exception& ex) {
            report_error(ex.what());
            // The failing element and every later one stay null, and fft_range covers only those
            // built.
            break;
        }
    }
}

RCPtr<XYDataset> RunInfo::get_fft(int y, int el) const {
    if (!valid(y, el)) return {};
    Result::Cache& c = res_[static_cast<size_t>(y)].cache();
    if (!c.fft_done) calc_fft(y);
    return c.fft[static_cast<size_t>(el)];
}

XYRange RunInfo::get_fft_range(int y) const {
    if (!data_ || y < 0 || y >= nres) return {};
    Result::Cache& c = res_[static_cast<size_t>(y)].cache();
    if (!c.fft_done) calc_fft(y);
    return c.fft_range;
}

void RunInfo::calc_nullcline(model& m, int x, int y) const {
    const Result& res = res_[static_cast<size_t>(y)];
    Result::Cache& c = res.cache();
    // The cache is keyed by x and the model's serial number and is reset before work. An early
    // return leaves null entries and an empty range until x or the model changes.
    c.ncl_done = true;
    c.ncl_x = x;
    c.ncl_model = m.serial();
    c.ncl.assign(2 * static_cast<size_t>(res.nel), RCPtr<nullcline::DSNC>());
    c.ncl_range = XYRange();
    if (x < 0 || x >= nres) return;
    BusyCursor busy;
    try {
        const Range rx = get_data_range(x), ry = get_data_range(y);
        // Both extents must be non-empty and of non-zero width to bound the tracer.
        if (!(rx.min() < rx.max() && ry.min() < ry.max())) return;
        // The tracer works on the two symbols of m, found by name (the run may come from an
        // earlier model), not on elements: every element gets the same pair.
        const int sx = m.find(res_name_[static_cast<size_t>(x)]);
        const int sy = m.find(res_name_[static_cast<size_t>(y)]);
        if (sx < 0 || sy < 0) return;
        nullcline nc(&m, sx, sy, rx.min(), rx.max(), ry.min(), ry.max());
        if (!nc.getNullcline()) return;
        RCPtr<nullcline::DSNC> xs(nc.xClineDS()), ys(nc.yClineDS());
        c.ncl_range.add(*xs);
        c.ncl_range.add(*ys);
        for (size_t e = 0; e < static_cast<size_t>(res.nel); ++e) {
            // Slot 2e holds the x nullcline of element e, slot 2e + 1 its y nullcline.
            c.ncl[2 * e] = xs;
            c.ncl[2 * e + 1] = ys;
        }
    } catch (const std::exception& ex) {
        report_error(ex.what());
    }
}

const RunInfo::Result::Cache& RunInfo::nullclines(model& m, int x, int y) const {
    const Result::Cache& c = res_[static_cast<size_t>(y)].cache();
    if (!c.ncl_done || c.ncl_x != x || c.ncl_model != m.serial()) calc_nullcline(m, x, y);
    return c;
}

RCPtr<XYDataset> RunInfo::get_xnullcline(model& m, int x, int y, int el) const {
    if (!valid(y, el)) return {};
    return nullclines(m, x, y).ncl[2 * static_cast<size_t>(el)];
}

RCPtr<XYDataset> RunInfo::get_ynullcline(model& m, int x, int y, int el) const {
    if (!valid(y, el)) return {};
    return nullclines(m, x, y).ncl[2 * static_cast<size_t>(el) + 1];
}

XYRange RunInfo::get_nullcline_range(model& m, int x, int y) const {
    if (!data_ || y < 0 || y >= nres) return {};
    return nullclines(m, x, y).ncl_range;
}

RCPtr<XYDataset> RunInfo::get_vfinal(int y) const {
    if (!data_ || y < 0 || y >= nres) return {};
    const Result& r = res_[static_cast<size_t>(y)];
    // Element numbering starts at the last dimension's index, or 0 for a scalar.
    const int base = r.adim.empty() ? 0 : r.adim.back().idx;
    if (nrows <= 0) return RCPtr<XYDataset>(new DSVF(data_, base, 0, 0, 1));
    // r.offset + nrows - 1 is the last row of the first element's column, and each further element
    // lies nrows values on.
    return RCPtr<XYDataset>(
        new DSVF(data_, base, r.nel, r.offset + static_cast<size_t>(nrows) - 1, nrows));
}

std::string RunInfo::get_suffix() const {
    // Run 3 labelled fast gives ":3 (fast)"; without a label, ":3".
    std::string s = ":" + std::to_string(irun);
    if (!label.empty()) s += " (" + label + ")";
    return s;
}

}  // namespace tolvane
