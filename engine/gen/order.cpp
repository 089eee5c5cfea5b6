#include "engine/gen/order.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <typeinfo>

#include "engine/enode.h"
#include "engine/fnode_math.h"

namespace tolvane::gen {

namespace {

using info = operand_order::info;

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
    // The subtrees: up to three here, or those of a node's own list.
    const enode* few[3] = {};
    int n_few = 0;
    const std::vector<exptr>* many = nullptr;

    int count() const { return many ? static_cast<int>(many->size()) : n_few; }
    const enode* kid(int k) const { return many ? (*many)[static_cast<size_t>(k)].get() : few[k]; }
};

// Nodes are told apart by their exact types, the most frequent first: a type not listed (a
// subclass among them) is opaque. The type's description is compared by address, which costs no
// string comparison; should two descriptions of one type ever differ, the node would only keep
// its order.
parts split(const enode* e) {
    const std::type_info* const type = &typeid(*e);
    auto is = [type](const std::type_info& t) { return type == &t; };
    parts p;
    auto leaf = [&p](int need, bool inert) {
        p.f = parts::leaf;
        p.self = {need, inert};
        return p;
    };
    auto kids = [&p](parts::form f, std::initializer_list<const enode*> k) {
        p.f = f;
        for (const enode* x : k) p.few[p.n_few++] = x;
        return p;
    };
    // One computed value after the indices, each computed and converted on its own.
    auto indexed = [&p](bool resolved, const ixnode* x) {
        p.f = parts::indexed;
        p.self = {1, resolved};
        if (x) p.many = &x->indices();
        return p;
    };
    if (is(typeid(cnode)) || is(typeid(fnode_pi)) || is(typeid(fnode_stepsize)))
        return leaf(0, true);
    if (is(typeid(isnode))) return leaf(0, static_cast<const isnode*>(e)->getsym() != nullptr);
    if (is(typeid(fnode_add)) || is(typeid(fnode_sub)) || is(typeid(fnode_mul)) ||
        is(typeid(fnode_div)) || is(typeid(fnode_pow)) || is(typeid(fnode_eq)) ||
        is(typeid(fnode_neq)) || is(typeid(fnode_lt)) || is(typeid(fnode_lteq)) ||
        is(typeid(fnode_gt)) || is(typeid(fnode_gteq)) || is(typeid(fnode_and)) ||
        is(typeid(fnode_or)) || is(typeid(fnode_mod))) {
        const auto* f = static_cast<const f2node*>(e);
        return kids(parts::combined, {f->left(), f->right()});
    }
    if (is(typeid(ixnode))) {
        const auto* x = static_cast<const ixnode*>(e);
        int which;
        std::int64_t add;
        if (x->indices().size() == 1 && x->letter_form(0, which, add) && which >= 0)
            return leaf(0, x->getsym() != nullptr);
        return indexed(x->getsym() != nullptr, x);
    }
    if (is(typeid(fnode_index))) return leaf(1, true);
    if (is(typeid(fnode_neg)) || is(typeid(fnode_not)) || is(typeid(fnode_1arg)) ||
        is(typeid(fnode_inline1)))
        return kids(parts::unary, {static_cast<const f1node*>(e)->arg()});
    if (is(typeid(fnode_min)) || is(typeid(fnode_max)) || is(typeid(fnode_sum)) ||
        is(typeid(fnode_mean))) {
        p.f = parts::combined;
        p.many = &static_cast<const fvnode*>(e)->args();
        return p;
    }
    if (is(typeid(fnode_cond))) {
        const auto* f = static_cast<const fnode_cond*>(e);
        return kids(parts::branches, {f->getarg1(), f->getarg2(), f->getarg3()});
    }
    if (is(typeid(fnode_netflow))) {
        const auto* ref = dynamic_cast<const inode*>(static_cast<const f1node*>(e)->arg());
        return indexed(ref && ref->getsym(), dynamic_cast<const ixnode*>(ref));
    }
    // With TIME (an operand), the arguments as their nodes push them.
    if (is(typeid(fnode_step))) {
        const auto* f = static_cast<const f2node*>(e);
        return kids(parts::sequence, {f->right(), f->left()});
    }
    if (is(typeid(fnode_squarepulse))) {
        const auto* f = static_cast<const f2node*>(e);
        return kids(parts::sequence, {f->left(), f->right()});
    }
    if (is(typeid(fnode_pulse))) {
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

// A node's info from those of its subtrees (info_of(k) for the k-th).
template <class F>
info merge(const parts& p, F info_of) {
    const int n = p.count();
    info r{1, true};
    switch (p.f) {
    case parts::leaf:
    case parts::opaque: return p.self;
    case parts::indexed: r.inert = p.self.inert; [[fallthrough]];
    case parts::unary:
    case parts::branches:
        for (int k = 0; k < n; ++k) {
            const info i = info_of(k);
            r.need = std::max(r.need, i.need);
            r.inert = r.inert && i.inert;
        }
        return r;
    case parts::combined:
        if (n == 0) return p.self;
        r = info_of(0);
        for (int k = 1; k < n; ++k) r = combine(r, info_of(k));
        return r;
    case parts::sequence: {
        int below = 0;
        for (int k = 0; k < n; ++k) {
            const info i = info_of(k);
            r.need = std::max(r.need, below + i.need);
            r.inert = r.inert && i.inert;
            below += leaves(i.need);
        }
        return r;
    }
    }
    return p.self;
}

// Subtrees this far below the tree asked about are looked up, or found and kept, by tall(); the
// levels above them are found again at each question, which for the short trees of most
// equations is cheaper than keeping anything.
constexpr int short_levels = 16;

}  // namespace

info operand_order::of(const enode* e) { return near(e, 0); }

info operand_order::near(const enode* e, int level) {
    if (level == short_levels) return tall(e);
    const parts p = split(e);
    return merge(p, [&](int k) { return near(p.kid(k), level + 1); });
}

// Depth first with a stack of its own (trees may be thousands of levels tall): a node's info is
// made and kept once those of its subtrees are known.
info operand_order::tall(const enode* e) {
    if (const auto it = known_.find(e); it != known_.end()) return it->second;
    struct pending {
        const enode* node;
        parts p;
        int next;  // the subtrees before it are known
    };
    std::vector<pending> todo;
    todo.push_back({e, split(e), 0});
    while (!todo.empty()) {
        pending& t = todo.back();
        while (t.next < t.p.count() && known_.count(t.p.kid(t.next))) ++t.next;
        if (t.next < t.p.count()) {
            const enode* k = t.p.kid(t.next);
            todo.push_back({k, split(k), 0});
            continue;
        }
        const info r = merge(t.p, [&t, this](int k) { return known_.at(t.p.kid(k)); });
        known_.emplace(t.node, r);
        todo.pop_back();
    }
    return known_.at(e);
}

// b goes first only when it needs 2 or more and at least the room (then the order written needs
// one more than b): most right operands fail that, and their left one is never looked at.
bool operand_order::right_first(const enode* a, const enode* b, int room) {
    const info x = of(b);
    if (!x.inert || x.need < 2 || x.need < room) return false;
    const info p = of(a);
    return goes_first(p, x) && written(p, x) > room;
}

// The best order's info of each prefix, from the left; then from the right, each operand that
// pays to move goes first, and the value it leaves waits while the prefix before it is computed.
void operand_order::plan(enode* const* args, int n, int room, std::vector<bool>& first) {
    first.assign(static_cast<size_t>(n), false);
    std::vector<info> prefix(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const info x = of(args[k]);
        prefix[static_cast<size_t>(k)] =
            k == 0 ? x : combine(prefix[static_cast<size_t>(k - 1)], x);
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
