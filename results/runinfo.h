// What one run of a model left behind: the stored values of the chosen variables at every output
// time, the identity and array shape of each stored value, a snapshot of the displayed parameters,
// the integration method, timing and a label. Graph windows, tables, batch runs and parameter plots
// share one RunInfo by reference count; it is read-only once filled, apart from irun, label and the
// caches of ranges, spectra and nullclines, which fill on first request.
//
// The values live in one block of single-precision floats, column after column: column c holds
// one array element (or a scalar) at rows 0 .. nrows - 1, so one element's series is contiguous.
// The block is itself reference-counted, and every view of a column holds it: a view stays valid
// after the run that made it is discarded.
//
// A parameter plot uses the same class: each row then belongs to one value of the varied
// parameter (xsym), and each stored value may come in several derived kinds (VarClass).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/flavour.h"
#include "engine/model.h"
#include "engine/nullcline.h"
#include "engine/rcptr.h"
#include "platform/bulkmem/bulkmem.h"
#include "results/fft.h"
#include "results/range.h"
#include "results/xyblock.h"

namespace tolvane {

// The kind of a stored value: the value itself over the run (255 as an unsigned byte), or one
// number derived from a whole run, as parameter plots store them.
enum VarClass : signed char {
    vc_value = -1,
    vc_init = 0,  // value at the start of the run
    vc_final,     // value at the end of the run
    vc_min,       // minimum over the run
    vc_max,       // maximum over the run
    vc_mean,      // mean over the run
    vc_sd,        // standard deviation over the run
    vc_freq,      // frequency of the largest FFT amplitude
    vc_ampl,      // largest FFT amplitude
};
constexpr int vc_count = 8;

// The suffix of a derived kind ("(init)" .. "(ampl)"); "" for vc_value and any other code.
const char* kind_suffix(int kind);

// Identifies one stored or plotted value.
struct VarID {
    int sym = 0;  // symbol index in the model; negative: ~id of a dataset of the document
    VarClass kind = vc_value;

    VarID() = default;
    constexpr VarID(int s, VarClass k) : sym(s), kind(k) {}
    friend bool operator==(const VarID&, const VarID&) = default;
};

// One array dimension of a stored value.
struct VecDim {
    int idx = 0;  // lowest index
    int nel = 0;  // element count

    VecDim() = default;
    constexpr VecDim(int i, int n) : idx(i), nel(n) {}
    friend bool operator==(const VecDim&, const VecDim&) = default;
};

// The dimensions of a symbol of a model as it stands (empty for a scalar).
std::vector<VecDim> symbol_shape(const symbol& s);

// The stored values of a run: a block of floats shared by the run and its views.
class RunData : public RCObj {
public:
    // A block of count floats, zero-filled unless the caller writes every value itself; null when
    // memory runs out or count exceeds max_values.
    enum fill_t { zeroed, unfilled };
    static RunData* make(size_t count, fill_t fill = zeroed) noexcept;

    // The most values one block may hold: as many as int offsets can reach. Tests lower it to
    // provoke the out-of-memory paths.
    static size_t max_values;

    float* values() const { return v_.get(); }
    size_t size() const { return n_; }
    // Keeps only the first count values (count <= size()), giving the rest of the memory back.
    // Only while no view reads the block: the values may move.
    void shrink(size_t count) noexcept;

private:
    struct Free {
        void operator()(float* p) const noexcept { bulkmem::release(p); }
    };
    RunData(float* v, size_t n) : v_(v), n_(n) {}
    std::unique_ptr<float, Free> v_;
    size_t n_;
};

class RunInfo : public RCObj {
public:
    // Views of the stored columns; each holds the block, not the run. Values are read as floats
    // and returned as double.
    // A column of n values: getY(i) is value i.
    class DS : public XYDataset, public XYBlock {
    public:
        int getN() const override { return n_; }
        double getY(int i) const override { return y_[i]; }

    protected:
        DS(const RCPtr<RunData>& data, int n, size_t yoff)
            : data_(data), y_(data->values() + yoff), n_(n) {}
        RCPtr<RunData> data_;
        const float* y_;
        int n_;
    };
    // Against time: x = start + i dt.
    class DSTY : public DS {
    public:
        DSTY(const RCPtr<RunData>& data, int n, size_t yoff, double start, double dt)
            : DS(data, n, yoff), start_(start), dt_(dt) {}
        double getX(int i) const override { return start_ + i * dt_; }
        void get_points(int first, int n, double* x, double* y) const override {
            for (int i = 0; i < n; ++i) {
                x[i] = start_ + (first + i) * dt_;
                y[i] = y_[first + i];
            }
        }
        bool get_steps(XYSteps& s) const override {
            s = XYSteps{start_, dt_, y_};
            return true;
        }

    private:
        double start_, dt_;
    };
    // Against another column.
    class DSXY : public DS {
    public:
        DSXY(const RCPtr<RunData>& data, int n, size_t xoff, size_t yoff)
            : DS(data, n, yoff), x_(data->values() + xoff) {}
        double getX(int i) const override { return x_[i]; }
        void get_points(int first, int n, double* x, double* y) const override {
            for (int i = 0; i < n; ++i) {
                x[i] = x_[first + i];
                y[i] = y_[first + i];
            }
        }

    protected:
        const float* x_;
    };
    // Against another column read backwards, so that a falling x column gives rising x values.
    class DSXYR : public DSXY {
    public:
        DSXYR(const RCPtr<RunData>& data, int n, size_t xoff, size_t yoff)
            : DSXY(data, n, xoff, yoff), last_(n - 1) {}
        double getX(int i) const override { return x_[last_ - i]; }
        double getY(int i) const override { return y_[last_ - i]; }
        void get_points(int first, int n, double* x, double* y) const override {
            for (int i = 0; i < n; ++i) {
                x[i] = x_[last_ - first - i];
                y[i] = y_[last_ - first - i];
            }
        }

    private:
        int last_;
    };
    // Every stride-th value from first, against i + base: the last values of an array's elements
    // against their index.
    class DSVF : public XYDataset {
    public:
        DSVF(const RCPtr<RunData>& data, int base, int n, size_t first, size_t stride)
            : data_(data), base_(base), n_(n), first_(first), stride_(stride) {}
        int getN() const override { return n_; }
        double getX(int i) const override { return i + base_; }
        double getY(int i) const override {
            return data_->values()[first_ + static_cast<size_t>(i) * stride_];
        }

    private:
        RCPtr<RunData> data_;
        int base_, n_;
        size_t first_, stride_;
    };

    // One stored value.
    struct Result {
        VarID vid;
        std::vector<VecDim> adim;  // empty for a scalar
        size_t offset = 0;         // position in the block of its first element's first value
        int nel = 1;               // element count

        Result() = default;
        explicit Result(const VarID& v) : vid(v) {}
        // Copies vid, adim, offset and nel; the caches start empty.
        Result(const Result& r) : vid(r.vid), adim(r.adim), offset(r.offset), nel(r.nel) {}
        Result& operator=(const Result& r);

    private:
        friend class RunInfo;
        // Filled on first request; a spectrum or nullcline that failed stays null and is not
        // retried.
        struct Cache {
            bool range_done = false;
            Range range;
            bool fft_done = false;
            std::vector<RCPtr<DSFFT>> fft;  // one per element
            XYRange fft_range;
            bool ncl_done = false;
            // What the nullclines were traced against: the x Result, in the model of that serial.
            int ncl_x = -1;
            std::uint32_t ncl_model = 0;
            std::vector<RCPtr<nullcline::DSNC>> ncl;  // x- and y-nullcline per element
            XYRange ncl_range;
        };
        mutable std::unique_ptr<Cache> cache_;
        Cache& cache() const;
    };

    // The result table and the parameter snapshot of model m; no data block yet. kinds maps a
    // symbol index to a mask of the derived kinds wanted (bit k for kind k); xsym is 8 (TIME) for
    // a run over time, else the symbol that a parameter plot varies. Results follow symbol order:
    // xsym's own entry (when not TIME), then each result symbol as its value (over time) or as
    // one entry per wanted kind, in increasing kind order.
    RunInfo(const model& m, const std::map<int, int>& kinds, int xsym);
    // A copy with a new zero-filled block of the same size, for the caller to fill; caches empty.
    // Throws std::runtime_error "can't allocate run data buffer" without memory.
    RunInfo(const RunInfo& r);
    RunInfo& operator=(const RunInfo&) = delete;

    // Runs the model from its start and keeps its rows, each written once into its place in the
    // block; true when the run raised invalid operation, overflow or division by zero. Errors of
    // the run settings pass through as the engine's xerr; no memory for the block:
    // std::runtime_error "insufficient memory to save run data" (before the run starts when the
    // method's steps are fixed).
    bool run(model& m);
    // Prepares a parameter plot of n rows (zero-filled). Throws std::runtime_error "insufficient
    // memory to allocate parametric run buffer" without memory.
    void pr_alloc(const model& m, int n);

    // Index of the first Result whose vid equals v, or -1.
    int find(const VarID& v) const;
    // Index of the first Result of the symbol of that name (any case) in that kind, or -1. A run
    // kept across a recompile is read this way: its vids number the symbols of its own model.
    int find(const std::string& name, VarClass kind) const;
    const VarID& get_vid(int i) const { return res_[static_cast<size_t>(i)].vid; }
    // The name of Result i's symbol in the model the run was made with.
    const std::string& get_sym_name(int i) const { return res_name_[static_cast<size_t>(i)]; }
    const std::vector<VecDim>& get_adim(int i) const { return res_[static_cast<size_t>(i)].adim; }
    int get_nel(int i) const { return res_[static_cast<size_t>(i)].nel; }
    const Result& get_result(int i) const { return res_[static_cast<size_t>(i)]; }

    // The parameter snapshot: value, symbol index and name of entry i, in symbol order.
    double get_parm(int i) const { return parm_[static_cast<size_t>(i)]; }
    int get_parm_sym(int i) const { return parm_sym_[static_cast<size_t>(i)]; }
    const std::string& get_parm_name(int i) const { return parm_name_[static_cast<size_t>(i)]; }
    // The snapshot entry of the parameter of that name (any case), or -1.
    int find_parm(const std::string& name) const;

    // The block (null before it is allocated), its first value, and Result i's first value.
    const RCPtr<RunData>& get_block() const { return data_; }
    float* get_buf() const { return data_ ? data_->values() : nullptr; }
    float* get_buf(int i) const;

    // Element el of Result y against Result x (x < 0: against time). Null when y, el or x lies
    // outside the table or there is no block. Against a column that falls over the run the view
    // reads backwards, so that x increases.
    RCPtr<XYDataset> get_data(int x, int y, int el) const;
    // The value range of Result i over all its elements; i < 0: of the time axis, which also holds
    // the output times next to 0 when the axis crosses it. Empty for an index outside the table.
    Range get_data_range(int i) const;

    // The spectrum of element el of Result y (null when it could not be computed) and the range
    // over all of y's spectra. Computed for all elements at the first request; a failure is
    // reported to the user and leaves the remaining elements without a spectrum.
    RCPtr<XYDataset> get_fft(int y, int el) const;
    XYRange get_fft_range(int y) const;

    // The x- and y-nullcline of Result y's element el traced in model m against Result x, over
    // the rectangle of both Results' value ranges. Null when they could not be traced (not two
    // scalar reservoirs of m, say). Traced once per (model, x, y) and kept: a run kept across a
    // recompile traces them again in the new model.
    RCPtr<XYDataset> get_xnullcline(model& m, int x, int y, int el) const;
    RCPtr<XYDataset> get_ynullcline(model& m, int x, int y, int el) const;
    XYRange get_nullcline_range(model& m, int x, int y) const;

    // The last stored values of Result y's elements against the index of its last dimension.
    RCPtr<XYDataset> get_vfinal(int y) const;

    // ":" and the run number, then " (" label ")" when there is a label: ":3 (mean)".
    std::string get_suffix() const;
    // Sets the label, cut to 15 characters.
    void set_label(const std::string& s) { label = s.substr(0, max_label); }

    static constexpr size_t max_label = 15;

    double start = 0;         // STARTTIME when the object was made
    int imethod = 0;          // the model's integration method when made
    int xsym = model::TIME;   // TIME, or the parameter a parameter plot varies
    int irun = 0;             // run number shown in graph windows; 0 until numbered
    int nres = 0;             // Results
    int nparm = 0;            // parameter snapshot entries
    std::string label;        // at most 15 characters; batch runs put their value here
    int ticks = 0;            // duration of the run in sixtieths of a second
    std::int64_t nsteps = 0;  // integration steps taken
    int nrows = 0;            // stored rows
    int ncols = 0;            // stored columns, the sum of nel over the Results
    bool complete = false;    // STOPTIME was reached without a floating-point exception
    double dt_out = 0;        // time between stored rows (0 with fewer than 2 rows)

private:
    // Lays the Results out in the block for nrows rows, with the shapes of their symbols in m.
    void calc_results(const model& m);
    bool valid(int y, int el) const;
    void calc_fft(int y) const;
    void calc_nullcline(model& m, int x, int y) const;
    // Result y's nullcline cache, traced first unless it holds those of m against x.
    const Result::Cache& nullclines(model& m, int x, int y) const;

    RCPtr<RunData> data_;
    std::vector<Result> res_;
    std::vector<std::string> res_name_;  // the symbol name of each Result
    std::vector<double> parm_;
    std::vector<int> parm_sym_;
    std::vector<std::string> parm_name_;
};

}  // namespace tolvane
