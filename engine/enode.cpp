/*
 * Links, lists and interprets expression trees. ilink resolves symbol references against a model,
 * records dependencies and descends into every operand; slink and ilist then walk the linked tree
 * to collect referenced symbols and named references. An array element reference also tries, while
 * linking, to reduce each index to "letter plus constant". When that works, eval finds the element
 * from the model's current index letters without evaluating the index trees. eval must follow
 * ilink: an unresolved reference reports "symbol not resolved".
 */
#include "engine/enode.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/cstring.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

// The nine system symbols; a name list leaves them out.
bool is_system_name(const std::string& name) {
    static const char* const names[] = {"STARTTIME", "STOPTIME",  "DT",      "DTMIN", "DTMAX",
                                        "DTOUT",     "TOLERANCE", "ROOTTOL", "TIME"};
    for (const char* n : names)
        if (cstring::equal(name, n)) return true;
    return false;
}

// Links the trees in order; if one throws, the later trees stay unlinked.
void link_all(const std::vector<exptr>& v, model* m, std::vector<symbol*>* deps,
              std::vector<fpnode*>* stateful, symbol* owner) {
    for (const exptr& e : v) e->ilink(m, deps, stateful, owner);
}

// Asks every tree, even after one has reported variation, so refs receives all referenced symbols.
bool slink_all(const std::vector<exptr>& v, std::vector<symbol*>& refs) {
    bool varies = false;
    for (const exptr& e : v)
        if (e->slink(refs)) varies = true;
    return varies;
}

void ilist_all(const std::vector<exptr>& v, std::vector<const inode*>& names) {
    for (const exptr& e : v) e->ilist(names);
}

std::vector<exptr> clone_all(const std::vector<exptr>& v) {
    std::vector<exptr> out;
    out.reserve(v.size());
    for (const exptr& e : v) out.push_back(e->clone());
    return out;
}

}  // namespace

// enode

symbol* enode::vlink(model*, std::vector<symbol*>*) { error("array expression required"); }

void enode::gen_eval(CodeGen&) { throw xerr_codegen("no code for this expression"); }

bool enode::gen_eval_int(CodeGen&, OpLoc&) { return false; }

// The result is cached in the mutable order_, where need < 0 is the "not found yet" mark.
const order_info& enode::order() const {
    if (order_.need < 0) order_ = gen_order();
    return order_;
}

order_info enode::gen_order() const { return {}; }

// A negative begin_ marks an engine-made node with no text span to select.
void enode::error(const std::string& text) const {
    if (begin_ < 0) throw xerr(error_message(text));
    throw xerr_parse(error_message(text), begin_, length_);
}

void fpnode::gen_alloc(CodeGen&, int) { throw xerr_codegen("no code for this expression"); }

fpaccum* fpnode::accumulator() { return dynamic_cast<fpaccum*>(this); }

// inode

symbol* inode::resolve(model* m) {
    // With no model, resolve refuses the reference; isnode and ixnode avoid this call when a
    // stateful list lets them stay unresolved.
    if (!m) error("symbol cannot be used in this context");
    // A nameless reference keeps its symbol-table index in extra_, checked against the model's
    // symbol count.
    if (!named()) {
        if (extra_ < 0 || extra_ >= m->nsym()) throw xerr("internal symbol resolution error");
        sym_ = &m->isym(extra_);
        return sym_;
    }
    // A negative result from find means the name is unknown.
    int i = m->find(name_);
    if (i < 0) error("symbol not found");
    sym_ = &m->isym(i);
    return sym_;
}

void inode::ilist(std::vector<const inode*>& names) const {
    // Nameless references and the system symbols are left out of the list.
    if (named() && !is_system_name(name_)) names.push_back(this);
}

std::string inode::error_message(const std::string& text) const {
    return named() ? name_ + ": " + text : text;
}

// isnode

void isnode::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful, symbol*) {
    if (!m && stateful) return;  // left for evaluation to report
    resolve(m);
    // The check follows resolve because the symbol's dimension count is only known once it is
    // found.
    if (sym_->get_ndim() > 0) error("must use indexing with array variable");
    if (deps) deps->push_back(sym_);
}

// An unlinked reference contributes no symbol, and a scalar never varies by itself.
bool isnode::slink(std::vector<symbol*>& refs) const {
    if (sym_) refs.push_back(sym_);
    return false;
}

double isnode::eval() {
    if (!sym_) error("symbol not resolved");
    return *sym_->get_ptr();
}

// ixnode

ixnode::ixnode(const ixnode& o) : inode(o), indices_(clone_all(o.indices_)) {}

namespace {

// An integral constant whose sum with any int32 letter a double holds exactly.
bool small_integer(const enode* e, std::int64_t& value) {
    // islessequal is false for NaN, so NaN and infinities are refused without raising a flag. The
    // bound 2^31 keeps |add| small enough that adding any int32 letter stays exact in int64 and
    // double.
    const auto* c = dynamic_cast<const cnode*>(e);
    if (!c || !std::islessequal(std::fabs(c->value()), 2147483648.0)) return false;
    const double v = c->value();
    // Drops non-integral values: 2.5 casts to 2, and 2.0 != 2.5, so it is refused.
    if (static_cast<double>(static_cast<std::int64_t>(v)) != v) return false;
    value = static_cast<std::int64_t>(v);
    return true;
}

// The letter of an index letter node linked to a model (which, and its model in m).
bool linked_letter(const enode* e, int& which, model*& m) {
    // Only a letter that ilink has already linked to a model counts.
    const auto* f = dynamic_cast<const fnode_index*>(e);
    if (!f || !f->getmodel()) return false;
    which = f->which();
    m = f->getmodel();
    return true;
}

// The integer form of an index tree: i, 3, i + 1, 1 + i, i - 1. Each is exact in doubles, so its
// integer value rounds (and saturates) as the tree's double value does.
bool integer_index(const enode* e, int& which, std::int64_t& add, model*& m) {
    // The outputs are reset first, so a lone constant yields which -1 with add set to the
    // constant.
    which = -1;
    add = 0;
    if (small_integer(e, add)) return true;
    if (linked_letter(e, which, m)) return true;
    const auto* f = dynamic_cast<const f2node*>(e);
    if (!f) return false;
    const bool sum = dynamic_cast<const fnode_add*>(e) != nullptr;
    if (!sum && !dynamic_cast<const fnode_sub*>(e)) return false;
    // Accepts "letter + constant" and "letter - constant"; for i - 1 the constant is negated,
    // giving add -1.
    if (linked_letter(f->left(), which, m) && small_integer(f->right(), add)) {
        if (!sum) add = -add;
        return true;
    }
    // "constant + letter" is accepted only for a sum. 1 - i would need the letter negated, so it
    // has no integer form.
    return sum && small_integer(f->left(), add) && linked_letter(f->right(), which, m);
}

}  // namespace

void ixnode::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                   symbol* owner) {
    // The indices are still linked so that any node inside them that needs a model reports its
    // error now.
    if (!m && stateful) {
        // Left for evaluation to report; the indices may hold nodes that must be refused.
        link_all(indices_, m, deps, stateful, owner);
        return;
    }
    resolve(m);
    int nd = sym_->get_ndim();
    if (static_cast<int>(indices_.size()) != nd) {
        if (nd <= 0) error("cannot use indexing with scalar variable");
        error("array variable requires " + std::to_string(nd) + "-dimensional indexing");
    }
    // References to the equation's own symbol are not recorded as dependencies.
    if (deps && sym_ != owner) deps->push_back(sym_);
    link_all(indices_, m, deps, stateful, owner);

    // The fast path is cleared first, so relinking, or a failed reduction below, leaves eval on
    // calc_index.
    letters_ = nullptr;
    // int_ has room for three indices, so more indices always use the general path.
    if (indices_.size() > 3) return;
    for (size_t d = 0; d < indices_.size(); ++d) {
        model* lm = m;
        // An index without an integer form, or one whose letter reads another model, stops the
        // loop. int_ may then be half filled, but letters_ stays null and letter_form reports
        // false.
        if (!integer_index(indices_[d].get(), int_[d].which, int_[d].add, lm) || lm != m) return;
    }
    letters_ = m;
}

// The referenced symbol itself is not taken as varying; only its indices can report variation.
bool ixnode::slink(std::vector<symbol*>& refs) const {
    if (sym_) refs.push_back(sym_);
    return slink_all(indices_, refs);
}

void ixnode::ilist(std::vector<const inode*>& names) const {
    inode::ilist(names);
    ilist_all(indices_, names);
}

double ixnode::eval() {
    if (!sym_) error("symbol not resolved");
    int k;
    if (letters_) {
        const std::int32_t* letter = letters_->get_rdata()->index;
        int idx[3];
        const size_t n = indices_.size();
        for (size_t d = 0; d < n; ++d) {
            // which < 0 means a constant index. Adding a 32-bit letter to an add bounded by 2^31
            // cannot overflow int64.
            const std::int64_t v = (int_[d].which < 0 ? 0 : letter[int_[d].which]) + int_[d].add;
            // Values outside int go through round_int as doubles. For example, letter 2147483647
            // plus 1 gives 2147483648, which is passed as 2147483648.0.
            idx[d] = v >= INT_MIN && v <= INT_MAX ? static_cast<int>(v)
                                                  : round_int(static_cast<double>(v));
        }
        k = sym_->element_of(idx, n);
    } else {
        k = sym_->calc_index(indices_);
    }
    // The unsigned cast also catches negative k: -1 becomes a huge value that is at least the
    // size.
    if (static_cast<unsigned>(k) >= static_cast<unsigned>(sym_->get_size())) return _snan_d();
    return sym_->get_ptr()[k];
}

// ivnode

void ivnode::ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) {
    // A whole-array reference can only be linked through vlink, by a built-in that asks for one.
    error("array expression not permitted");
}

bool ivnode::slink(std::vector<symbol*>& refs) const {
    if (sym_) refs.push_back(sym_);
    return false;
}

symbol* ivnode::vlink(model* m, std::vector<symbol*>* deps) {
    resolve(m);
    if (sym_->get_ndim() <= 0) error("cannot use scalar variable as an array");
    if (deps) deps->push_back(sym_);
    return sym_;
}

double ivnode::eval() { error("can't evaluate ivnode"); }

// f1node, f2node, f3node, fvnode

void f1node::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                   symbol* owner) {
    a_->ilink(m, deps, stateful, owner);
}

bool f1node::slink(std::vector<symbol*>& refs) const { return a_->slink(refs); }

void f1node::ilist(std::vector<const inode*>& names) const { a_->ilist(names); }

void f2node::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                   symbol* owner) {
    a_->ilink(m, deps, stateful, owner);
    b_->ilink(m, deps, stateful, owner);
}

bool f2node::slink(std::vector<symbol*>& refs) const {
    // Both operands are always asked, so refs gets the symbols of each; the right operand is asked
    // first.
    bool right = b_->slink(refs);
    bool left = a_->slink(refs);
    return left || right;
}

void f2node::ilist(std::vector<const inode*>& names) const {
    a_->ilist(names);
    b_->ilist(names);
}

void f3node::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                   symbol* owner) {
    a_->ilink(m, deps, stateful, owner);
    b_->ilink(m, deps, stateful, owner);
    c_->ilink(m, deps, stateful, owner);
}

bool f3node::slink(std::vector<symbol*>& refs) const {
    // Unlike f2node, all three operands are asked left to right.
    bool a = a_->slink(refs);
    bool b = b_->slink(refs);
    bool c = c_->slink(refs);
    return a || b || c;
}

void f3node::ilist(std::vector<const inode*>& names) const {
    a_->ilist(names);
    b_->ilist(names);
    c_->ilist(names);
}

fvnode::fvnode(const fvnode& o) : fnode(o), args_(clone_all(o.args_)) {}

void fvnode::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                   symbol* owner) {
    link_all(args_, m, deps, stateful, owner);
}

bool fvnode::slink(std::vector<symbol*>& refs) const { return slink_all(args_, refs); }

void fvnode::ilist(std::vector<const inode*>& names) const { ilist_all(args_, names); }

// fnode_index

void fnode_index::ilink(model* m, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) {
    // An index letter always needs a model, even when a stateful list is given.
    if (!m) error("internal error: index not in scope");
    m_ = m;
}

double fnode_index::eval() {
    if (!m_) error("index not resolved");
    // which_ is used as given, with no range check against the array's dimensions.
    return m_->get_rdata()->index[which_];
}

// Operators. Comparisons use the quiet forms: a quiet NaN raises nothing, a signalling one raises
// invalid, as the processor's unordered compare does.

double fnode_add::fn(double a, double b) { return a + b; }
double fnode_sub::fn(double a, double b) { return a - b; }
double fnode_mul::fn(double a, double b) { return a * b; }
double fnode_div::fn(double a, double b) { return a / b; }
double fnode_pow::fn(double a, double b) { return std::pow(a, b); }
// NaN compares unequal to everything, so eq gives 0 and neq gives 1 for a NaN operand.
double fnode_eq::fn(double a, double b) { return a == b ? 1.0 : 0.0; }
double fnode_neq::fn(double a, double b) { return a == b ? 0.0 : 1.0; }
double fnode_lt::fn(double a, double b) { return std::isless(a, b) ? 1.0 : 0.0; }
double fnode_lteq::fn(double a, double b) { return std::islessequal(a, b) ? 1.0 : 0.0; }
double fnode_gt::fn(double a, double b) { return std::isgreater(a, b) ? 1.0 : 0.0; }
double fnode_gteq::fn(double a, double b) { return std::isgreaterequal(a, b) ? 1.0 : 0.0; }

double fnode_and::fn(double a, double b) { return (a != 0 && b != 0) ? 1.0 : 0.0; }

double fnode_and::eval() {
    // A NaN left operand is not equal to 0, so it counts as true and the right operand is
    // evaluated.
    if (a_->eval() == 0) return 0.0;
    return b_->eval() != 0 ? 1.0 : 0.0;
}

double fnode_or::fn(double a, double b) { return (a != 0 || b != 0) ? 1.0 : 0.0; }

double fnode_or::eval() {
    // A NaN left operand counts as true and decides the result without evaluating the right
    // operand.
    if (a_->eval() != 0) return 1.0;
    return b_->eval() != 0 ? 1.0 : 0.0;
}

// NaN is not equal to 0, so NOT NaN gives 0.
double fnode_not::fn(double a) { return a == 0 ? 1.0 : 0.0; }

double fnode_cond::eval() {
    if (a_->eval() != 0) return b_->eval();
    return c_->eval();
}

}  // namespace tolvane
