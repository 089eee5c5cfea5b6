// The framework of the stateful built-ins.
//
// A stateful node (fpanode) keeps one state record per element of the equation it sits in (one
// for a scalar equation) and three plain functions over a record: sinit fills it at
// initialisation from the values of the init arguments, seval advances it by one accepted step
// from the values of the step arguments, sfree releases what it holds. A record begins with the
// node's current value, a double, which is what the node evaluates to: between steps a stateful
// node is constant, so the stages of an integration method all see the last accepted step.
//
// The model allocates the records at every initialisation (alloc), starts each element (init)
// and advances it after each accepted step (step); the record of the element being evaluated is
// the one at the run data's element counter.
//
// A node may share the records of another node (its source): the flow part of a conveyor or an
// oven advances the records that its initial-value part made. An fpbnode reads and changes the
// records of the node that defines another variable (the queries and pops of conveyors, ovens and
// queues).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/enode.h"
#include "engine/model.h"

namespace tolvane {

class fpanode : public fnode, public fpnode, public fpaccum {
public:
    // One plain function over a record: with 0 to 4 doubles, or with a count and the values.
    class PFE {
    public:
        using f0 = void (*)(void*);
        using f1 = void (*)(void*, double);
        using f2 = void (*)(void*, double, double);
        using f3 = void (*)(void*, double, double, double);
        using f4 = void (*)(void*, double, double, double, double);
        using fv = void (*)(void*, int, double*);
        enum { all = 5 };

        PFE() = default;
        PFE(f0 f) : n_(0) { u_.a0 = f; }
        PFE(f1 f) : n_(1) { u_.a1 = f; }
        PFE(f2 f) : n_(2) { u_.a2 = f; }
        PFE(f3 f) : n_(3) { u_.a3 = f; }
        PFE(f4 f) : n_(4) { u_.a4 = f; }
        PFE(fv f) : n_(all) { u_.av = f; }

        explicit operator bool() const { return n_ >= 0; }
        // Number of doubles taken, or all.
        int arity() const { return n_; }
        // Calls the function with the record and n values; false when it takes another count.
        bool call(void* rec, int n, double* v) const;

    private:
        int n_ = -1;
        union {
            f0 a0;
            f1 a1;
            f2 a2;
            f3 a3;
            f4 a4;
            fv av;
        } u_{};
    };
    using free_fn = void (*)(void*);

    // A node over the call's arguments: with c >= 0 the first c are step arguments and the rest
    // init arguments; with c < 0 all are step arguments, passed to seval as a count and values.
    fpanode(int begin, int end, std::vector<exptr>&& args, int c, int size, PFE sinit, PFE seval,
            free_fn sfree);
    // A node without arguments of its own that works on the records of source.
    fpanode(int begin, int end, const fpanode& source, PFE sinit, PFE seval, free_fn sfree);
    // A copy has no records; it shares the same source.
    fpanode(const fpanode& o);
    ~fpanode() override;

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    void ilist(std::vector<const inode*>& names) const override;
    // The value of the element's record; the signalling NaN when there is none.
    double eval() override;

    void alloc(int n) override { salloc(this, n); }
    fpaccum* accumulator() override { return this; }  // without a dynamic_cast
    void init() override;
    void step() override;

    // The record of the element being evaluated (null when it has none); "no model context"
    // before linking.
    void* get_rti() const;
    void* get_rti(int i) const;
    bool valid_rti(int i) const;
    int record_count() const { return count_; }
    // The record that belongs to element k (the element's number in its symbol's storage), or -1.
    // Records follow the order in which the equation walks its elements, which is not storage
    // order when an index range descends.
    int record_of(int k) const;

    void add_init(exptr e) { init_.push_back(std::move(e)); }
    void add_eval(exptr e) { eval_.push_back(std::move(e)); }
    const std::vector<exptr>& init_args() const { return init_; }
    const std::vector<exptr>& eval_args() const { return eval_; }
    const fpanode* source() const { return source_; }
    model* getmodel() const { return m_; }

    // Gives node n records (a node with a source uses the source's): releases the old records
    // and makes n raw ones (none for n <= 0).
    static void salloc(fpanode* node, int n);

    // Code (engine/gen/gen_state.cpp). The element is the one at ireg::elem; its record is the
    // block's record of that number, as the interpreter's run-data element counter selects it.
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
    void gen_alloc(CodeGen& g, int offset) override;
    void gen_init(CodeGen& g) override;
    void gen_step(CodeGen& g) override;

    // Helpers that generated code calls. They never throw: an error is kept (engine/gen/runerr.h)
    // and the status returned.
    // salloc(node, n).
    static int gen_salloc(fpanode* node, int n) noexcept;
    // What init does before its step, for element elem whose indices are index[0 .. ndim - 1]:
    // notes the element and runs sinit with the values v of the init arguments.
    static int gen_sinit(fpanode* node, int elem, const std::int32_t* index, double* v) noexcept;
    // What step does after evaluating the step arguments into v, for element elem.
    static int gen_seval(fpanode* node, int elem, double* v) noexcept;

protected:
    // Values of the arguments, evaluated in order.
    void values(const std::vector<exptr>& args, std::vector<double>& out) const;
    // Runs sinit on record rec with n values, releasing what the record held before.
    void run_sinit(void* rec, int n, double* v);
    // The same for the record of element i.
    void run_sinit(int i, void* rec, int n, double* v);
    // Notes which storage element the record of the element being initialised belongs to.
    void note_element();
    // The same for element i whose indices are index[0 .. ndim - 1].
    void note_element(int i, const std::int32_t* index);
    // Code that runs `then` only when the element at ireg::elem has a record (get_rti would not
    // be null). With value true, `then` leaves one operand and an element without a record
    // gives the signalling NaN.
    template <class F>
    void gen_if_record(CodeGen& g, bool value, F then);
    // Code that, for an element with a record, evaluates args into a stack block and calls
    // helper(this, elem, values), or for an init helper(this, elem, index, values) with the
    // element's index values; it leaves the function when the helper reports an error.
    template <class Helper>
    void gen_state_call(CodeGen& g, Helper helper, const std::vector<const exptr*>& args);
    // The record base for generated code: the block of the node that owns the records.
    unsigned char* const* gen_base() const { return source_ ? &source_->base_ : &base_; }
    // Makes the node work on the records of another node (a copy of a pair that shares them).
    void set_source(const fpanode& source) { source_ = &source; }

    std::vector<exptr> init_, eval_;
    PFE sinit_, seval_;
    free_fn sfree_ = nullptr;
    int size_ = 8;
    const fpanode* source_ = nullptr;
    std::unique_ptr<unsigned char[]> block_;
    unsigned char* base_ = nullptr;    // block_.get(), where generated code reads it
    std::vector<unsigned char> live_;  // records that sinit has filled
    int count_ = 0;
    model* m_ = nullptr;
    bool all_ = false;
    symbol* owner_ = nullptr;
    std::vector<int> elem_rec_;       // storage element -> record (arrays)
    std::vector<double> arg_values_;  // argument values of the last init or step, kept so that
                                      // steps allocate nothing
};

// A node whose step reads or changes the state of the node that defines the variable named by its
// first argument, through a per-step function chosen by verify. Its own record is its value.
class fpbnode : public fpanode {
public:
    // The per-step function: over the source's record and the values of the second (and third)
    // argument.
    struct PF {
        double (*f1)(void*, double) = nullptr;
        double (*f2)(void*, double, double) = nullptr;
    };

    fpbnode(int begin, int end, std::vector<exptr> args);
    // A copy is unlinked: what linking keeps points into the original's arguments.
    fpbnode(const fpbnode& o) : fpanode(o) {}

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    // The per-step function for this source (null: the first argument does not name a variable
    // defined by a stateful node), or an error about the first argument.
    virtual PF verify(const fpanode* source, const enode* first) const = 0;
    void step() override;
    // Code (engine/gen/gen_state.cpp).
    void gen_step(CodeGen& g) override;
    // For generated code: the record of the source element selected by the index values
    // index[0 .. n - 1] (the first three kept; ignored for a scalar variable), or -1 when there is
    // none; then the per-step function over that record and the values v of the remaining step
    // arguments.
    static int gen_source(fpbnode* node, const std::int32_t* index) noexcept;
    static double gen_apply(fpbnode* node, int record, double* v) noexcept;

    symbol* target() const { return sym_; }
    const fpanode* target_node() const { return src_; }

private:
    symbol* sym_ = nullptr;
    const fpanode* src_ = nullptr;
    const std::vector<exptr>* indices_ = nullptr;
    PF pf_;
};

}  // namespace tolvane
