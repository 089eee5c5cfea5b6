// Which state values each flow reads.
//
// A flow reads a state value when its expression names it, or names a converter of the flow list
// that reads it, at any depth. The pattern is found element by element: an array element read
// through indices made of the equation's letters and constants (u[i - 1], u[i, 3]) is the one
// element they name for each element of the equation, found as the evaluation finds it; any other
// read of an array (an index computed at run time) reads every element. The arrays' layout decides
// which elements an equation covers, so the pattern holds for the layout of the last
// initialisation.
//
// Nothing here touches a double: a run may ask in the middle of a step, and its floating-point
// flags must stay as they are.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/model.h"

namespace tolvane {

namespace {

// What an expression reads, worked out once per equation: the symbols it reads whole, and its
// element reads named by letters and constants.
struct expr_reads {
    std::vector<const symbol*> whole;
    std::vector<const ixnode*> at;
};

// True when x names its element by constants and the first `letters` letters.
bool by_letters(const ixnode& x, int letters) {
    for (std::size_t d = 0; d < x.indices().size(); ++d) {
        int which = -1;
        std::int64_t add = 0;
        if (!x.letter_form(d, which, add) || which >= letters) return false;
    }
    return x.getsym() != nullptr;
}

// The reads of an expression of an equation with that many letters (its dimensions).
expr_reads reads_of(const enode& e, int letters) {
    std::vector<symbol*> refs;
    e.slink(refs);
    std::vector<const inode*> names;
    e.ilist(names);
    // Each reference to a symbol is one entry of refs; an array counts as read element by element
    // only when every one of them is such a read.
    std::unordered_map<const symbol*, std::vector<const ixnode*>> named;
    for (const inode* n : names) {
        const auto* x = dynamic_cast<const ixnode*>(n);
        if (x && by_letters(*x, letters)) named[x->getsym()].push_back(x);
    }
    std::unordered_map<const symbol*, std::size_t> count;
    for (const symbol* s : refs) ++count[s];
    expr_reads r;
    for (const symbol* s : refs) {
        std::size_t& c = count[s];
        if (c == 0) continue;  // done
        const auto it = named.find(s);
        if (s->get_ndim() > 0 && it != named.end() && it->second.size() == c)
            r.at.insert(r.at.end(), it->second.begin(), it->second.end());
        else
            r.whole.push_back(s);
        c = 0;
    }
    return r;
}

// The element an element read names with the letters of the equation's current element, or -1;
// an index beyond the int range is taken as the evaluation rounds it, saturated.
int element_at(const ixnode& x, const int* letters) {
    int idx[3];
    const std::size_t nd = x.indices().size();
    for (std::size_t d = 0; d < nd; ++d) {
        int which = -1;
        std::int64_t add = 0;
        x.letter_form(d, which, add);
        const std::int64_t v = (which < 0 ? 0 : letters[which]) + add;
        idx[d] = static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
    }
    return x.getsym()->element_of(idx, nd);
}

// Calls f(letters) for each element that equation ei of array s covers, as the evaluation walks
// them: a single index sets its letter, a range runs it from lo towards the exclusive hi.
template <class F>
void walk(const symbol& s, int ei, int k, int* letters, F& f) {
    if (k == s.get_ndim()) {
        f(static_cast<const int*>(letters));
        return;
    }
    const aedim* d = s.get_aedim(ei, k);
    if (d->dir == 0) {
        letters[k] = d->lo;
        walk(s, ei, k + 1, letters, f);
        return;
    }
    std::uint32_t i = static_cast<std::uint32_t>(d->lo);
    for (std::uint32_t c = 0, n = data_layout::range_length(*d); c < n;
         ++c, i += static_cast<std::uint32_t>(d->dir)) {
        letters[k] = static_cast<int>(i);
        walk(s, ei, k + 1, letters, f);
    }
}

template <class F>
void walk(const symbol& s, int ei, F&& f) {
    int letters[3] = {0, 0, 0};
    walk(s, ei, 0, letters, f);
}

// The position in the state vector of a reservoir's first element.
int first_state(const symbol& s) {
    return (s.get_ndim() > 0 ? s.get_adata()->stoff : s.get_sdata()->stoff) / 8;
}

// v sorted, each value once.
void distinct(std::vector<int>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// to = to and more, both distinct and ascending.
void merge(std::vector<int>& to, const std::vector<int>& more) {
    if (to.empty()) {
        to = more;
        return;
    }
    to.insert(to.end(), more.begin(), more.end());
    std::inplace_merge(to.begin(), to.end() - static_cast<std::ptrdiff_t>(more.size()), to.end());
    to.erase(std::unique(to.begin(), to.end()), to.end());
}

// The reads of the flow list's converters, element by element, and the pattern being made, within
// a budget of entries.
class pattern_maker {
public:
    explicit pattern_maker(std::size_t budget) : left_(budget) {}

    // The reads of element k of a symbol: a state value, a converter element's reads, or nothing
    // (a value that no state changes).
    void add_element(const symbol& s, int k, std::vector<int>& to) {
        if (s.is_resv()) {
            to.push_back(first_state(s) + k);
            return;
        }
        const auto it = conv_.find(&s);
        if (it == conv_.end()) return;
        const std::vector<int>& r = it->second.elements[static_cast<std::size_t>(k)];
        to.insert(to.end(), r.begin(), r.end());
    }

    // The reads of every element of a symbol.
    void add_whole(const symbol& s, std::vector<int>& to) {
        if (s.is_resv()) {
            for (int k = 0, first = first_state(s), n = s.get_size(); k < n; ++k)
                to.push_back(first + k);
            return;
        }
        const auto it = conv_.find(&s);
        if (it == conv_.end()) return;
        conv_reads& c = it->second;
        if (!c.whole_made) {
            for (const std::vector<int>& r : c.elements)
                c.whole.insert(c.whole.end(), r.begin(), r.end());
            distinct(c.whole);
            c.whole_made = true;
        }
        to.insert(to.end(), c.whole.begin(), c.whole.end());
    }

    // What an expression reads at the element with these letters (null for a scalar equation),
    // as distinct ascending state values; false once the budget is spent.
    bool reads(const expr_reads& e, const int* letters, std::vector<int>& to) {
        to.clear();
        for (const symbol* s : e.whole) add_whole(*s, to);
        for (const ixnode* x : e.at) {
            const int k = element_at(*x, letters);
            if (k >= 0) add_element(*x->getsym(), k, to);
        }
        distinct(to);
        if (to.size() > left_) return false;
        left_ -= to.size();
        return true;
    }

    // The reads of a converter of the flow list; false once the budget is spent.
    bool add_converter(const symbol& s) {
        conv_reads& c = conv_[&s];
        c.elements.resize(static_cast<std::size_t>(s.get_size()));
        if (s.get_ndim() <= 0)
            return reads(reads_of(*s.slot_expr(symbol::first), 0), nullptr, c.elements[0]);
        // An element that two equations cover holds the later one's value; reading both is
        // reading more than there is, never less.
        return element_reads(s, symbol::first, [&c](std::size_t k, const std::vector<int>& r) {
            merge(c.elements[k], r);
        });
    }

    // Calls put(k, reads) for each element k that an equation of a slot of array s covers, in the
    // order the evaluation walks them, with what the equation reads there; false once the budget
    // is spent or an element lies outside the array.
    template <class F>
    bool element_reads(const symbol& s, symbol::slot_t slot, F&& put) {
        // The equations of both slots are numbered in one sequence, the first slot's first.
        const int first_e = slot == symbol::first ? 0 : s.slot_size(symbol::first);
        std::vector<int> r;
        for (int e = 0; e < s.slot_size(slot); ++e) {
            const expr_reads plan = reads_of(*s.slot_expr(slot, e), s.get_ndim());
            bool ok = true;
            walk(s, first_e + e, [&](const int* letters) {
                if (!ok) return;
                const int k = s.element_of(letters, static_cast<std::size_t>(s.get_ndim()));
                if (k < 0 || !reads(plan, letters, r)) {
                    ok = false;
                    return;
                }
                put(static_cast<std::size_t>(k), r);
            });
            if (!ok) return false;
        }
        return true;
    }

private:
    struct conv_reads {
        std::vector<std::vector<int>> elements;
        std::vector<int> whole;
        bool whole_made = false;
    };

    std::unordered_map<const symbol*, conv_reads> conv_;
    std::size_t left_;
};

}  // namespace

bool model::flow_reads(flow_pattern& p, std::size_t max) const {
    if (!reproducible_flows_) return false;
    pattern_maker maker(max);
    for (const symbol* s : flow_list_)
        if (s->is_conv() && !maker.add_converter(*s)) return false;

    // The rows, in the order of the state vector: the reservoirs in table order.
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(nstate_));
    std::vector<bool> written(static_cast<std::size_t>(nstate_), false);
    std::vector<int> r;
    for (const symbol* s : resv_list_) {
        const std::size_t first = static_cast<std::size_t>(first_state(*s));
        if (s->get_ndim() <= 0) {
            const enode* flow = s->slot_expr(symbol::second);
            if (!flow || !maker.reads(reads_of(*flow, 0), nullptr, r)) return false;
            rows[first] = r;
            written[first] = true;
            continue;
        }
        auto put = [&](std::size_t k, const std::vector<int>& reads) {
            merge(rows[first + k], reads);
            written[first + k] = true;
        };
        if (!maker.element_reads(*s, symbol::second, put)) return false;
    }
    // A flow that nothing writes is whatever the output vector held before.
    if (std::find(written.begin(), written.end(), false) != written.end()) return false;

    p.start.assign(1, 0);
    p.cols.clear();
    for (const std::vector<int>& row : rows) {
        p.cols.insert(p.cols.end(), row.begin(), row.end());
        p.start.push_back(static_cast<int>(p.cols.size()));
    }
    return true;
}

void model::array_layout(std::vector<std::int32_t>& key) const {
    key.assign(1, nstate_);
    for (const auto& sp : syms_) {
        const symbol& s = *sp;
        if (s.get_ndim() <= 0) continue;
        // The block past its two storage pointers, which change at every initialisation.
        const auto* words = reinterpret_cast<const std::int32_t*>(get_data() + s.get_offset() +
                                                                  offsetof(adata, bytes));
        const int count =
            (s.block_bytes() - static_cast<int>(offsetof(adata, bytes))) / sizeof(std::int32_t);
        key.insert(key.end(), words, words + count);
    }
}

}  // namespace tolvane
