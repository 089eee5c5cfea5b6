#include "engine/gen/order.h"

#include <algorithm>

namespace tolvane::gen {

namespace {

// 1 when a tree of that need leaves a computed value on the stack, 0 when it stays an operand.
int leaves(int need) { return need > 0 ? 1 : 0; }

// The running combination of one more operand x with the value p of those before it.
bool goes_first(const order_info& p, const order_info& x) {
    return p.inert && x.inert && p.need >= 1 && x.need > p.need;
}

int written(const order_info& p, const order_info& x) {
    return std::max(p.need, leaves(p.need) + x.need);
}

order_info combine(const order_info& p, const order_info& x) {
    if (goes_first(p, x)) return {x.need, true, false};
    return {std::max(written(p, x), 1), p.inert && x.inert, p.effect || x.effect};
}

// r, one computed value, after one more subtree i computed and used on its own.
void then(order_info& r, const order_info& i) {
    r.need = std::max(r.need, i.need);
    r.inert = r.inert && i.inert;
    r.effect = r.effect || i.effect;
}

}  // namespace

order_info combined(const enode& a, const enode& b) { return combine(a.order(), b.order()); }

order_info combined(const std::vector<exptr>& args) {
    if (args.empty()) return {};
    order_info r = args[0]->order();
    for (size_t k = 1; k < args.size(); ++k) r = combine(r, args[k]->order());
    return r;
}

order_info nested(std::initializer_list<const enode*> kids) {
    order_info r{1, true, false};
    for (const enode* k : kids) then(r, k->order());
    return r;
}

order_info indexed(bool resolved, const std::vector<exptr>& indices) {
    order_info r{1, resolved, false};
    for (const exptr& k : indices) then(r, k->order());
    return r;
}

order_info pushed(std::initializer_list<const enode*> kids) {
    order_info r{1, true, false};
    int below = 0;
    for (const enode* k : kids) {
        const order_info& i = k->order();
        r.need = std::max(r.need, below + i.need);
        r.inert = r.inert && i.inert;
        r.effect = r.effect || i.effect;
        below += leaves(i.need);
    }
    return r;
}

// b goes first only when it needs 2 or more and at least the room (then the order written needs
// one more than b): most right operands fail that, and their left one is never looked at.
bool right_first(const enode& a, const enode& b, int room) {
    const order_info& x = b.order();
    if (!x.inert || x.need < 2 || x.need < room) return false;
    const order_info& p = a.order();
    return goes_first(p, x) && written(p, x) > room;
}

// The best order's info of each prefix, from the left; then from the right, each operand that
// pays to move goes first, and the value it leaves waits while the prefix before it is computed.
void plan(enode* const* args, int n, int room, std::vector<bool>& first) {
    first.assign(static_cast<size_t>(n), false);
    std::vector<order_info> prefix(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const order_info& x = args[k]->order();
        prefix[static_cast<size_t>(k)] =
            k == 0 ? x : combine(prefix[static_cast<size_t>(k - 1)], x);
    }
    for (int k = n - 1; k >= 1; --k) {
        const order_info& p = prefix[static_cast<size_t>(k - 1)];
        const order_info& x = args[k]->order();
        if (goes_first(p, x) && written(p, x) > room) {
            first[static_cast<size_t>(k)] = true;
            --room;
        }
    }
}

}  // namespace tolvane::gen
