// Expression trees.
//
// Every right-hand side, index and argument of the equation language is a tree of enode objects,
// built by the parser and by the built-in table and owned through exptr. One tree serves four
// purposes, each a virtual operation: linking names to symbols and collecting dependencies
// (ilink, slink, vlink), listing the names used (ilist), evaluation by interpretation (eval), and
// machine code (gen_eval, gen_eval_int; the code generators define them).
//
// Every node remembers the span of equation text it was read from, so a later error can select it;
// nodes made by the engine itself have begin -1 and report plain xerr errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class model;
class symbol;
class CodeGen;
class OpLoc;
class enode;
class inode;
class fpnode;
class fpaccum;
class fnode_cond;

// Owning pointer to a tree. Move-only: a tree has exactly one owner, and code that needs the same
// tree in two places copies it with enode::clone.
using exptr = std::unique_ptr<enode>;

// What the code generators know of a tree when they choose the order in which two operands are
// computed (engine/gen/order.h).
struct order_info {
    // The most computed values the tree's code holds on the operand stack at once, its own result
    // included, in the best order: 0 for a tree that stays a constant or a memory operand.
    int need = 1;
    // Computing the tree has no effect besides sticky floating-point flags, fails nowhere and
    // reads nothing that computing another operand could change: it may be computed before or
    // after any other operand.
    bool inert = false;
    // Computing the tree has an effect that computing another operand could see: it calls a
    // plug-in function, which may count its calls. Where both operands of a node have one, the
    // generated code computes them in the interpreter's order.
    bool effect = false;
};

class enode {
public:
    enode(int begin, int length) : begin_(begin), length_(length) {}
    // A copy finds its order_info anew: it may be linked otherwise.
    enode(const enode& o) : begin_(o.begin_), length_(o.length_) {}
    enode& operator=(const enode&) = delete;
    virtual ~enode() = default;

    int begin() const { return begin_; }
    int length() const { return length_; }
    int end() const { return begin_ + length_; }

    // Resolves names against m and appends to *deps (when not null) the symbols this tree reads,
    // and to *stateful (when not null) its stateful nodes. owner is the symbol whose equation holds
    // the tree. A null m means no model is at hand: nodes whose value needs a model, run storage
    // or a dataset are refused; names are refused too, unless a stateful list is given (an
    // expression evaluated on its own), where they stay unresolved and report "symbol not
    // resolved" at their span when evaluation reaches them.
    virtual void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                       symbol* owner) = 0;

    // Appends every symbol the (linked) tree refers to; returns true when the tree holds a node
    // whose value changes by itself during a run, so that it never counts as constant.
    virtual bool slink(std::vector<symbol*>& refs) const = 0;

    // Appends the tree's named symbol references in tree order, leaving out the system symbols
    // and nameless references.
    virtual void ilist(std::vector<const inode*>& names) const = 0;

    // Links a whole-array argument (x[*]) and returns its symbol; every other node reports
    // "array expression required".
    virtual symbol* vlink(model* m, std::vector<symbol*>* deps);

    // The node itself for an IF expression, else null.
    virtual fnode_cond* getcond() { return nullptr; }

    // The value by interpretation.
    virtual double eval() = 0;

    // Code that leaves the value on the generator's operand stack. Nodes without code generation
    // report an internal code generator error.
    virtual void gen_eval(CodeGen& g);

    // Code for an integer value (array index arithmetic); false when the node has no integer form.
    virtual bool gen_eval_int(CodeGen& g, OpLoc& loc);

    // What the code generators' operand order knows of the (linked) tree: gen_order's answer,
    // found at the first question and kept. Only code generation asks, after linking.
    const order_info& order() const;

    // A deep copy of the tree, unlinked state included as it stands.
    virtual exptr clone() const = 0;

    // Throws the error text about this node: a plain xerr for an engine-made node, else an
    // xerr_parse at its span.
    [[noreturn]] void error(const std::string& text) const;

protected:
    // The message of an error about this node; a named reference puts its name first.
    virtual std::string error_message(const std::string& text) const { return text; }

    // The node's order_info, from what its gen_eval does and the order() of the subtrees it
    // computes; each node that generates code answers beside its gen_eval. The default suits a
    // node whose code keeps its place and computes no subtree: need 1, not inert, no effect.
    virtual order_info gen_order() const;

    int begin_;
    int length_;

private:
    mutable order_info order_{-1, false, false};  // need -1: not found yet
};

// Second base of nodes that keep per-run storage (stateful built-ins, graph tables, dataset
// look-ups). The owning symbol claims their storage at every initialisation.
class fpnode {
public:
    virtual ~fpnode() = default;
    // Claims the node's run-time storage for n elements.
    virtual void alloc(int n) = 0;
    // The node's face for starting and advancing what it accumulates, or null when it
    // accumulates nothing: the node as an fpaccum, when it is one.
    virtual fpaccum* accumulator();
    // Code that claims it; offset is the data-area offset of the equation's element count (the
    // adeqn::count word), or -1 for a scalar equation (one element).
    virtual void gen_alloc(CodeGen& g, int offset);
    // Code run once per element at initialisation, after gen_alloc, where the interpreter calls
    // fpaccum::init; the element is the one at ireg::elem. Nodes that accumulate nothing emit
    // nothing.
    virtual void gen_init(CodeGen&) {}
    // Code run once per element after each accepted step, where the interpreter calls
    // fpaccum::step; the element is the one at ireg::elem.
    virtual void gen_step(CodeGen&) {}
};

// A constant.
class cnode : public enode {
public:
    // From a number token's span.
    cnode(double value, int begin, int length) : enode(begin, length), value_(value) {}
    // Made by the engine (no text).
    explicit cnode(double value) : enode(-1, 0), value_(value) {}

    double value() const { return value_; }

    void ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) override {}
    bool slink(std::vector<symbol*>&) const override { return false; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override { return value_; }
    exptr clone() const override { return std::make_unique<cnode>(*this); }
    // Code (engine/gen/gencode.cpp).
    void gen_eval(CodeGen& g) override;
    bool gen_eval_int(CodeGen& g, OpLoc& loc) override;
    order_info gen_order() const override;

private:
    double value_;
};

// Base of symbol references.
class inode : public enode {
public:
    const std::string& getname() const { return name_; }
    symbol* getsym() const { return sym_; }
    // True for a reference by name (from the text or made by the engine from a name).
    bool named() const { return !name_.empty(); }
    // Length of the name in the text (named references only).
    int name_length() const { return named() ? extra_ : 0; }

    // Looks the symbol up in m: by name (case-insensitive) or, for a nameless reference, by its
    // index in the symbol table.
    symbol* resolve(model* m);

    void ilist(std::vector<const inode*>& names) const override;

protected:
    // The name, a colon and a blank, then the text.
    std::string error_message(const std::string& text) const override;

    inode(std::string name, int name_len, int begin, int length)
        : enode(begin, length), name_(std::move(name)), extra_(name_len) {}
    inode(int index) : enode(-1, 0), extra_(index) {}

    symbol* sym_ = nullptr;
    std::string name_;
    int extra_;  // named: length of the name token; nameless: symbol index
};

// Reference to a scalar symbol.
class isnode : public inode {
public:
    // A name read from the text, spanning the name.
    isnode(std::string name, int begin, int length)
        : inode(std::move(name), length, begin, length) {}
    // A name without text (made by the engine).
    explicit isnode(std::string name) : inode(std::move(name), 0, -1, 0) {}
    // Nameless: the symbol at this index of the model's table.
    explicit isnode(int index) : inode(index) {}

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    double eval() override;
    exptr clone() const override { return std::make_unique<isnode>(*this); }
    // Code (engine/gen/gen_symbol.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

// One element of an array: x[i, j, k].
class ixnode : public inode {
public:
    // From the text: the name at begin (name_len characters), the span running to the ']'.
    ixnode(std::string name, int name_len, std::vector<exptr> indices, int begin, int length)
        : inode(std::move(name), name_len, begin, length), indices_(std::move(indices)) {}
    // Made by the engine from a name and index trees, without text.
    ixnode(std::string name, std::vector<exptr> indices)
        : inode(std::move(name), 0, -1, 0), indices_(std::move(indices)) {}
    ixnode(const ixnode& o);

    const std::vector<exptr>& indices() const { return indices_; }
    // The integer form of index d when linking found one for every index (see int_index): the
    // letter (-1 for none) and the constant added; false when the indices have none.
    bool letter_form(std::size_t d, int& which, std::int64_t& add) const {
        if (!letters_) return false;
        which = int_[d].which;
        add = int_[d].add;
        return true;
    }

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    void ilist(std::vector<const inode*>& names) const override;
    double eval() override;
    exptr clone() const override { return std::make_unique<ixnode>(*this); }
    // Code (engine/gen/gen_symbol.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;

private:
    // An index tree that is an index letter, an integral constant, or a letter plus or minus one,
    // taken in 64-bit integers: the letter's value (none when which < 0) plus add.
    struct int_index {
        int which = -1;
        std::int64_t add = 0;
    };

    std::vector<exptr> indices_;
    // Set by ilink when every index has an integer form: the model whose letters they read. The
    // element is then found without evaluating the trees, with the same result and flags.
    model* letters_ = nullptr;
    int_index int_[3];
};

// A whole array, x[*]; allowed only where a built-in asks for one through vlink.
class ivnode : public inode {
public:
    ivnode(std::string name, int name_len, int begin, int length)
        : inode(std::move(name), name_len, begin, length) {}

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    symbol* vlink(model* m, std::vector<symbol*>* deps) override;
    double eval() override;
    exptr clone() const override { return std::make_unique<ivnode>(*this); }
    // Refused: a whole array is only an argument of a built-in that handles it.
    void gen_eval(CodeGen& g) override;
};

// Base of operator and function nodes, made from a begin and an end offset.
class fnode : public enode {
public:
    fnode(int begin, int end) : enode(begin, begin < 0 ? 0 : end - begin) {}
};

// One operand.
class f1node : public fnode {
public:
    f1node(int begin, int end, exptr a) : fnode(begin, end), a_(std::move(a)) {}
    f1node(const f1node& o) : fnode(o), a_(o.a_->clone()) {}

    enode* arg() const { return a_.get(); }

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    void ilist(std::vector<const inode*>& names) const override;

    // Code: the operand, then a call of fn (defined by the code generators).
    void gen_call(CodeGen& g, double (*fn)(double));

protected:
    exptr a_;
};

// Two operands.
class f2node : public fnode {
public:
    f2node(int begin, int end, exptr a, exptr b)
        : fnode(begin, end), a_(std::move(a)), b_(std::move(b)) {}
    f2node(const f2node& o) : fnode(o), a_(o.a_->clone()), b_(o.b_->clone()) {}

    enode* left() const { return a_.get(); }
    enode* right() const { return b_.get(); }

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    // Asks the right operand first.
    bool slink(std::vector<symbol*>& refs) const override;
    void ilist(std::vector<const inode*>& names) const override;

    // Code: both operands, then a call of fn, folded when both are constants (code generators).
    void gen_call(CodeGen& g, double (*fn)(double, double));

protected:
    exptr a_, b_;
};

// Three operands.
class f3node : public fnode {
public:
    f3node(int begin, int end, exptr a, exptr b, exptr c)
        : fnode(begin, end), a_(std::move(a)), b_(std::move(b)), c_(std::move(c)) {}
    f3node(const f3node& o) : fnode(o), a_(o.a_->clone()), b_(o.b_->clone()), c_(o.c_->clone()) {}

    enode* getarg1() const { return a_.get(); }
    enode* getarg2() const { return b_.get(); }
    enode* getarg3() const { return c_.get(); }

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    void ilist(std::vector<const inode*>& names) const override;

protected:
    exptr a_, b_, c_;
};

// Any number of operands, in order.
class fvnode : public fnode {
public:
    fvnode(int begin, int end, std::vector<exptr> args)
        : fnode(begin, end), args_(std::move(args)) {}
    fvnode(const fvnode& o);

    const std::vector<exptr>& args() const { return args_; }

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    void ilist(std::vector<const inode*>& names) const override;

protected:
    std::vector<exptr> args_;
};

// The index letters i, j and k of an array equation: the current first, second or third index.
class fnode_index : public fnode {
public:
    fnode_index(int which, int begin, int end) : fnode(begin, end), which_(which) {}
    // Made by the engine (no text).
    explicit fnode_index(int which) : fnode(-1, -1), which_(which) {}

    int which() const { return which_; }
    model* getmodel() const { return m_; }

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>&) const override { return false; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_index>(*this); }
    // Code (engine/gen/gencode.cpp).
    void gen_eval(CodeGen& g) override;
    bool gen_eval_int(CodeGen& g, OpLoc& loc) override;
    order_info gen_order() const override;

private:
    model* m_ = nullptr;
    int which_;
};

// Arithmetic. Both operands are evaluated, the right one first.
// The arithmetic nodes also generate code (engine/gen/gencode.cpp); +, - and * have an integer
// form for index arithmetic, / answers that it has none.
#define TOLVANE_F2NODE_GEN(cls)                                               \
    class cls : public f2node {                                               \
    public:                                                                   \
        using f2node::f2node;                                                 \
        static double fn(double a, double b);                                 \
        double eval() override {                                              \
            double b = b_->eval();                                            \
            return fn(a_->eval(), b);                                         \
        }                                                                     \
        exptr clone() const override { return std::make_unique<cls>(*this); } \
        void gen_eval(CodeGen& g) override;                                   \
        bool gen_eval_int(CodeGen& g, OpLoc& loc) override;                   \
        order_info gen_order() const override;                                \
    }

// Nodes whose code is a call of fn (engine/gen/gen_logic.cpp).
#define TOLVANE_F2NODE_CALL(cls)                                              \
    class cls : public f2node {                                               \
    public:                                                                   \
        using f2node::f2node;                                                 \
        static double fn(double a, double b);                                 \
        double eval() override {                                              \
            double b = b_->eval();                                            \
            return fn(a_->eval(), b);                                         \
        }                                                                     \
        exptr clone() const override { return std::make_unique<cls>(*this); } \
        void gen_eval(CodeGen& g) override;                                   \
        order_info gen_order() const override;                                \
    }

TOLVANE_F2NODE_GEN(fnode_add);   // a + b
TOLVANE_F2NODE_GEN(fnode_sub);   // a - b
TOLVANE_F2NODE_GEN(fnode_mul);   // a * b
TOLVANE_F2NODE_GEN(fnode_div);   // a / b (IEEE: division by zero gives an infinity or NaN)
TOLVANE_F2NODE_CALL(fnode_pow);  // pow(a, b) of the C library
// Comparisons give 1 or 0 and are quiet: a NaN operand makes all but <> give 0.
TOLVANE_F2NODE_CALL(fnode_eq);
TOLVANE_F2NODE_CALL(fnode_neq);
TOLVANE_F2NODE_CALL(fnode_lt);
TOLVANE_F2NODE_CALL(fnode_lteq);
TOLVANE_F2NODE_CALL(fnode_gt);
TOLVANE_F2NODE_CALL(fnode_gteq);

#undef TOLVANE_F2NODE_GEN
#undef TOLVANE_F2NODE_CALL

// Logic. The interpreter evaluates left to right and skips the right operand when the left one
// decides; fn evaluates both (as generated code does) and gives the same value.
class fnode_and : public f2node {
public:
    using f2node::f2node;
    static double fn(double a, double b);  // 1 when both are not 0
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_and>(*this); }
    // Code: both operands, then fn (engine/gen/gen_logic.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

class fnode_or : public f2node {
public:
    using f2node::f2node;
    static double fn(double a, double b);  // 1 when either is not 0
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_or>(*this); }
    // Code: both operands, then fn (engine/gen/gen_logic.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

// Unary minus: the operand with its sign bit flipped (-0 from 0; a NaN's sign flips too).
class fnode_neg : public f1node {
public:
    using f1node::f1node;
    double eval() override { return -a_->eval(); }
    exptr clone() const override { return std::make_unique<fnode_neg>(*this); }
    // Code (engine/gen/gencode.cpp).
    void gen_eval(CodeGen& g) override;
    bool gen_eval_int(CodeGen& g, OpLoc& loc) override;
    order_info gen_order() const override;
};

class fnode_not : public f1node {
public:
    using f1node::f1node;
    static double fn(double a);  // 1 when a = 0, else 0
    double eval() override { return fn(a_->eval()); }
    exptr clone() const override { return std::make_unique<fnode_not>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

// IF c THEN a ELSE b: only the chosen branch is evaluated; a NaN condition counts as true.
class fnode_cond : public f3node {
public:
    using f3node::f3node;
    fnode_cond* getcond() override { return this; }
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_cond>(*this); }
    // Code (engine/gen/gen_symbol.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

}  // namespace tolvane
