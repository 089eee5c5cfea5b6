// A compiled model: its symbols with their equations, the order in which they are evaluated, the
// data area that holds every value during a run, and the entry points that advance it.
//
// The constructor reads the equation text, files each equation under its symbol by the language's
// rules, links and orders everything, makes the root finders and lays out the data area. Anything
// wrong ends the construction with an xerr_parse pointing into the text, or a plain xerr.
//
// Files: model.cpp (construction, filing, storage), link.cpp (dependency linking and ordering),
// interp.cpp (the interpreted entry points and their plans, limits, NETFLOW and the stop test;
// equations are evaluated in the flat form of eprog.h), flowreads.cpp (which state values each
// flow reads), modelrun.cpp (runs and the argument block of a method), imethod.cpp (the list of
// integration methods), engine/gen/gen_model.cpp (the generated entry points and their glue),
// engine/gen/gen_symbol.cpp (the generated code of symbols). The root finders are in rootfind.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cstring.h"
#include "engine/array.h"
#include "engine/dataarea.h"
#include "engine/enode.h"
#include "engine/eprog.h"
#include "engine/flavour.h"
#include "engine/matrix.h"
#include "engine/parser.h"
#include "engine/plugin.h"
#include "engine/token.h"

namespace tolvane {

class ModelClient;
class RootFinder;
struct imstore;
class CodeGen;
class CodeFrag;
enum class ireg : int;

// The face through which the model starts and advances the stateful nodes that accumulate state
// from step to step (fpnode only claims their storage); fpnode::accumulator finds it.
class fpaccum {
public:
    // Starts the node's records afresh (at initialisation).
    virtual void init() = 0;
    // Advances the records of the element being evaluated by one accepted step.
    virtual void step() = 0;

protected:
    ~fpaccum() = default;
};

// The placeholder node of a CONVEYOR, OVEN or QUEUE call. The model takes it apart when it is the
// whole right-hand side of a regular equation; anywhere else it cannot be used.
class fnode_placeholder : public fnode {
public:
    enum kind_t { conveyor, oven, queue };
    using fnode::fnode;

    virtual kind_t kind() const = 0;
    // Conveyors and ovens: the initial-value part and the flow part; queues: the queue's
    // expression (take_init). Each hands its tree over.
    virtual exptr take_init() = 0;
    virtual exptr take_flow() = 0;

    void ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) override;
    bool slink(std::vector<symbol*>&) const override { return false; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override { return 0; }
};

// The part of a conveyor, oven or queue that the model keeps as a symbol's first expression; tells
// which of the three the symbol is.
class stock_part {
public:
    virtual fnode_placeholder::kind_t stock_kind() const = 0;

protected:
    ~stock_part() = default;
};

class symbol {
public:
    enum : int {
        f_conv = 0x1,        // has a regular equation
        f_resv = 0x2,        // has a FLOW equation
        f_diff = 0x4,        // has a NEXT equation
        f_rooti = 0x8,       // initial root finder
        f_roots = 0x10,      // step root finder
        f_init = 0x20,       // has an INIT equation
        f_guess = 0x40,      // has a GUESS equation
        f_udt = 0x80,        // custom DT (DT only)
        f_const = 0x100,     // its value never changes during a run
        f_param = 0x200,     // its first expression is a constant the user may change
        f_var = 0x400,       // everything except a converter that is a parameter
        f_display = 0x800,   // displayed
        f_linking = 0x1000,  // linking in progress
        f_linked = 0x2000,   // linked
        f_inflow = 0x4000,   // placed in the flow list
        f_result = 0x8000,   // stored in the run results
    };
    // The equation kinds.
    static constexpr int f_kinds = f_conv | f_resv | f_diff | f_rooti | f_roots | f_init | f_guess;

    // An expression with the stateful nodes found in it when it was linked, and its flat form
    // once the interpreter has made it.
    struct fpexpr {
        exptr expr;
        std::vector<fpnode*> stateful;
        eprog flat;
        // The expression's value, through the flat form when there is one.
        double value() const { return flat.built() ? flat.eval() : expr->eval(); }
    };
    // One equation of an array: its expression and its left-hand side's indices.
    struct vec_eqn : fpexpr {
        std::vector<equation::Dim> dims;
    };
    // The first slot holds the regular, INIT or GUESS equation(s); the second the FLOW, NEXT,
    // ROOTI or ROOTS equation(s).
    enum slot_t { first = 0, second = 1 };

    symbol(model& m, std::string name, int pos, int len);
    ~symbol();
    symbol(const symbol&) = delete;
    symbol& operator=(const symbol&) = delete;

    // Files one parsed equation of this symbol by the language's rules; the model files METHOD
    // and RENAME itself. The expression and the left-hand side's index trees are moved out of e.
    // LIMIT sets the lower or upper limit (a later one replaces an earlier one) and DISPLAY the
    // display flag. A CONVEYOR or OVEN that is a regular equation's whole right-hand side becomes an
    // INIT and a FLOW equation, a QUEUE a regular one. Otherwise the kind's flag is set and the
    // expression joins its slot (first: regular, INIT, GUESS; second: FLOW, NEXT, ROOTI, ROOTS).
    // Throws var_error at the name when the kind cannot join those already filed ("is already
    // defined as a converter", ...), when a stock would redefine the symbol or be added to
    // ("cannot be redefined as a queue", "is already defined as an oven"), for more than three
    // dimensions, or for a dimension count other than the earlier equations'; xerr "internal error
    // in add_equation" for METHOD or RENAME. A throw ends the model's construction, so the symbol
    // may be left filed in part.
    void add_equation(equation& e);
    // Adds the equation's expression to a slot.
    void add_expr(equation& e, slot_t slot);

    model& getmodel() const { return *m_; }
    const std::string& get_name() const { return name_; }
    int get_pos() const { return pos_; }
    int get_len() const { return len_; }
    void set_place(int pos, int len) { pos_ = pos, len_ = len; }
    int get_flags() const { return flags_; }

    // The first expression (an array's first equation's), or null.
    enode* get_expr() const;
    // The expression of a slot (scalar), or of equation e of the slot (array); null when none.
    enode* slot_expr(slot_t slot, int e = 0) const;
    // Number of equations in a slot (arrays), 1 or 0 for a scalar.
    int slot_size(slot_t slot) const;
    const vec_eqn& slot_eqn(slot_t slot, int e) const {
        return vslot_[slot][static_cast<size_t>(e)];
    }

    // -1 until the first equation, then 0 (scalar) or 1 to 3.
    int get_ndim() const { return ndim_; }
    // 1 for a scalar, else the element count (0 before the first initialisation).
    int get_size() const;
    // Element count and lowest index of dimension k; k beyond ndim throws "invalid dimension".
    int get_nel(int k) const;
    int get_idx(int k) const;

    // The symbol's block in the data area.
    sdata* get_sdata() const;
    adata* get_adata() const;
    adim* get_adim(int k) const;
    adeqn* get_adeqn(int e) const;
    aedim* get_aedim(int e, int k) const;
    int get_offset() const { return offset_; }
    // Bytes of the symbol's block in the data area.
    int block_bytes() const;

    // The value (scalar) or the values (array); in trial mode the trial slot(s), except for
    // constants and the custom DT.
    double* get_ptr() const;
    // The trial slot(s), whatever the mode.
    double* trial_ptr() const;
    // The value slot(s), whatever the mode.
    double* value_ptr() const;
    // The parameter value; "symbol is not a parameter" otherwise.
    double* param() const;

    bool is_conv() const { return flags_ & f_conv; }
    bool is_resv() const { return flags_ & f_resv; }
    bool is_diff() const { return flags_ & f_diff; }
    bool is_rooti() const { return flags_ & f_rooti; }
    bool is_roots() const { return flags_ & f_roots; }
    bool is_root() const { return flags_ & (f_rooti | f_roots); }
    bool is_const() const { return flags_ & f_const; }
    bool is_parameter() const { return flags_ & f_param; }
    bool is_variable() const { return flags_ & f_var; }
    bool is_display() const { return flags_ & f_display; }
    bool is_result() const { return flags_ & f_result; }
    bool is_udt() const { return flags_ & f_udt; }
    bool is_constudt() const { return flags_ & (f_const | f_udt); }
    void set_result() { flags_ |= f_result; }
    void clear_result() { flags_ &= ~f_result; }

    enode* get_lower() const { return lower_.get(); }
    enode* get_upper() const { return upper_.get(); }
    const std::vector<symbol*>& get_members() const { return members_; }
    symbol* get_group() const { return group_; }
    RootFinder* get_rootfinder() const { return rf_.get(); }

    // The zero-based element selected by the index trees, each rounded with round_int: -1 when an
    // index lies outside its dimension (checked dimension by dimension).
    int calc_index(const std::vector<exptr>& indices) const;
    // The same for n indices already rounded.
    int element_of(const int* idx, std::size_t n) const;

    // Evaluation (interp.cpp).
    // Computes the value(s) at STARTTIME: parameter value, or the first slot with its stateful
    // nodes started; arrays are laid out anew first.
    void init();
    // Starts the stateful nodes of the second slot (FLOW or NEXT).
    void init_flow();
    // What an element walk (aeval, gen_aeval) does with the accumulating stateful nodes of each
    // element before its value: nothing, start them (initialisation), or advance them by one
    // accepted step.
    enum class eval_mode : int { values_only = 0, init_nodes = 1, step_nodes = 2 };
    // Evaluates every equation of a slot, element by element, into out (null: only the stateful
    // nodes run, as mode says).
    void aeval(double* out, slot_t slot, eval_mode mode);
    // Applies the limits to the symbol's elements at v.
    void limit(double* v);
    // h times the reservoir element's derivative being applied (indices null for a scalar).
    double netflow(const std::vector<exptr>* indices) const;
    // Evaluates the index bounds of the equations into their aedim records and lays out storage.
    void prepare_array();

    // Code generation (engine/gen/gen_symbol.cpp): the generated counterparts of init, init_flow,
    // aeval and limit, with the same order of evaluation.
    // Code for the symbol's initial value(s), laying out its storage first for an array.
    void gen_init(CodeGen& g);
    // Code that claims and starts the stateful nodes of the second slot.
    void gen_init_flow(CodeGen& g);
    // Element loops over the equations of a slot, running the stateful nodes as mode says. With
    // store each element is stored through the element pointer: into the storage whose pointer is
    // at disp(base) when disp >= 0, else at base itself (a vector pointer) plus the equation's byte
    // offset.
    void gen_aeval(CodeGen& g, ireg base, int disp, slot_t slot, eval_mode mode, bool store);
    // Code that leaves in r the zero-based element selected by the index expressions, or -1 when
    // an index lies outside its dimension (as calc_index). Changes the scratch roles.
    void gen_calc_index(CodeGen& g, const std::vector<exptr>& indices, ireg r);
    // The limits applied to the value on top of the operand stack (scalars).
    void gen_limit_top(CodeGen& g);
    // The limits applied in place to every element of the value or trial storage (arrays).
    void gen_limit(CodeGen& g, bool trial);
    // Data-area offset of the value (or trial value) of a scalar, of the storage pointer of an
    // array.
    int value_disp(bool trial) const;
    // Which slot a generated reference reads or writes in the generator's mode: the trial slot in
    // trial mode except for constants and the custom DT (as get_ptr).
    bool gen_trial(const CodeGen& g) const;
    // aalloc for generated code: 0, or 1 with the error kept (engine/gen/runerr.h).
    static int gen_aalloc(symbol* s) noexcept;
    // A one-dimensional element read by a dimension letter plus a constant (gen_symbol.cpp).
    struct elem_use;

    // The most elements one array may have ("too many array elements" beyond): as many as keep
    // 16 bytes per element within 32 bits. Test harnesses lower it to keep runs small.
    static long long max_elements;

private:
    friend class model;
    friend class RootFinder;

    struct range_state;
    void aevalr(const vec_eqn& q, int e, int k, double*& out, eval_mode mode);
    // True when no dimension after k of equation e is a range.
    bool last_range(int e, int k) const;
    void gen_aevalr(CodeGen& g, const vec_eqn& q, int e, int k, eval_mode mode, bool store);
    void gen_aeval_equation(CodeGen& g, ireg base, int disp, const vec_eqn& q, int e,
                            eval_mode mode, bool store);
    void gen_aeval_versions(CodeGen& g, ireg base, int disp, const vec_eqn& q, int e,
                            eval_mode mode, const std::vector<elem_use>& checked);
    void gen_first_element(CodeGen& g, ireg base, int disp, int e);
    int pair_depth(const CodeGen& g, const enode* e, int disp) const;
    void gen_aeval_pairs(CodeGen& g, ireg base, int disp, const vec_eqn& q, int e, eval_mode mode);
    // Lays out an array's storage from the index bounds in its aedim records (lo, and hi for a
    // range, as prepare_array or generated code stored them): each range's dir becomes +1 or -1
    // and its hi the exclusive end (wrapping in 32 bits); each dimension's count and lowest index
    // cover every equation; each equation gets its first element's byte offset, its element count
    // and, per range, the pointer step; then zero-filled values and trial values replace any
    // earlier storage. Throws xerr "too many array elements" beyond max_elements (the storage is
    // unchanged, the adim and aedim records may not be), or the allocator's message when memory
    // runs out (the storage is then empty: null pointers, 0 bytes).
    void aalloc();
    void add_limit(equation& e);

    model* m_;
    std::string name_;
    int pos_, len_;
    int ndim_ = -1;
    std::unique_ptr<fpexpr> sslot_[2];  // scalar slots
    std::vector<vec_eqn> vslot_[2];     // array slots
    int flags_ = 0;
    exptr lower_, upper_;
    std::vector<symbol*> members_;
    symbol* group_ = nullptr;
    std::unique_ptr<RootFinder> rf_;
    int offset_ = 0;
    // A scalar reservoir's byte offset in the state vector when it is known before the first
    // initialisation (no array reservoir comes before it in the table), else -1.
    int fixed_stoff_ = -1;
    std::unique_ptr<double[]> storage_;  // element storage of an array: values, then trial values
};

class model {
public:
    // The run observer: asked before every step; true stops the run.
    class notify {
    public:
        virtual bool operator()() = 0;

    protected:
        ~notify() = default;
    };

    // One stored symbol of a run.
    struct result {
        double* values;
        int count;
    };

    // Where a run puts its rows of results, so that a caller may keep them in its own layout. A
    // run calls begin once its table of stored symbols is built, add_row for every row it stores
    // (row 0 is the initial state), and end when it reached STOPTIME or was stopped. A run that
    // ends with an error does not call end and leaves the rows stored so far where they are.
    class result_sink {
    public:
        // A row holds ncols values. rows: the number of rows a fixed-step run stores when it
        // reaches STOPTIME; 0 when the method decides it as it goes.
        virtual void begin(int ncols, int rows) = 0;
        // The place of the next row: its value c goes to the returned pointer [c * stride].
        virtual result_t* add_row(size_t& stride) = 0;
        virtual void end() = 0;

    protected:
        ~result_sink() = default;
    };

    // What a run reports.
    struct run_info {
        // The counted floating-point exceptions, as bits of fpex.
        enum : unsigned char { fp_invalid = 1, fp_overflow = 2, fp_zerodiv = 4 };
        static constexpr unsigned char fp_counted = fp_invalid | fp_overflow | fp_zerodiv;

        std::int64_t steps = 0;  // a long run may take more than 2^31 - 1
        unsigned char fpex = 0;  // the counted exceptions raised during the run
    };

    // The process-wide list of integration methods: the built-in ones first, then those of
    // plug-ins, each record kept by pointer.
    class IMethList {
    public:
        IMethList();
        // Appends count consecutive records; a record without a name or a step function, or asking
        // for more than 8 work vectors or 4 LU matrices, is refused. Returns the number added.
        int add(const PLUGIN_IMETH* records, int count);
        // The index of the first record of that name (any case), else -1.
        int find(const std::string& name) const;
        // The record, or null outside 0 .. size - 1.
        const PLUGIN_IMETH* get(int i) const;
        // True when record i exists and takes fixed steps (it has a fixed_step function).
        bool fixed_step(int i) const;
        // True for the records of the five built-in methods.
        static bool builtin(const PLUGIN_IMETH* r);
        int size() const { return static_cast<int>(list_.size()); }

    private:
        std::vector<const PLUGIN_IMETH*> list_;
    };
    static IMethList iml;

    // Index of each system symbol.
    enum : int { STARTTIME = 0, STOPTIME, DT, DTMIN, DTMAX, DTOUT, TOLERANCE, ROOTTOL, TIME, nsys };

    // Builds the model from the equation text; loc may be null for '.' and ','.
    model(std::istream& text, ModelClient& client, const tokenizer::locale* loc = nullptr);
    ~model();
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    // A number that no other model made by this process has, so that what was computed from one
    // model is told from what another would give, even one built at the same address.
    std::uint32_t serial() const { return serial_; }

    int nsym() const { return static_cast<int>(syms_.size()); }
    symbol& isym(int i) { return *syms_[static_cast<size_t>(i)]; }
    const symbol& isym(int i) const { return *syms_[static_cast<size_t>(i)]; }
    // The symbol's index, or -1 (case-insensitive).
    int find(const std::string& name) const;
    // The symbol of a variable; a built-in's name is refused.
    int add_symbol(const equation::var& v);
    // The index of the symbol with this name, made when new; a symbol without a position yet
    // (len 0) takes pos and len.
    int add_symbol(const std::string& name, int pos, int len);
    // A system constant: a converter with a constant node, displayed.
    void add_syscons(const char* name, double value);

    ModelClient& client() const { return client_; }
    const std::vector<symbol*>& init_list() const { return init_list_; }
    const std::vector<symbol*>& flow_list() const { return flow_list_; }
    const std::vector<symbol*>& step_list() const { return step_list_; }

    void set_fast(bool f) { fast_ = f; }
    bool get_fast() const { return fast_; }
    void set_xstop(bool x) { xstop_ = x; }
    void set_imethod(int i) { imethod_ = i; }
    int get_imethod() const { return imethod_; }
    void set_notify(notify* n) { notify_ = n; }
    notify* get_notify() const { return notify_; }
    // A node that reads the derivative vector (symbol::netflow) was linked into the model: that
    // vector must then stay whole while the flows are written (stable_deriv). Such nodes call it
    // from their ilink.
    void note_netflow() { uses_netflow_ = true; }
    // A plug-in function was linked into the model: its calls may keep state of their own.
    void note_plugin_call() { plugin_calls_ = true; }
    // Keeps the first failure of imc_trial_step until the method that called it has returned.
    void keep_trial_failure(std::exception_ptr e) {
        if (!trial_failure_) trial_failure_ = std::move(e);
    }
    bool get_udt() const { return udt_; }

    // Which state values each flow reads (flowreads.cpp): the flow of state value i reads the
    // state values cols[start[i] .. start[i + 1]) (ascending), directly or through the converters
    // it reads, at any depth. Rows and columns are positions in the state vector.
    struct flow_pattern {
        std::vector<int> start, cols;
    };
    // The pattern for the arrays as the last initialisation laid them out; false when there is
    // none to be had: the flows are not reproducible, a state value's flow is written by no FLOW
    // equation, or the pattern would hold more than max entries.
    bool flow_reads(flow_pattern& p, std::size_t max) const;
    // Words that change when the arrays' layout does, and with it the pattern (flowreads.cpp).
    void array_layout(std::vector<std::int32_t>& key) const;
    int get_nroot() const { return nroot_; }
    double get_ftime() const { return ftime_; }
    bool trial_mode() const { return trial_; }
    int get_nstate() const { return nstate_; }
    // Start of the data area: the run data.
    rdata* get_rdata() const { return reinterpret_cast<rdata*>(data_.get()); }
    unsigned char* get_data() const { return reinterpret_cast<unsigned char*>(data_.get()); }
    int data_bytes() const { return data_bytes_; }
    // The storage of a method's block kept from the last run (modelrun.cpp): a run takes it when
    // it was made for the same method and state size (null otherwise, the old one freed), and
    // gives its own back when it ends; the model frees it when it goes. Either may be called from
    // several threads at once.
    std::unique_ptr<imstore> take_imstore(const PLUGIN_IMETH& method, int n);
    void keep_imstore(std::unique_ptr<imstore> s) noexcept;
    static const PLUGIN_IMETH* imeth_get(int i) { return iml.get(i); }
    static int imeth_add(const PLUGIN_IMETH* records, int count) { return iml.add(records, count); }
    void clear_results();

    // The entry points, interpreted (interp.cpp).
    // All values at STARTTIME; returns the number of state values.
    int init_i();
    // out = the derivative of every reservoir at the current values.
    void cflow_i(double* out);
    // out = the derivatives at the trial state value + h x in (in and out may be the same).
    void tflow_i(double h, const double* in, double* out);
    // Advances every value by h x deriv; k1 = the derivatives at the new state. False when a
    // custom DT rejects the step (nothing else changed).
    bool step_i(double h, const double* deriv, double* k1);

    // The same through generated code; while the model has none they run the interpreter. An error
    // that a helper of the generated code kept is thrown here.
    int init_c();
    void cflow_c(double* out);
    // The trial flows straight through the generated code where that is all it takes (the model
    // runs its generated code, and NETFLOW needs no copy of the input): the generated function's
    // status (negative when a helper failed and kept its error, engine/gen/runerr.h); otherwise
    // nothing is done and the answer is 1.
    int tflow_direct(double h, const double* in, double* out) noexcept {
        if (!fast_ || !tflow_entry_ || uses_netflow_) return 1;
        return tflow_entry_(get_data(), h, in, out);
    }
    // (Inline: integration methods call them several times per step.)
    void tflow_c(double h, const double* in, double* out) {
        if (!tflow_entry_) return tflow_i(h, in, out);
        if (tflow_entry_(get_data(), h, stable_deriv(in), out) < 0) fail_generated();
    }
    bool step_c(double h, const double* deriv, double* k1) {
        if (!step_entry_) return step_i(h, deriv, k1);
        const int taken = step_entry_(get_data(), h, stable_deriv(deriv), k1);
        if (taken < 0) fail_generated();
        return taken != 0;
    }

    // Code generation for the models built from now on (process-wide; on by default). A model
    // built with it on runs its generated entry points through init_c, cflow_c, tflow_c and
    // step_c; tests turn it off to build models whose nodes have no code.
    static void set_codegen(bool on);
    static bool get_codegen();
    // True when the model holds generated entry points.
    bool has_code() const;
    // True when it holds the whole steps of the midpoint and fourth-order methods too, which runs
    // with those methods take in place of the method, its trial flows and the step.
    bool has_whole_steps() const { return whole_step_entry_[1] != nullptr; }

    // True when the run must stop: a counted floating-point exception (when xstop is set), else
    // the observer's answer.
    bool checkstop();

    // Runs (modelrun.cpp).
    // Integrates from STARTTIME to STOPTIME with the model's method, one row of results per output
    // time (row 0 the initial state); true when STOPTIME was reached, false when the stop test
    // ended the run. resume must be false. Bad run settings throw xerr with fixed words.
    // The rows go into results, row after row (trimmed to the rows stored at the end).
    bool run(matrix<result_t>& results, run_info& info, bool resume);
    // The same with the rows given to a sink.
    bool run(result_sink& results, run_info& info);
    // When a custom DT has rejected this many tries of one step, the run fails with "custom DT
    // rejected the same step too many times": 100,000. A model whose DT rejects every step costs
    // that many tries of the method's step; test harnesses lower it to keep runs small.
    static int max_rejections;
    // 0 at STARTTIME to 1 at STOPTIME, from TIME's current value.
    double progress() const;
    // How many symbols the last run stored, and its total column count.
    int results_count() const { return nresult_; }
    int results_columns() const { return ncols_; }

private:
    friend class symbol;
    friend class RootFinder;

    // Construction steps (model.cpp).
    void file(equation& e, bool& any_display);
    void file_prime(equation& e);
    void apply_dt_rules();
    void check_system_parameters();
    void make_root_finders();
    void allocate_data();

    // Linking (link.cpp). link_init(s, chain) links s and what it depends on; chain is the root
    // finder whose residual is being linked (null at top level). Returns -1 when s depends on no
    // root finder of the chain, else the depth on the chain of the deepest one it reaches.
    // link_flow places s and what it needs in the flow list.
    struct link_frame;
    int link_init(symbol& s, symbol* chain);
    int link_begin(symbol* s, symbol* chain, std::vector<link_frame>& stack, bool& resolved);
    int link_end(link_frame& f);
    void link_flow(symbol& s);
    void flow_needs(symbol& s, std::vector<symbol*>& refs);
    void flow_needs_roots(symbol& r, std::vector<symbol*>& refs);
    void check_defined(symbol& s);
    void classify(symbol& s, const std::vector<symbol*>& deps);
    bool find_reproducible_flows() const;

    // Code generation (engine/gen/gen_model.cpp): the four entry points, each stored in its
    // fragment.
    void generate_code();
    void gen_init(CodeGen& g);
    void gen_cflow(CodeGen& g);
    void gen_tflow(CodeGen& g);
    void gen_step(CodeGen& g);
    // Where a phase reads its input vector or writes its output: the caller's vector (ireg::vin,
    // ireg::vout) or, with ireg::data, a stage vector of the data area at disp.
    struct vec_at {
        ireg base;
        int disp = 0;
    };
    void gen_whole_step(CodeGen& g, bool rk4);
    void gen_flows(CodeGen& g, vec_at out);
    void gen_trial_flows(CodeGen& g, vec_at in, vec_at out);
    void gen_advance(CodeGen& g, vec_at in, vec_at out, symbol* dt);
    void gen_state_update(CodeGen& g, symbol& s, bool trial, vec_at in);
    void gen_next_copy(CodeGen& g, symbol& s);
    void gen_step_nodes(CodeGen& g, symbol& s);
    void gen_next_into_trial(CodeGen& g, symbol& s);
    // Throws "too many array elements" when the state vector would not fit 32-bit byte offsets.
    void check_state_size() const;

    // The steps of run (modelrun.cpp): the table of stored symbols, one row of results, and the
    // loops of the three kinds of method.
    void build_rinfo();
    // One row of results: the values converted now, or the row `staged` holds (converted from the
    // same values by convert_row).
    void store(result_sink& results, const result_t* staged = nullptr);
    // The stored symbols' values converted to results, into row[c * stride] for column c.
    void convert_row(result_t* row, size_t stride) const;
    void rethrow_trial_failure() {
        if (trial_failure_) std::rethrow_exception(std::exchange(trial_failure_, nullptr));
    }
    class stop_test;
    // True when a stretch of steps can be run again from a copy of the data area, the arrays and
    // k1 and give the same values: compiled steps of a built-in method over a model that keeps
    // no state anywhere else (stateful nodes, root finders, plug-in functions).
    bool replayable(const PLUGIN_IMETH& method) const;
    bool run_fixed(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps, int rows,
                   int per_row, int first);
    bool run_variable(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps);
    bool run_custom(const PLUGIN_IMETH& method, result_sink& results, std::int64_t& steps);

    // Interpreter helpers (interp.cpp).
    // One item of an interpreted entry point's plan. The plans list, in order, what cflow, tflow
    // and step do: runs of scalar symbols that are treated the same way every time become the
    // statements of one program; everything else keeps its own item.
    struct plan_item {
        enum class kind_t {
            statements,   // run: writes `outputs` values of the output vector from where it stands
            flows,        // the flows of the array reservoir sym into the output vector
            trial_value,  // tflow's work on sym (tflow_symbol)
            step_value,   // step's work on sym (step_symbol)
            step_nodes,   // the accumulating nodes of sym's FLOW or NEXT equations advance
        };
        kind_t kind = kind_t::statements;
        symbol* sym = nullptr;
        eprog run;
        int outputs = 0;
    };
    // Makes the flat form of every equation and the plans (once; the interpreted entry points do
    // it at their first use).
    void flatten() {
        if (!flat_) make_flat();
    }
    void make_flat();
    // Runs a plan; out receives the flows it writes.
    void run_plan(const std::vector<plan_item>& plan, double* out) {
        for (const plan_item& p : plan) {
            if (p.kind == plan_item::kind_t::statements) {
                p.run.run(out);
                out += p.outputs;
            } else {
                out = run_item(p, out);
            }
        }
    }
    // Runs one item; returns out moved past the flows it wrote.
    double* run_item(const plan_item& p, double* out);
    // The symbols of a list that tflow or step handles one at a time, with the step size and
    // derivative of the run data.
    void tflow_symbol(symbol& s);
    void step_symbol(symbol& s);
    // target = the reservoir's values + h x its part of the derivative, element by element.
    void integrate(const symbol& s, double* target) const;
    void eval_next_into_trial(symbol& s);
    void step_flow_nodes(symbol& s);
    // The derivative vector that NETFLOW reads while the flows are written: a copy of the caller's
    // (copy_deriv), so that it stays whole when the caller passes the output vector as input, and
    // stays valid after the caller's vector is gone. A model without NETFLOW reads the derivative
    // only before it writes any flow, so the caller's own vector serves.
    const double* stable_deriv(const double* in) { return uses_netflow_ ? copy_deriv(in) : in; }
    const double* copy_deriv(const double* in);

    ModelClient& client_;
    std::uint32_t serial_;
    std::vector<std::unique_ptr<symbol>> syms_;
    // The reservoirs in table order (TIME first); the difference equations and the symbols whose
    // FLOW or NEXT equations hold stateful nodes, past the system symbols, in table order.
    std::vector<symbol*> resv_list_, diff_list_, flow_nodes_list_;
    bool uses_netflow_ = false;
    bool flat_ = false;  // the equations have their flat forms and the plans are made (flatten)
    std::vector<plan_item> cflow_plan_, tflow_plan_, step_plan_;
    // True when the trial flows with h = 0 at the current state give back the current flows bit
    // for bit, each flow a function of the state values alone, provided that adding zero leaves
    // every state value as it is (find_reproducible_flows, link.cpp).
    bool reproducible_flows_ = false;
    bool stateful_ = false;  // some equation holds a stateful node (which reads the element number)
    bool plugin_calls_ = false;
    std::exception_ptr trial_failure_;
    // Name -> symbol index.
    cstring::name_table names_{[this](int i) { return std::string_view(isym(i).name_); }};
    std::vector<symbol*> init_list_, flow_list_, step_list_;
    notify* notify_ = nullptr;
    bool fast_ = true;
    bool xstop_ = true;
    bool udt_ = false;
    int nroot_ = 0;
    std::unique_ptr<std::uint64_t[]> data_;  // the data area, 8-byte aligned
    int data_bytes_ = 0;
    int nstate_ = 0;
    double ftime_ = 0;
    bool trial_ = false;
    int imethod_ = 2;
    std::unique_ptr<CodeFrag> init_code_, cflow_code_, tflow_code_, step_code_;
    // The entry points of the trial-flow and step fragments, or null without them.
    using vector_fn = int(unsigned char*, double, const double*, double*);
    vector_fn* tflow_entry_ = nullptr;
    vector_fn* step_entry_ = nullptr;
    // The whole steps of the midpoint [0] and fourth-order [1] methods (gen_whole_step), made for
    // models whose trial flows take at most max_whole_step_flows bytes of code, and their stage
    // vectors' offset in the data area.
    static constexpr std::size_t max_whole_step_flows = 2048;
    std::unique_ptr<CodeFrag> whole_step_code_[2];
    vector_fn* whole_step_entry_[2] = {nullptr, nullptr};
    int stages_ = 0;
    // Throws the error a helper of generated code kept (engine/gen/runerr.h).
    [[noreturn]] static void fail_generated();
    std::vector<double>
        deriv_copy_;              // the derivative applied, when the caller's will be overwritten
    array<result> rinfo_;         // the stored symbols of the run (build_rinfo)
    array<const double*> rcols_;  // the value of each column of a row, in order (build_rinfo)
    int nresult_ = 0;
    int ncols_ = 0;
    double pscale_ = 0, poffset_ = 1;            // progress = pscale_ x TIME + poffset_
    std::atomic<imstore*> kept_store_{nullptr};  // take_imstore, keep_imstore
};

// The symbol's blocks in the data area, and its value storage (model.h, so that the interpreter's
// hot paths inline them).
inline sdata* symbol::get_sdata() const {
    return reinterpret_cast<sdata*>(m_->get_data() + offset_);
}
inline adata* symbol::get_adata() const {
    return reinterpret_cast<adata*>(m_->get_data() + offset_);
}
inline adim* symbol::get_adim(int k) const {
    return reinterpret_cast<adim*>(m_->get_data() + offset_ + data_layout::adim_at(k));
}
inline int symbol::get_size() const { return ndim_ <= 0 ? 1 : get_adata()->bytes / 8; }
inline double* symbol::value_ptr() const {
    return ndim_ <= 0 ? &get_sdata()->value : get_adata()->values;
}
inline double* symbol::trial_ptr() const {
    return ndim_ <= 0 ? &get_sdata()->trial : get_adata()->trial;
}
inline double* symbol::get_ptr() const {
    return m_->trial_ && !is_constudt() ? trial_ptr() : value_ptr();
}

}  // namespace tolvane
