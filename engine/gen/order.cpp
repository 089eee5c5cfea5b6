#include "engine/gen/order.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <typeinfo>
#include <utility>

#include "engine/enode.h"
#include "engine/fnode_math.h"

namespace tolvane::gen {

namespace {

using info = operand_order::info;

template <class T>
bool is(const enode* e) {
    return typeid(*e) == typeid(T);
}

// 1 when a tree of that need leaves a computed value on the stack, 0 when it stays an operand.
int leaves(int need) { return need > 0 ? 1 : 0; }

// What a node asks of the operand stack, as the nodes' code does (engine/gen/gencode.cpp and its
// neighbours), and the subtrees it computes, in the order the form takes them.
struct parts {
    enum form {
        leaf,      // info as given: constants and symbols stay operands, the rest is computed
        opaque,    // a node whose order may show: stateful nodes, graphs, datasets, plug-ins...
        indexed,   // one computed value after subtrees computed one at a time (array indices)
        unary,     // the subtree, then an operation or a call on its value
        combined,  // a running combination of the subtrees
        branches,  // IF: the condition, then one branch or the other
        sequence,  // the subtrees pushed in order, all waiting for the node's call
    };
    form f = opaque;
    info self{1, false};  // leaf and opaque: the info; indexed: whether the node is resolved
    std::vector<const enode*> kids;
};

parts split(const enode* e) {
    parts p;
    auto kids = [&p](parts::form f, std::initializer_list<const enode*> k) {
        p.f = f;
        p.kids.assign(k);
        return p;
    };
    auto leaf = [&p](int need, bool inert) {
        p.f = parts::leaf;
        p.self = {need, inert};
        return p;
    };
    if (dynamic_cast<const fpnode*>(e)) return p;  // stateful nodes, graphs and datasets
    if (is<cnode>(e) || is<fnode_pi>(e) || is<fnode_stepsize>(e)) return leaf(0, true);
    if (is<fnode_index>(e)) return leaf(1, true);
    if (const auto* s = dynamic_cast<const isnode*>(e)) return leaf(0, s->getsym() != nullptr);
    // One computed value after the indices, each computed and converted on its own.
    auto indexed = [&p](bool resolved, const ixnode* x) {
        p.f = parts::indexed;
        p.self = {1, resolved};
        if (x)
            for (const exptr& d : x->indices()) p.kids.push_back(d.get());
        return p;
    };
    if (is<fnode_netflow>(e)) {
        const auto* ref = dynamic_cast<const inode*>(static_cast<const f1node*>(e)->arg());
        return indexed(ref && ref->getsym(), dynamic_cast<const ixnode*>(ref));
    }
    if (const auto* x = dynamic_cast<const ixnode*>(e)) {
        int which;
        std::int64_t add;
        if (x->indices().size() == 1 && x->letter_form(0, which, add) && which >= 0)
            return leaf(0, x->getsym() != nullptr);
        return indexed(x->getsym() != nullptr, x);
    }
    if (is<fnode_neg>(e) || is<fnode_not>(e) || is<fnode_1arg>(e) || is<fnode_inline1>(e))
        return kids(parts::unary, {static_cast<const f1node*>(e)->arg()});
    if (is<fnode_add>(e) || is<fnode_sub>(e) || is<fnode_mul>(e) || is<fnode_div>(e) ||
        is<fnode_pow>(e) || is<fnode_eq>(e) || is<fnode_neq>(e) || is<fnode_lt>(e) ||
        is<fnode_lteq>(e) || is<fnode_gt>(e) || is<fnode_gteq>(e) || is<fnode_and>(e) ||
        is<fnode_or>(e) || is<fnode_mod>(e)) {
        const auto* f = static_cast<const f2node*>(e);
        return kids(parts::combined, {f->left(), f->right()});
    }
    if (is<fnode_min>(e) || is<fnode_max>(e) || is<fnode_sum>(e) || is<fnode_mean>(e)) {
        p.f = parts::combined;
        for (const exptr& a : static_cast<const fvnode*>(e)->args()) p.kids.push_back(a.get());
        return p;
    }
    if (is<fnode_cond>(e)) {
        const auto* f = static_cast<const fnode_cond*>(e);
        return kids(parts::branches, {f->getarg1(), f->getarg2(), f->getarg3()});
    }
    // With TIME (an operand), the arguments as their nodes push them.
    if (is<fnode_step>(e)) {
        const auto* f = static_cast<const f2node*>(e);
        return kids(parts::sequence, {f->right(), f->left()});
    }
    if (is<fnode_squarepulse>(e)) {
        const auto* f = static_cast<const f2node*>(e);
        return kids(parts::sequence, {f->left(), f->right()});
    }
    if (is<fnode_pulse>(e)) {
        const auto* f = static_cast<const f3node*>(e);
        return kids(parts::sequence, {f->getarg1(), f->getarg3(), f->getarg2()});
    }
    return p;
}

// The running combination of one more operand x with the value p of those before it.
bool goes_first(const info& p, const info& x) {
    return p.inert && x.inert && p.need >= 1 && x.need > p.need;
}

int written(const info& p, const info& x) { return std::max(p.need, leaves(p.need) + x.need); }

info combine(const info& p, const info& x) {
    if (goes_first(p, x)) return {x.need, true};
    return {std::max(written(p, x), 1), p.inert && x.inert};
}

}  // namespace

// Depth first with a stack of its own: a node's info is made once those of its subtrees are known.
info operand_order::of(const enode* e) {
    if (const auto it = known_.find(e); it != known_.end()) return it->second;
    std::vector<std::pair<const enode*, parts>> todo;
    todo.emplace_back(e, split(e));
    while (!todo.empty()) {
        const parts& p = todo.back().second;
        const auto unknown =
            std::find_if(p.kids.begin(), p.kids.end(), [this](const enode* k) { return !known_.count(k); });
        if (unknown != p.kids.end()) {
            const enode* k = *unknown;
            todo.emplace_back(k, split(k));
            continue;
        }
        info r;
        switch (p.f) {
        case parts::leaf:
        case parts::opaque: r = p.self; break;
        case parts::indexed:
        case parts::unary:
        case parts::branches:
            r = {1, p.f == parts::indexed ? p.self.inert : true};
            for (const enode* k : p.kids) {
                const info& i = known_.at(k);
                r.need = std::max(r.need, i.need);
                r.inert = r.inert && i.inert;
            }
            break;
        case parts::combined:
            if (p.kids.empty()) break;
            r = known_.at(p.kids[0]);
            for (size_t j = 1; j < p.kids.size(); ++j) r = combine(r, known_.at(p.kids[j]));
            break;
        case parts::sequence: {
            r = {1, true};
            int below = 0;
            for (const enode* k : p.kids) {
                const info& i = known_.at(k);
                r.need = std::max(r.need, below + i.need);
                r.inert = r.inert && i.inert;
                below += leaves(i.need);
            }
            break;
        }
        }
        known_.emplace(todo.back().first, r);
        todo.pop_back();
    }
    return known_.at(e);
}

bool operand_order::right_first(const enode* a, const enode* b, int room) {
    const info p = of(a), x = of(b);
    return goes_first(p, x) && written(p, x) > room;
}

// The best order's info of each prefix, from the left; then from the right, each operand that
// pays to move goes first, and the value it leaves waits while the prefix before it is computed.
void operand_order::plan(enode* const* args, int n, int room, std::vector<bool>& first) {
    first.assign(static_cast<size_t>(n), false);
    std::vector<info> prefix(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const info x = of(args[k]);
        prefix[static_cast<size_t>(k)] = k == 0 ? x : combine(prefix[static_cast<size_t>(k - 1)], x);
    }
    for (int k = n - 1; k >= 1; --k) {
        const info& p = prefix[static_cast<size_t>(k - 1)];
        const info x = of(args[k]);
        if (goes_first(p, x) && written(p, x) > room) {
            first[static_cast<size_t>(k)] = true;
            --room;
        }
    }
}

}  // namespace tolvane::gen
