// The generated entry points of a model (initialisation, flows at the current state, flows at a
// trial state, one step, and for small models a whole step of two methods), written once against
// the operation set of engine/gen/codegen.h, and the glue that calls them in place of the
// interpreter.
//
// Each function does what its interpreted counterpart in engine/interp.cpp does, statement for
// statement, so that the two give the same values bit for bit. Calling contracts (the data area
// first; integer and double arguments are counted separately); each answers gen_status_error (a
// negative number) when a helper it called kept an error (engine/gen/runerr.h):
//   init   int (data)                                   number of state values
//   cflow  int (data, out)                              gen_status_ok
//   tflow  int (data, double h, const in, out)          gen_status_ok
//   step   int (data, double h, const deriv, k1)        1 when the step was taken, else 0
//   whole  int (data, double h, k1, k1)                 1 (gen_whole_step)
// (tflow, step and whole have one type, model::vector_fn).
#include <algorithm>
#include <cstdint>
#include <functional>

#include "engine/dataarea.h"
#include "engine/gen/codefrag.h"
#include "engine/gen/codegen.h"
#include "engine/gen/host.h"
#include "engine/gen/runerr.h"
#include "engine/model.h"
#include "engine/rootfind.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

using namespace data_layout;

bool codegen_on = true;

constexpr symbol::eval_mode values_only = symbol::eval_mode::values_only;

int stoff_disp(const symbol& s) {
    return s.get_offset() + (s.get_ndim() > 0 ? adata_stoff : sdata_stoff);
}

int bytes_disp(const symbol& s) { return s.get_offset() + adata_bytes; }

// Takes the registers every phase keeps for its whole body.
void pin(CodeGen& g, std::initializer_list<ireg> roles) {
    for (ireg r : roles) g.alloc_int(r);
}

void unpin(CodeGen& g, std::initializer_list<ireg> roles) {
    for (ireg r : roles) g.free_int(r);
}

// Starts a function of (data area, h, input vector, output vector) in the given mode and takes the
// registers it keeps.
void open_vector_phase(CodeGen& g, bool trial) {
    g.mode = trial;
    g.entry();
    pin(g, {ireg::data, ireg::elem, ireg::vin, ireg::vout});
    g.int_arg_in(ireg::data, 0);
    g.int_arg_in(ireg::vin, 1);
    g.int_arg_in(ireg::vout, 2);
}

// The same, storing h and the input vector (the derivative NETFLOW reads) in the run data.
// The element number starts at 0 where stateful nodes, its only readers, exist (start_elem).
void begin_vector_phase(CodeGen& g, bool trial) {
    open_vector_phase(g, trial);
    g.load_arg(0);
    g.store_rel(ireg::data, rdata_h);
    g.ptr_store(ireg::vin, ireg::data, rdata_deriv);
}

void start_elem(CodeGen& g, bool stateful) {
    if (stateful) g.int_imm(ireg::elem, 0);
}

// Generates a function by gen (from its entry to its exit): first as a leaf function where
// may_be_leaf, and again as a normal one when that attempt is given up at a call.
void leaf_first(CodeGen& g, bool may_be_leaf, const std::function<void()>& gen) {
    if (may_be_leaf) {
        g.leaf();
        try {
            gen();
            return;
        } catch (const CodeGen::leaf_abandoned&) {
            // Given up where the call was, perhaps inside an element loop, whose generation
            // keeps these for its body.
            g.loop_owner = nullptr;
            g.elem_bases = nullptr;
        }
    }
    gen();
}

using init_fn = int(unsigned char*);
using cflow_fn = int(unsigned char*, double*);

}  // namespace

void model::set_codegen(bool on) { codegen_on = on; }
bool model::get_codegen() { return codegen_on; }
bool model::has_code() const { return init_code_ != nullptr; }

// The four entry points with one generator, in order. A host without a back end keeps the
// interpreter.
void model::generate_code() {
    std::unique_ptr<CodeGen> g = make_host_codegen();
    if (!g) return;
    gen_init(*g);
    gen_cflow(*g);
    // The trial flows and the step run several times per step of a run: where nothing in the
    // model calls out for certain, they are first generated as leaf functions.
    const bool calls = stateful_ || nroot_ > 0 || plugin_calls_;
    for (void (model::*phase)(CodeGen&) : {&model::gen_tflow, &model::gen_step})
        leaf_first(*g, !calls, [&] { (this->*phase)(*g); });
    tflow_entry_ = tflow_code_->as<vector_fn>();
    step_entry_ = step_code_->as<vector_fn>();

    // A small model's step of the midpoint and fourth-order methods costs little more than its
    // calls and the trips of its stage vectors through memory: such a model gets each whole step
    // as one function too, where nothing rules it out (gen_whole_step).
    const bool fixed_offsets = std::all_of(resv_list_.begin(), resv_list_.end(),
                                           [](const symbol* s) { return s->fixed_stoff_ >= 0; });
    if (calls || uses_netflow_ || udt_ || !fixed_offsets ||
        tflow_code_->code_bytes() > max_whole_step_flows)
        return;
    stages_ = (data_bytes_ + 7) & ~7;
    data_bytes_ = stages_ + 4 * 8 * static_cast<int>(resv_list_.size()) + 8;
    for (bool rk4 : {false, true}) {
        leaf_first(*g, true, [&] { gen_whole_step(*g, rk4); });
        whole_step_entry_[rk4] = whole_step_code_[rk4]->as<vector_fn>();
    }
}

// ---- Pieces shared by the phases ----------------------------------------------------------------

// The flows of every reservoir, in symbol order, into the vector at out (ireg::vout, or a stage
// vector of the data area). Scalars are stored at a running offset from it; ireg::vout advances
// past them before an array's flows and past each array.
void model::gen_flows(CodeGen& g, vec_at out) {
    int pending = out.disp;
    for (symbol* sp : resv_list_) {
        symbol& s = *sp;
        if (s.ndim_ > 0) {
            if (out.base != ireg::vout) throw xerr_codegen("array flows into a stage vector");
            if (pending) g.ptr_addi(ireg::vout, ireg::vout, pending);
            pending = 0;
            s.gen_aeval(g, ireg::vout, -1, symbol::second, values_only, true);
            g.int_load(ireg::t0, ireg::data, bytes_disp(s));
            g.ptr_add(ireg::vout, ireg::vout, ireg::t0);
        } else {
            s.sslot_[symbol::second]->expr->gen_eval(g);
            g.store_rel(out.base, pending);
            pending += 8;
        }
    }
}

// A reservoir's value plus h times its element of the vector at in (ireg::vin, or a stage vector
// of the data area, which only reservoirs with a fixed state offset read), into its trial slot(s)
// (trial) or its value slot(s), then the limits.
void model::gen_state_update(CodeGen& g, symbol& s, bool trial, vec_at in) {
    if (s.ndim_ <= 0) {
        const int stoff = s.fixed_stoff_;
        if (stoff < 0 && in.base != ireg::vin)
            throw xerr_codegen("stage vector without fixed state offsets");
        if (stoff < 0) g.int_load(ireg::t0, ireg::data, stoff_disp(s));
        g.load_rel(ireg::data, s.value_disp(false));
        g.load_rel(ireg::data, rdata_h);
        if (stoff < 0)
            g.load_idx(ireg::vin, ireg::t0);
        else
            g.load_rel(in.base, in.disp + stoff);
        g.mul();
        g.add();
        s.gen_limit_top(g);
        g.store_rel(ireg::data, s.value_disp(trial));
        return;
    }
    // t0 destination, t1 values, t2 this array's part of the vector, t3 the byte offset, from the
    // last element down to the first.
    if (in.base != ireg::vin) throw xerr_codegen("array state from a stage vector");
    g.ptr_load(ireg::t0, ireg::data, s.value_disp(trial));
    g.ptr_load(ireg::t1, ireg::data, s.value_disp(false));
    g.int_load(ireg::t2, ireg::data, stoff_disp(s));
    g.ptr_add(ireg::t2, ireg::vin, ireg::t2);
    g.int_load(ireg::t3, ireg::data, bytes_disp(s));
    if (!g.update_pairs(ireg::t0, ireg::t1, ireg::t2, ireg::t3, rdata_h)) {
        const int top = g.loop_do();
        g.int_addi(ireg::t3, ireg::t3, -8);
        g.load_idx(ireg::t1, ireg::t3);
        g.load_rel(ireg::data, rdata_h);
        g.load_idx(ireg::t2, ireg::t3);
        g.mul();
        g.add();
        g.store_idx(ireg::t0, ireg::t3);
        g.cmp_int(ireg::t3, 0u);
        g.loop_until(Cond::eq, true, top);
    }
    s.gen_limit(g, trial);
}

// A difference equation's next value, from the current values, into its trial slot(s).
void model::gen_next_into_trial(CodeGen& g, symbol& s) {
    const bool mode = g.mode;
    g.mode = false;
    if (s.ndim_ > 0) {
        s.gen_aeval(g, ireg::data, s.value_disp(true), symbol::second, values_only, true);
    } else {
        s.sslot_[symbol::second]->expr->gen_eval(g);
        g.store_rel(ireg::data, s.value_disp(true));
    }
    g.mode = mode;
}

// A difference equation takes its next value (computed before any was taken), then the limits.
void model::gen_next_copy(CodeGen& g, symbol& s) {
    if (s.ndim_ <= 0) {
        g.load_rel(ireg::data, s.value_disp(true));
        s.gen_limit_top(g);
        g.store_rel(ireg::data, s.value_disp(false));
        return;
    }
    g.ptr_load(ireg::t0, ireg::data, s.value_disp(false));
    g.ptr_load(ireg::t1, ireg::data, s.value_disp(true));
    g.int_load(ireg::t3, ireg::data, bytes_disp(s));
    const int top = g.loop_do();
    g.int_addi(ireg::t3, ireg::t3, -8);
    g.load_idx(ireg::t1, ireg::t3);
    g.store_idx(ireg::t0, ireg::t3);
    g.cmp_int(ireg::t3, 0u);
    g.loop_until(Cond::eq, true, top);
    s.gen_limit(g, false);
}

// The accumulating stateful nodes of a FLOW or NEXT equation advance by one accepted step.
void model::gen_step_nodes(CodeGen& g, symbol& s) {
    if (s.ndim_ > 0) {
        s.gen_aeval(g, ireg::data, -1, symbol::second, symbol::eval_mode::step_nodes, false);
    } else if (s.sslot_[symbol::second]) {
        for (fpnode* n : s.sslot_[symbol::second]->stateful) n->gen_step(g);
    }
}

// ---- The four entry points ----------------------------------------------------------------------

// As init_i: h = 0 and no derivative vector; the init list; the stateful nodes of every FLOW and
// NEXT equation; the state offsets of the reservoirs in symbol order. Returns the number of state
// values.
void model::gen_init(CodeGen& g) {
    g.mode = false;
    g.entry();
    pin(g, {ireg::data, ireg::elem});
    g.int_arg_in(ireg::data, 0);
    start_elem(g, stateful_);
    g.int_imm(ireg::t0, 0);
    g.ptr_store(ireg::t0, ireg::data, rdata_deriv);
    g.load_imm(0);
    g.store_rel(ireg::data, rdata_h);

    for (symbol* s : init_list_) {
        if (RootFinder* rf = s->get_rootfinder()) {
            rf->gen_init(g);
            rf->gen_find_root(g);
        } else {
            s->gen_init(g);
        }
    }
    for (auto& sp : syms_)
        if (sp->is_resv() || sp->is_diff()) sp->gen_init_flow(g);

    // Byte offsets in 32 bits; a state vector too large for them is refused by the caller.
    g.int_imm(ireg::t0, 0);
    for (auto& sp : syms_) {
        symbol& s = *sp;
        if (!s.is_resv()) continue;
        g.int_store(ireg::t0, ireg::data, stoff_disp(s));
        if (s.ndim_ > 0) {
            g.int_load(ireg::t1, ireg::data, bytes_disp(s));
            g.int_add(ireg::t0, ireg::t0, ireg::t1);
        } else {
            g.int_addi(ireg::t0, ireg::t0, 8);
        }
    }
    g.int_shr(ireg::ret, ireg::t0, 3);
    unpin(g, {ireg::elem, ireg::data});
    init_code_ = g.exit();
}

// As cflow_i: the flows at the current values, nothing recomputed first.
void model::gen_cflow(CodeGen& g) {
    g.mode = false;
    g.entry();
    pin(g, {ireg::data, ireg::elem, ireg::vout});
    g.int_arg_in(ireg::data, 0);
    g.int_arg_in(ireg::vout, 1);
    start_elem(g, stateful_);
    gen_flows(g, {ireg::vout});
    g.int_imm(ireg::ret, gen_status_ok);
    unpin(g, {ireg::vout, ireg::elem, ireg::data});
    cflow_code_ = g.exit();
}

// As tflow_i: every symbol of the flow list into its trial slot (in trial mode, difference
// equations from the current values), then the flows at the trial state. Every trial value exists
// before the first output is written, so in and out may be one vector.
void model::gen_tflow(CodeGen& g) {
    begin_vector_phase(g, true);
    start_elem(g, stateful_);
    gen_trial_flows(g, {ireg::vin}, {ireg::vout});
    g.int_imm(ireg::ret, gen_status_ok);
    unpin(g, {ireg::vout, ireg::vin, ireg::elem, ireg::data});
    tflow_code_ = g.exit();
}

// The trial state from in (every symbol of the flow list into its trial slot), then the flows
// there into out: the body of the trial flows, in trial mode.
void model::gen_trial_flows(CodeGen& g, vec_at in, vec_at out) {
    for (symbol* s : flow_list_) {
        if (RootFinder* rf = s->get_rootfinder()) {
            rf->gen_find_root(g);
            continue;
        }
        if (s->is_conv()) {
            if (s->ndim_ > 0) {
                s->gen_aeval(g, ireg::data, s->value_disp(true), symbol::first, values_only, true);
                s->gen_limit(g, true);
            } else {
                s->sslot_[symbol::first]->expr->gen_eval(g);
                s->gen_limit_top(g);
                g.store_rel(ireg::data, s->value_disp(true));
            }
        } else if (s->is_diff()) {
            if (s->ndim_ > 0) {
                gen_next_into_trial(g, *s);
                s->gen_limit(g, true);
            } else {
                g.mode = false;
                s->sslot_[symbol::second]->expr->gen_eval(g);
                g.mode = true;
                s->gen_limit_top(g);
                g.store_rel(ireg::data, s->value_disp(true));
            }
        } else if (s->is_resv()) {
            gen_state_update(g, *s, true, in);
        } else {
            throw xerr_codegen("invalid symbol type");
        }
    }
    gen_flows(g, out);
}

// As step_i: with a custom DT whose condition is 0 nothing advances, DT takes the retry value and
// the result is 0. Otherwise every next value first, then the step list, the stateful nodes of the
// custom DT and of every FLOW and NEXT equation, the flows at the new state into k1, and DT takes
// its next value; the result is 1.
void model::gen_step(CodeGen& g) {
    begin_vector_phase(g, false);
    start_elem(g, stateful_);

    symbol& dt = isym(DT);
    fnode_cond* custom = udt_ ? dt.sslot_[symbol::second]->expr->getcond() : nullptr;
    CodeGen::State accept;
    if (custom) {
        // As a conditional's test: a NaN condition accepts on PowerPC, as in the interpreter, and
        // rejects on x86 (the allowed difference "NaN condition", engine/gen/codegen.h).
        custom->getarg1()->gen_eval(g);
        accept = g.cond_test();
    }
    gen_advance(g, {ireg::vin}, {ireg::vout}, custom ? &dt : nullptr);

    if (custom) {
        custom->getarg2()->gen_eval(g);
        g.store_rel(ireg::data, dt.value_disp(false));
        g.int_imm(ireg::ret, 1);
        g.cond_else(accept, false);
        custom->getarg3()->gen_eval(g);
        g.store_rel(ireg::data, dt.value_disp(false));
        g.int_imm(ireg::ret, 0);
        g.cond_end(accept, false);
    } else {
        g.int_imm(ireg::ret, 1);
    }
    unpin(g, {ireg::vout, ireg::vin, ireg::elem, ireg::data});
    step_code_ = g.exit();
}

// Every value advanced by h x in: the next values first, then the step list, the stateful nodes
// of the custom DT (dt, when there is one) and of every FLOW and NEXT equation, then the flows at
// the new state into out. The body of the step, in current mode.
void model::gen_advance(CodeGen& g, vec_at in, vec_at out, symbol* dt) {
    for (int i = nsys; i < nsym(); ++i)
        if (isym(i).is_diff()) gen_next_into_trial(g, isym(i));

    for (symbol* s : step_list_) {
        if (RootFinder* rf = s->get_rootfinder()) {
            rf->gen_find_root(g);
            continue;
        }
        if (s->is_conv()) {
            if (s->ndim_ > 0) {
                s->gen_aeval(g, ireg::data, s->value_disp(false), symbol::first,
                             symbol::eval_mode::step_nodes, true);
                s->gen_limit(g, false);
            } else {
                symbol::fpexpr& f = *s->sslot_[symbol::first];
                for (fpnode* n : f.stateful) n->gen_step(g);
                f.expr->gen_eval(g);
                s->gen_limit_top(g);
                g.store_rel(ireg::data, s->value_disp(false));
            }
        } else if (s->is_diff()) {
            gen_next_copy(g, *s);
        } else if (s->is_resv()) {
            gen_state_update(g, *s, false, in);
        } else {
            throw xerr_codegen("invalid symbol type");
        }
    }

    if (dt) gen_step_nodes(g, *dt);
    for (int i = nsys; i < nsym(); ++i) {
        symbol& s = isym(i);
        if (s.is_resv() || s.is_diff()) gen_step_nodes(g, s);
    }
    gen_flows(g, out);
}

// The whole step of the midpoint method (rk4 false) or of the classic fourth-order method as one
// function of the vector_fn type, called with k1 as both vectors: k1 holds the derivatives at the
// current state and receives those at the new one; the answer is 1 (negative when a helper
// failed). It does what IMethod::rk2 or IMethod::rk4 does with the trial flows and the step, with
// the same operations in the same order, so values and flags are theirs; but without their calls,
// and with the stage vectors in the data area (four rows of the state's length from stages_, then
// h), where the x86-64 emitter keeps what was just stored in registers for the next stage to read.
// The run data's derivative vector is the combined one of the data area, as the step's is the
// method's. Only for models whose state offsets are fixed, without NETFLOW (which reads the
// derivative vector while the stages run), a custom DT or anything that calls out for certain.
void model::gen_whole_step(CodeGen& g, bool rk4) {
    open_vector_phase(g, true);
    start_elem(g, stateful_);
    const int row = 8 * static_cast<int>(resv_list_.size());
    const vec_at k1{ireg::vin}, w0{ireg::data, stages_}, w1{ireg::data, stages_ + row},
        w2{ireg::data, stages_ + 2 * row}, combined{ireg::data, stages_ + 3 * row};
    const int whole_h = stages_ + 4 * row;
    g.load_arg(0);
    g.store_rel(ireg::data, whole_h);
    auto step_size = [&](bool half) {
        g.load_rel(ireg::data, whole_h);
        if (half) {
            g.load_imm(2);
            g.div();
        }
        g.store_rel(ireg::data, rdata_h);
    };
    step_size(true);
    if (rk4) {
        gen_trial_flows(g, k1, w0);
        gen_trial_flows(g, w0, w1);
        step_size(false);
        gen_trial_flows(g, w1, w2);
        // (w0 + w1 + (w0 + w1) + k1 + w2) / 6 element by element, where m + m is 2m exactly, with
        // the same flags.
        for (int i = 0; i < row; i += 8) {
            g.load_rel(w0.base, w0.disp + i);
            g.load_rel(w1.base, w1.disp + i);
            g.add();
            g.load_imm(2);
            g.mul();
            g.load_rel(k1.base, k1.disp + i);
            g.add();
            g.load_rel(w2.base, w2.disp + i);
            g.add();
            g.load_imm(6);
            g.div();
            g.store_rel(combined.base, combined.disp + i);
        }
    } else {
        gen_trial_flows(g, k1, combined);
        step_size(false);
    }
    g.mode = false;
    g.ptr_addi(ireg::t0, ireg::data, combined.disp);
    g.ptr_store(ireg::t0, ireg::data, rdata_deriv);
    gen_advance(g, combined, {ireg::vout}, nullptr);
    g.int_imm(ireg::ret, 1);
    unpin(g, {ireg::vout, ireg::vin, ireg::elem, ireg::data});
    whole_step_code_[rk4] = g.exit();
}

// ---- Glue ---------------------------------------------------------------------------------------

void model::check_state_size() const {
    long long bytes = 0;
    for (auto& sp : syms_) {
        const symbol& s = *sp;
        if (!s.is_resv()) continue;
        bytes += s.ndim_ > 0 ? s.get_adata()->bytes : 8;
        if (bytes > max_state_bytes) throw xerr("too many array elements");
    }
}

int model::init_c() {
    if (!init_code_) return init_i();
    gen_clear_error();
    const int n = init_code_->as<init_fn>()(get_data());
    if (n < 0) gen_fail();
    check_state_size();
    nstate_ = n;
    deriv_copy_.assign(uses_netflow_ ? static_cast<size_t>(nstate_) : 0, 0.0);
    return nstate_;
}

void model::cflow_c(double* out) {
    if (!cflow_code_) return cflow_i(out);
    if (cflow_code_->as<cflow_fn>()(get_data(), out) < 0) gen_fail();
}

// tflow_c and step_c (model.h) hand the generated code the derivative vector that NETFLOW reads,
// as the interpreter does (stable_deriv).
void model::fail_generated() { gen_fail(); }

}  // namespace tolvane
