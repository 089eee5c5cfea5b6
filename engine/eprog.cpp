#include "engine/eprog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <typeinfo>
#include <utility>

#include "engine/dataarea.h"
#include "engine/enode.h"
#include "engine/fnode_math.h"
#include "engine/model.h"
#include "engine/numeric.h"

namespace tolvane {

namespace {

using opcode = eprog::opcode;
using op = eprog::op;

// The flat form of a subtree: its operations (jumps are relative, so a piece can be moved),
// the most values it holds on the stack at once, and whether it calls a node's eval().
struct piece {
    std::vector<op> ops;
    int depth = 0;
    bool calls = false;

    void append(piece&& p) {
        ops.insert(ops.end(), p.ops.begin(), p.ops.end());
        calls = calls || p.calls;
    }
    void add(op o) { ops.push_back(o); }
    bool single(opcode c) const { return ops.size() == 1 && ops[0].code == c; }
    // A constant or a read: evaluating it has no effect at all (no flags, no error), so it may
    // move past anything.
    bool inert() const {
        return single(opcode::konst) || single(opcode::load) || single(opcode::letter);
    }
    // A leaf that an arithmetic operation can take as its right operand without pushing it.
    bool fusable() const {
        return single(opcode::konst) || single(opcode::load) || single(opcode::elem1);
    }
};

template <class T>
bool is(const enode* e) {
    return typeid(*e) == typeid(T);
}

// Which operation a two-operand arithmetic node is, as its stack form.
bool arithmetic(const enode* e, opcode& code) {
    if (is<fnode_add>(e))
        code = opcode::add;
    else if (is<fnode_sub>(e))
        code = opcode::sub;
    else if (is<fnode_mul>(e))
        code = opcode::mul;
    else if (is<fnode_div>(e))
        code = opcode::div;
    else
        return false;
    return true;
}

// The functions of the two-operand nodes that the flat form calls.
double (*two_operand_function(const enode* e))(double, double) {
    if (is<fnode_pow>(e)) return &fnode_pow::fn;
    if (is<fnode_mod>(e)) return &fnode_mod::fn;
    if (is<fnode_eq>(e)) return &fnode_eq::fn;
    if (is<fnode_neq>(e)) return &fnode_neq::fn;
    if (is<fnode_lt>(e)) return &fnode_lt::fn;
    if (is<fnode_lteq>(e)) return &fnode_lteq::fn;
    if (is<fnode_gt>(e)) return &fnode_gt::fn;
    if (is<fnode_gteq>(e)) return &fnode_gteq::fn;
    return nullptr;
}

// The _k, _l, _e and _ll forms follow the stack forms in the same order; first is the form's add.
opcode fused(opcode stack_form, opcode first) {
    return static_cast<opcode>(static_cast<int>(first) + static_cast<int>(stack_form) -
                               static_cast<int>(opcode::add));
}

// The form that takes a leaf as the right operand.
opcode leaf_form(opcode leaf) {
    return leaf == opcode::konst  ? opcode::add_k
           : leaf == opcode::load ? opcode::add_l
                                  : opcode::add_e;
}

// Flattens trees. A subtree deeper than max_level is left to its own eval(), so that building
// takes little stack however tall the tree.
class flattener {
public:
    piece flatten(enode* e) {
        if (level_ == max_level) return call(e);
        ++level_;
        piece p = flatten_node(e);
        --level_;
        return p;
    }

private:
    static constexpr int max_level = 200;
    int level_ = 0;

    piece flatten_node(enode* e) {
        if (is<cnode>(e)) {
            op o(opcode::konst);
            o.k = static_cast<const cnode*>(e)->value();
            return leaf(o);
        }
        if (is<fnode_pi>(e)) {
            op o(opcode::konst);
            o.k = _pi();
            return leaf(o);
        }
        if (is<isnode>(e)) {
            const symbol* s = static_cast<const isnode*>(e)->getsym();
            if (!s) return call(e);
            op o(opcode::load);
            o.at[0] = s->get_offset() + data_layout::sdata_value;
            o.at[1] = s->get_offset() +
                      (s->is_constudt() ? data_layout::sdata_value : data_layout::sdata_trial);
            return leaf(o);
        }
        if (is<ixnode>(e)) return element(static_cast<ixnode*>(e));
        if (is<fnode_index>(e)) {
            const auto* f = static_cast<const fnode_index*>(e);
            if (!f->getmodel()) return call(e);
            op o(opcode::letter);
            o.which = static_cast<std::int8_t>(f->which());
            return leaf(o);
        }
        if (opcode code; arithmetic(e, code)) {
            const auto* f = static_cast<const f2node*>(e);
            return binary(f->left(), f->right(), code, nullptr);
        }
        if (auto* fn = two_operand_function(e)) {
            const auto* f = static_cast<const f2node*>(e);
            return binary(f->left(), f->right(), opcode::call2, fn);
        }
        if (is<fnode_neg>(e) || is<fnode_not>(e)) {
            piece p = flatten(static_cast<const f1node*>(e)->arg());
            p.add(op(is<fnode_neg>(e) ? opcode::neg : opcode::not_));
            return p;
        }
        if (is<fnode_1arg>(e) || is<fnode_inline1>(e)) {
            const auto* f = static_cast<const fnode_1arg*>(e);
            piece p = flatten(f->arg());
            op o(opcode::call1);
            o.f1 = f->function();
            p.add(o);
            return p;
        }
        if (is<fnode_and>(e) || is<fnode_or>(e)) {
            const auto* f = static_cast<const f2node*>(e);
            return logic(f->left(), f->right(), is<fnode_and>(e));
        }
        if (is<fnode_cond>(e)) {
            const auto* f = static_cast<const fnode_cond*>(e);
            return cond(f->getarg1(), f->getarg2(), f->getarg3());
        }
        if (is<fnode_sum>(e) || is<fnode_mean>(e) || is<fnode_min>(e) || is<fnode_max>(e))
            return fold(static_cast<const fvnode*>(e));
        return call(e);
    }

    static piece leaf(op o) {
        piece p;
        p.add(o);
        p.depth = 1;
        return p;
    }

    static piece call(enode* e) {
        op o(opcode::node);
        o.node = e;
        piece p = leaf(o);
        p.calls = true;
        return p;
    }

    // An array element: one operation for a one-dimensional array indexed by a letter plus a
    // constant; otherwise each index, rounded, then the element.
    piece element(ixnode* x) {
        const symbol* s = x->getsym();
        if (!s) return call(x);
        op o(opcode::elem);
        o.block = s->get_offset();
        o.at[0] = s->get_offset() + data_layout::adata_values;
        o.at[1] = s->get_offset() +
                  (s->is_constudt() ? data_layout::adata_values : data_layout::adata_trial);
        const std::vector<exptr>& indices = x->indices();
        int which;
        std::int64_t add;
        if (indices.size() == 1 && x->letter_form(0, which, add)) {
            o.code = opcode::elem1;
            o.which = static_cast<std::int8_t>(which);
            o.add = add;
            return leaf(o);
        }
        // Before index d is evaluated, the d indices before it are on the stack.
        piece p;
        for (size_t d = 0; d < indices.size(); ++d) {
            piece i = flatten(indices[d].get());
            p.depth = std::max(p.depth, static_cast<int>(d) + i.depth);
            const bool integral = i.single(opcode::letter);
            p.append(std::move(i));
            if (!integral) p.add(op(opcode::round));
        }
        o.which = static_cast<std::int8_t>(indices.size());
        p.add(o);
        return p;
    }

    // Two operands and the operation that combines them (code, or call2 of fn).
    piece binary(enode* left, enode* right, opcode code, double (*fn)(double, double)) {
        piece a = flatten(left);
        piece b = flatten(right);
        op o(code);
        if (fn) o.f2 = fn;
        if (!(a.inert() || b.inert() || (!a.calls && !b.calls))) {
            // The tree's order: right, left, then the two exchanged.
            const int depth = std::max(b.depth, 1 + a.depth);
            b.append(std::move(a));
            b.add(op(opcode::swap));
            b.add(o);
            b.depth = depth;
            return b;
        }
        if (!fn && a.single(opcode::load) && b.single(opcode::load)) {
            op& f = a.ops[0];
            f.code = fused(code, opcode::add_ll);
            f.at2[0] = b.ops[0].at[0];
            f.at2[1] = b.ops[0].at[1];
            return a;
        }
        if (!fn && b.fusable()) {
            op f = b.ops[0];
            f.code = fused(code, leaf_form(f.code));
            a.add(f);
            return a;
        }
        a.depth = std::max(a.depth, 1 + b.depth);
        a.append(std::move(b));
        a.add(o);
        return a;
    }

    // AND and OR: the left operand decides alone when it can, as the tree does.
    piece logic(enode* left, enode* right, bool is_and) {
        piece a = flatten(left);
        piece b = flatten(right);
        op test(is_and ? opcode::and_skip : opcode::or_skip);
        test.skip = static_cast<std::int32_t>(b.ops.size()) + 1;
        a.add(test);
        a.depth = std::max(a.depth, b.depth);
        a.append(std::move(b));
        a.add(op(opcode::truth));
        return a;
    }

    // IF c THEN t ELSE f: only the chosen branch.
    piece cond(enode* c, enode* t, enode* f) {
        piece p = flatten(c);
        piece then = flatten(t);
        piece other = flatten(f);
        op test(opcode::skip_zero);
        test.skip = static_cast<std::int32_t>(then.ops.size()) + 1;
        op over(opcode::jump);
        over.skip = static_cast<std::int32_t>(other.ops.size());
        p.depth = std::max({p.depth, then.depth, other.depth});
        p.add(test);
        p.append(std::move(then));
        p.add(over);
        p.append(std::move(other));
        return p;
    }

    // sum, mean, min and max: the arguments in order, each folded into the running value.
    piece fold(const fvnode* f) {
        const std::vector<exptr>& args = f->args();
        const bool sum = is<fnode_sum>(f) || is<fnode_mean>(f);
        const opcode code = sum ? opcode::add : is<fnode_min>(f) ? opcode::min : opcode::max;
        piece p = flatten(args[0].get());
        for (size_t i = 1; i < args.size(); ++i) {
            piece a = flatten(args[i].get());
            if (sum && a.fusable()) {
                op o = a.ops[0];
                o.code = leaf_form(o.code);
                p.add(o);
                continue;
            }
            p.depth = std::max(p.depth, 1 + a.depth);
            p.append(std::move(a));
            p.add(op(code));
        }
        if (is<fnode_mean>(f) && args.size() != 1) {
            op o(opcode::div_k);
            o.k = static_cast<double>(args.size());
            p.add(o);
        }
        return p;
    }
};

// A letter plus a constant as an index, as ixnode::eval takes it.
inline int letter_index(const std::int32_t* letters, const op& o) {
    const std::int64_t v = (o.which < 0 ? 0 : letters[o.which]) + o.add;
    return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v)
                                            : round_int(static_cast<double>(v));
}

// What the operations read besides themselves: the data area, the run data, and whether symbol
// reads take the trial slots.
struct machine {
    const unsigned char* data;
    rdata* rd;
    int t;

    explicit machine(const model& m)
        : data(m.get_data()), rd(m.get_rdata()), t(m.trial_mode() ? 1 : 0) {}

    double& scalar(std::int32_t at) const {
        return *reinterpret_cast<double*>(const_cast<unsigned char*>(data) + at);
    }

    // The element of the array at o.block at the zero-based element k, as ixnode::eval reads it:
    // the signalling NaN outside the storage (k = -1 included).
    double element(const op& o, long long k) const {
        const auto* a = reinterpret_cast<const adata*>(data + o.block);
        if (static_cast<unsigned long long>(k) >= static_cast<unsigned>(a->bytes) / 8)
            return _snan_d();
        return (*reinterpret_cast<double* const*>(data + o.at[t]))[k];
    }

    // The zero-based element of n rounded indices (as symbol::element_of), -1 when one lies
    // outside its dimension.
    long long element_of(const op& o, const double* idx, int n) const {
        long long k = 0;
        for (int d = 0; d < n; ++d) {
            const auto* dim =
                reinterpret_cast<const adim*>(data + o.block + data_layout::adim_at(d));
            const unsigned off = static_cast<unsigned>(static_cast<int>(idx[d])) -
                                 static_cast<unsigned>(dim->lowest);
            if (off >= static_cast<unsigned>(dim->count)) return -1;
            k = k * dim->count + off;
        }
        return k;
    }

    double elem1(const op& o) const {
        const auto* dim = reinterpret_cast<const adim*>(data + o.block + data_layout::adim_at(0));
        const unsigned off =
            static_cast<unsigned>(letter_index(rd->index, o)) - static_cast<unsigned>(dim->lowest);
        return element(o,
                       off >= static_cast<unsigned>(dim->count) ? -1 : static_cast<long long>(off));
    }
};

}  // namespace

// The dispatch is threaded: each operation jumps straight to the code of the next (labels as
// values, which GCC and Clang provide); the table lists the labels in the order of the opcodes.
double eprog::exec(double* out, row* r) const {
    const machine m(*m_);
    const op* const ops = ops_.data();
    static const void* const code[] = {
        &&konst,  &&load,      &&letter,  &&elem1,    &&round,     &&elem,  &&add,    &&sub,
        &&mul,    &&div,       &&add_k,   &&sub_k,    &&mul_k,     &&div_k, &&add_l,  &&sub_l,
        &&mul_l,  &&div_l,     &&add_e,   &&sub_e,    &&mul_e,     &&div_e, &&add_ll, &&sub_ll,
        &&mul_ll, &&div_ll,    &&swap,    &&neg,      &&not_,      &&min,   &&max,    &&call1,
        &&call2,  &&and_skip,  &&or_skip, &&truth,    &&skip_zero, &&jump,  &&node,   &&store,
        &&output, &&integrate, &&copy,    &&raise_to, &&lower_to,  &&done,
    };
    static_assert(std::size(code) == static_cast<std::size_t>(opcode::done) + 1);
#define TOLVANE_NEXT goto* code[static_cast<int>((++o)->code)]

    // The top of the stack is kept in top, the values below it in below.
    double top = 0;
    double below[eprog::max_depth];
    double* sp = below;  // one past the value under the top
    auto push = [&](double v) {
        *sp++ = top;
        top = v;
    };
    auto pop = [&] {
        const double v = top;
        top = *--sp;
        return v;
    };
    const op* o = ops;
    goto* code[static_cast<int>(o->code)];

konst:
    push(o->k);
    TOLVANE_NEXT;
load:
    push(m.scalar(o->at[m.t]));
    TOLVANE_NEXT;
letter:
    push(m.rd->index[o->which]);
    TOLVANE_NEXT;
elem1:
    push(m.elem1(*o));
    TOLVANE_NEXT;
round:
    top = round_int(top);
    TOLVANE_NEXT;
elem:
    // The indices are the top and the which - 1 values under it, the first deepest: put them in
    // a row at sp[0] .. sp[which - 1], where the element's value then leaves sp.
    *sp = top;
    sp -= o->which - 1;
    top = m.element(*o, m.element_of(*o, sp, o->which));
    TOLVANE_NEXT;
add:
    top = *--sp + top;
    TOLVANE_NEXT;
sub:
    top = *--sp - top;
    TOLVANE_NEXT;
mul:
    top = *--sp * top;
    TOLVANE_NEXT;
div:
    top = *--sp / top;
    TOLVANE_NEXT;
add_k:
    top = top + o->k;
    TOLVANE_NEXT;
sub_k:
    top = top - o->k;
    TOLVANE_NEXT;
mul_k:
    top = top * o->k;
    TOLVANE_NEXT;
div_k:
    top = top / o->k;
    TOLVANE_NEXT;
add_l:
    top = top + m.scalar(o->at[m.t]);
    TOLVANE_NEXT;
sub_l:
    top = top - m.scalar(o->at[m.t]);
    TOLVANE_NEXT;
mul_l:
    top = top * m.scalar(o->at[m.t]);
    TOLVANE_NEXT;
div_l:
    top = top / m.scalar(o->at[m.t]);
    TOLVANE_NEXT;
add_e:
    top = top + m.elem1(*o);
    TOLVANE_NEXT;
sub_e:
    top = top - m.elem1(*o);
    TOLVANE_NEXT;
mul_e:
    top = top * m.elem1(*o);
    TOLVANE_NEXT;
div_e:
    top = top / m.elem1(*o);
    TOLVANE_NEXT;
add_ll:
    push(m.scalar(o->at[m.t]) + m.scalar(o->at2[m.t]));
    TOLVANE_NEXT;
sub_ll:
    push(m.scalar(o->at[m.t]) - m.scalar(o->at2[m.t]));
    TOLVANE_NEXT;
mul_ll:
    push(m.scalar(o->at[m.t]) * m.scalar(o->at2[m.t]));
    TOLVANE_NEXT;
div_ll:
    push(m.scalar(o->at[m.t]) / m.scalar(o->at2[m.t]));
    TOLVANE_NEXT;
swap:
    std::swap(top, sp[-1]);
    TOLVANE_NEXT;
neg:
    top = -top;
    TOLVANE_NEXT;
not_:
    top = top == 0 ? 1.0 : 0.0;
    TOLVANE_NEXT;
min : {
    const double v = *--sp;
    if (!std::isless(top, v)) top = v;
    TOLVANE_NEXT;
}
max : {
    const double v = *--sp;
    if (!std::isgreater(top, v)) top = v;
    TOLVANE_NEXT;
}
call1:
    top = o->f1(top);
    TOLVANE_NEXT;
call2:
    top = o->f2(*--sp, top);
    TOLVANE_NEXT;
and_skip:
    if (top == 0) {
        top = 0.0;
        o += o->skip;
    } else {
        pop();
    }
    TOLVANE_NEXT;
or_skip:
    if (top != 0) {
        top = 1.0;
        o += o->skip;
    } else {
        pop();
    }
    TOLVANE_NEXT;
truth:
    top = top != 0 ? 1.0 : 0.0;
    TOLVANE_NEXT;
skip_zero:
    if (pop() == 0) o += o->skip;
    TOLVANE_NEXT;
jump:
    o += o->skip;
    TOLVANE_NEXT;
node:
    push(o->node->eval());
    TOLVANE_NEXT;
// A statement leaves the stack empty, its last value in top, unused.
store:
    m.scalar(o->at[0]) = top;
    --sp;
    TOLVANE_NEXT;
output:
    out[o->at[0]] = top;
    --sp;
    TOLVANE_NEXT;
integrate : {
    const auto* b = reinterpret_cast<const sdata*>(m.data + o->block);
    m.scalar(o->at[1]) = m.scalar(o->at[0]) + m.rd->h * m.rd->deriv[b->stoff / 8];
    TOLVANE_NEXT;
}
copy:
    std::memcpy(&m.scalar(o->at[1]), &m.scalar(o->at[0]), sizeof(double));
    TOLVANE_NEXT;
raise_to:
    if (std::isless(m.scalar(o->at[0]), top)) m.scalar(o->at[0]) = top;
    --sp;
    TOLVANE_NEXT;
lower_to:
    if (std::isgreater(m.scalar(o->at[0]), top)) m.scalar(o->at[0]) = top;
    --sp;
    TOLVANE_NEXT;
done:
    if (!r) return top;
    *r->out = top;
    ++m.rd->counter;
    r->out = data_layout::step_by(r->out, r->step);
    if (--r->n == 0) return top;
    r->index += r->dir;
    m.rd->index[r->letter] = static_cast<std::int32_t>(r->index);
    o = ops;
    sp = below;
    goto* code[static_cast<int>(o->code)];
#undef TOLVANE_NEXT
}

void eprog::build(enode* e, model& m) {
    begin(m);
    add_statement(e, op(opcode::done));
}

void eprog::begin(model& m) {
    m_ = &m;
    ops_.clear();
}

void eprog::add_statement(enode* e, op last) {
    piece p = flattener().flatten(e);
    if (p.depth > max_depth) {
        p.ops.clear();
        op o(opcode::node);
        o.node = e;
        p.add(o);
    }
    ops_.insert(ops_.end(), p.ops.begin(), p.ops.end());
    ops_.push_back(last);
}

void eprog::store(enode* e, int at) {
    op o(opcode::store);
    o.at[0] = at;
    add_statement(e, o);
}

void eprog::output(enode* e, int index) {
    op o(opcode::output);
    o.at[0] = index;
    add_statement(e, o);
}

void eprog::integrate(int value, int target, int block) {
    op o(opcode::integrate);
    o.at[0] = value;
    o.at[1] = target;
    o.block = block;
    ops_.push_back(o);
}

void eprog::copy(int from, int target) {
    op o(opcode::copy);
    o.at[0] = from;
    o.at[1] = target;
    ops_.push_back(o);
}

void eprog::limit(enode* lower, enode* upper, int at) {
    op o(opcode::raise_to);
    o.at[0] = at;
    if (lower) add_statement(lower, o);
    o.code = opcode::lower_to;
    if (upper) add_statement(upper, o);
}

void eprog::finish() { ops_.push_back(op(opcode::done)); }

void eprog::eval_row(int letter, std::int32_t first, std::int32_t dir, std::uint32_t n,
                     double*& out, std::int32_t step) const {
    if (n == 0) return;
    row r{letter, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(dir), n, out, step};
    m_->get_rdata()->index[letter] = first;
    exec(nullptr, &r);
    out = r.out;
}

}  // namespace tolvane
