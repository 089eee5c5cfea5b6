/*
 * Builds a model from equation text and gives each symbol its storage. The constructor seeds the
 * system symbols, parses each equation and files it: model::file handles METHOD, RENAME and primed
 * names, and symbol::add_equation checks that the equation's kind fits those already filed before
 * add_expr puts its expression in a slot. After parsing, the symbols are linked, each gets its
 * byte offset in the data area, and the reservoir, difference and stateful-flow lists are
 * collected. Then come the root finders, generated code and the zero-filled data area, in that
 * order, because allocate_data evaluates parameters into blocks at their offsets. An array's
 * element storage is laid out separately: prepare_array evaluates the index bounds, then aalloc
 * turns them into counts, strides, per-equation offsets and pointer steps.
 */
#include "engine/model.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <istream>
#include <new>

#include "engine/builtin.h"
#include "engine/gen/codefrag.h"
#include "engine/modelrun.h"
#include "engine/numeric.h"
#include "engine/rootfind.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

// Deep-copies the index bound trees. This is needed wherever a second equation must keep the same
// left-hand side, because add_expr moves the dims out of the equation it files. A null hi, meaning
// a single index, stays null.
std::vector<equation::Dim> clone_dims(const std::vector<equation::Dim>& dims) {
    std::vector<equation::Dim> out;
    out.reserve(dims.size());
    for (const equation::Dim& d : dims) {
        equation::Dim c;
        if (d.lo) c.lo = d.lo->clone();
        if (d.hi) c.hi = d.hi->clone();
        out.push_back(std::move(c));
    }
    return out;
}

bool primed(const std::string& name) { return !name.empty() && name.back() == '\''; }

const char* stock_name(fnode_placeholder::kind_t k) {
    switch (k) {
    case fnode_placeholder::conveyor: return "conveyor";
    case fnode_placeholder::oven: return "oven";
    default: return "queue";
    }
}

// An error over a node's text (a plain xerr when the node has none), without the name prefix
// that a reference's own errors carry.
[[noreturn]] void error_over(const enode* e, const char* text) {
    // A node whose begin() is negative has no place in the text, so the error cannot point into
    // it.
    if (!e || e->begin() < 0) throw xerr(text);
    throw xerr_parse(text, e->begin(), e->length());
}

}  // namespace

// A placeholder only reaches linking when it was not the whole right-hand side of a regular
// equation, because add_equation takes apart every one that is.
void fnode_placeholder::ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) {
    error("builtin cannot be used in this context");
}

// symbol

long long symbol::max_elements = 4294967295LL / 16;

symbol::symbol(model& m, std::string name, int pos, int len)
    : m_(&m), name_(std::move(name)), pos_(pos), len_(len) {}

symbol::~symbol() = default;

void symbol::add_limit(equation& e) {
    // The caller passes only limit_lo or limit_hi, so any other type counts as the upper limit. A
    // later limit replaces the earlier one.
    if (e.type == equation::limit_lo)
        lower_ = std::move(e.expr);
    else
        upper_ = std::move(e.expr);
}

void symbol::add_equation(equation& e) {
    const equation::var& v = e.variable;
    if (e.type == equation::limit_lo || e.type == equation::limit_hi) {
        add_limit(e);
        return;
    }
    if (e.type == equation::display) {
        flags_ |= f_display;
        return;
    }

    // A symbol whose first expression is a stock part was filed from a CONVEYOR, OVEN or QUEUE. No
    // further equation of a kind may join it; LIMIT and DISPLAY have already returned above.
    if (auto* part = dynamic_cast<const stock_part*>(get_expr()))
        throw var_error(v, std::string("is already defined as ") +
                               (part->stock_kind() == fnode_placeholder::oven ? "an " : "a ") +
                               stock_name(part->stock_kind()));

    if (e.type == equation::regular) {
        if (auto* ph = dynamic_cast<fnode_placeholder*>(e.expr.get())) {
            fnode_placeholder::kind_t k = ph->kind();
            // Any flag set by an earlier equation of the symbol, display included, refuses the
            // stock.
            if (flags_)
                throw var_error(v, std::string("cannot be redefined as ") +
                                       (k == fnode_placeholder::oven ? "an " : "a ") +
                                       stock_name(k));
            if (k == fnode_placeholder::queue) {
                // A queue's expression simply becomes the regular equation, so the symbol counts
                // as a converter.
                exptr q = ph->take_init();
                e.expr = std::move(q);
                flags_ |= f_conv;
                add_expr(e, first);
                return;
            }
            // A conveyor or oven splits in two: its initial part becomes an INIT equation with the
            // same name and cloned indices, and its flow part replaces e as a FLOW equation in the
            // second slot. Each of the two then owns its dims.
            equation init;
            init.type = equation::init;
            init.variable.name = v.name;
            init.variable.pos = v.pos;
            init.variable.len = v.len;
            init.variable.dims = clone_dims(v.dims);
            init.expr = ph->take_init();
            exptr flow = ph->take_flow();
            e.type = equation::flow;
            e.expr = std::move(flow);
            flags_ |= f_init | f_resv;
            add_expr(init, first);
            add_expr(e, second);
            return;
        }
    }

    // sets is the kind's own flag and joins lists the kinds it may share a symbol with. For
    // example, INIT x followed by FLOW x gives kinds f_init, which lies within f_resv | f_init, so
    // it is accepted. A regular x followed by FLOW x gives f_conv outside that mask, so it throws
    // "is already defined as a converter". A second equation of the same kind passes the test: a
    // scalar's expression is replaced, while an array gains another equation.
    int sets = 0, joins = 0;
    slot_t slot = first;
    switch (e.type) {
    case equation::regular: sets = f_conv; break;
    case equation::init: sets = f_init, joins = f_resv | f_diff; break;
    case equation::flow: sets = f_resv, joins = f_init, slot = second; break;
    case equation::next: sets = f_diff, joins = f_init, slot = second; break;
    case equation::guess: sets = f_guess, joins = f_rooti | f_roots; break;
    case equation::rooti: sets = f_rooti, joins = f_guess, slot = second; break;
    case equation::roots: sets = f_roots, joins = f_guess, slot = second; break;
    default: throw xerr("internal error in add_equation");
    }
    // f_display and f_udt are outside f_kinds, so they never block a kind.
    int kinds = flags_ & f_kinds;
    if (kinds & ~(sets | joins)) {
        // This default covers a symbol holding only f_init, which belongs to both reservoirs and
        // difference equations. A regular equation after an INIT therefore reads "is already
        // defined as a reservoir or difference equation".
        const char* what = " reservoir or difference equation";
        if (kinds & f_conv)
            what = " converter";
        else if (kinds & f_resv)
            what = " reservoir";
        else if (kinds & f_diff)
            what = " difference equation";
        else if (kinds & f_guess)
            what = " root finder";
        else if (kinds & f_rooti)
            what = "n initial root finder";
        else if (kinds & f_roots)
            what = " step root finder";
        throw var_error(v, std::string("is already defined as a") + what);
    }
    flags_ |= sets;
    add_expr(e, slot);
}

void symbol::add_expr(equation& e, slot_t slot) {
    const equation::var& v = e.variable;
    int nd = static_cast<int>(v.dims.size());
    // ndim_ is -1 until the first equation, which fixes the dimension count. Only that first
    // equation is checked against the limit of three; every later one must match the count
    // exactly.
    if (ndim_ < 0) {
        if (nd > 3) throw var_error(v, "cannot have more than three dimensions");
        ndim_ = nd;
    } else if (nd != ndim_) {
        throw var_error(v, "is already defined as a " +
                               (ndim_ == 0 ? std::string("scalar")
                                           : std::to_string(ndim_) + "-dimensional array"));
    }
    if (ndim_ > 0) {
        vec_eqn q;
        q.expr = std::move(e.expr);
        q.dims = std::move(e.variable.dims);
        vslot_[slot].push_back(std::move(q));
    } else {
        // A scalar slot is made once and holds a single expression, so a later equation of the
        // same slot replaces it.
        if (!sslot_[slot]) sslot_[slot] = std::make_unique<fpexpr>();
        sslot_[slot]->expr = std::move(e.expr);
    }
}

enode* symbol::get_expr() const { return slot_expr(first, 0); }

enode* symbol::slot_expr(slot_t slot, int e) const {
    // For an array, e selects an equation and an index past the end gives null; a scalar ignores
    // e.
    if (ndim_ > 0) {
        const std::vector<vec_eqn>& v = vslot_[slot];
        return static_cast<size_t>(e) < v.size() ? v[static_cast<size_t>(e)].expr.get() : nullptr;
    }
    return sslot_[slot] ? sslot_[slot]->expr.get() : nullptr;
}

int symbol::slot_size(slot_t slot) const {
    if (ndim_ > 0) return static_cast<int>(vslot_[slot].size());
    return sslot_[slot] ? 1 : 0;
}

int symbol::get_nel(int k) const {
    if (k < 0 || k >= ndim_) throw xerr("invalid dimension");
    return get_adim(k)->count;
}

int symbol::get_idx(int k) const {
    if (k < 0 || k >= ndim_) throw xerr("invalid dimension");
    return get_adim(k)->lowest;
}

adeqn* symbol::get_adeqn(int e) const {
    return reinterpret_cast<adeqn*>(m_->get_data() + offset_ + data_layout::adeqn_at(ndim_, e));
}

aedim* symbol::get_aedim(int e, int k) const {
    return reinterpret_cast<aedim*>(m_->get_data() + offset_ + data_layout::aedim_at(ndim_, e, k));
}

int symbol::block_bytes() const {
    if (ndim_ <= 0) return data_layout::scalar_bytes;
    // The equations are numbered through the first slot and then the second. Second-slot equations
    // count only for reservoirs and difference equations, so ROOTI and ROOTS equations get no
    // aedim records; prepare_array and aalloc number them the same way.
    int neq = slot_size(first) + ((flags_ & (f_resv | f_diff)) ? slot_size(second) : 0);
    return data_layout::array_bytes(ndim_, neq);
}

double* symbol::param() const {
    if (!is_parameter()) throw xerr("symbol is not a parameter");
    return &get_sdata()->param;
}

int symbol::calc_index(const std::vector<exptr>& indices) const {
    // Every index is evaluated, in order, before any is checked, so that evaluation has the same
    // effects whichever index is out of range.
    int idx[3] = {0, 0, 0};
    size_t n = indices.size();
    for (size_t d = 0; d < n; ++d) {
        // Indices beyond the third are still evaluated but not kept. element_of then returns -1,
        // because n differs from ndim_.
        int i = round_int(indices[d]->eval());
        if (d < 3) idx[d] = i;
    }
    return element_of(idx, n);
}

int symbol::element_of(const int* idx, size_t n) const {
    // Scalars, and any wrong index count, give -1.
    if (ndim_ <= 0 || n != static_cast<size_t>(ndim_)) return -1;
    long long k = 0;
    for (int d = 0; d < ndim_; ++d) {
        const adim* a = get_adim(d);
        // The offset in the dimension, unsigned so that an index below the lowest is out too.
        unsigned off = static_cast<unsigned>(idx[d]) - static_cast<unsigned>(a->lowest);
        if (off >= static_cast<unsigned>(a->count)) return -1;
        k = k * a->count + off;
    }
    return static_cast<int>(k);
}

// Records the bounds for every equation that aalloc lays out. A single index gets hi = lo and dir
// 0. A range gets dir 1 for now, and aalloc turns it into +1 or -1.
void symbol::prepare_array() {
    rdata* rd = m_->get_rdata();
    int e = 0;
    for (int s = 0; s < 2; ++s) {
        if (s == second && !(flags_ & (f_resv | f_diff))) break;
        for (const vec_eqn& q : vslot_[s]) {
            for (int k = 0; k < ndim_; ++k) {
                aedim* d = get_aedim(e, k);
                const equation::Dim& dim = q.dims[static_cast<size_t>(k)];
                d->lo = round_int(dim.lo->eval());
                if (dim.hi) {
                    d->hi = round_int(dim.hi->eval());
                    d->dir = 1;
                } else {
                    d->hi = d->lo;
                    d->dir = 0;
                }
                d->step = 0;
            }
            ++e;
        }
    }
    // Resets the run data's counter before the storage is laid out anew.
    rd->counter = 0;
    aalloc();
}

void symbol::aalloc() {
    const int neq = slot_size(first) + ((flags_ & (f_resv | f_diff)) ? slot_size(second) : 0);
    adata* a = get_adata();
    long long stride[3] = {1, 1, 1};
    long long elements = 1;
    std::uint32_t base = 0;
    // The dimensions are walked last to first, so the last dimension gets stride 1 and each
    // earlier one the product of the counts after it.
    for (int k = ndim_ - 1; k >= 0; --k) {
        long long lowest = LLONG_MAX, highest = LLONG_MIN;
        for (int e = 0; e < neq; ++e) {
            aedim* d = get_aedim(e, k);
            // lo and hi are read before hi is moved past the end, so the extent uses the inclusive
            // bounds. For example, equations x[1..3] and x[5] give lowest 1, highest 5 and count
            // 5.
            long long lo = d->lo, hi = d->hi;
            if (d->dir != 0) {
                // A range written high to low, such as 3..1, gets dir -1 and a stored hi of 0.
                d->dir = hi < lo ? -1 : 1;
                // The end moves one past the range; kept in 32 bits with wrap-around.
                d->hi = static_cast<std::int32_t>(static_cast<std::uint32_t>(d->hi) +
                                                  static_cast<std::uint32_t>(d->dir));
            }
            lowest = std::min({lowest, lo, hi});
            highest = std::max({highest, lo, hi});
        }
        long long count = highest - lowest + 1;
        // This tests elements * count against the limit by division, so the product itself cannot
        // overflow.
        if (count > max_elements / elements) throw xerr("too many array elements");
        stride[k] = elements;
        adim* dm = get_adim(k);
        dm->count = static_cast<std::int32_t>(count);
        dm->lowest = static_cast<std::int32_t>(lowest);
        // base ends up as minus the sum of stride times lowest, modulo 2^32, so that base plus the
        // sum of stride times index is the zero-based element. In one dimension with lowest 1,
        // base is 0xFFFFFFFF, and index 1 gives element 0.
        base -= static_cast<std::uint32_t>(stride[k]) * static_cast<std::uint32_t>(lowest);
        elements *= count;
    }
    for (int e = 0; e < neq; ++e) {
        // For each equation this finds the byte offset of its first element, its element count,
        // and each range's pointer step. The step subtracts how far the inner ranges have already
        // moved the pointer. With counts {2, 3} and x[1..2, 1..3] at lowest 1, with ranges of
        // length 2 and 3: the inner step is 8 and its travel is 24; the outer own is 24, so its
        // step is 0, because the inner loop already left the pointer one row on.
        long long offset = 0, covers = 1, inner_travel = 0;
        for (int k = ndim_ - 1; k >= 0; --k) {
            aedim* d = get_aedim(e, k);
            offset += stride[k] * (static_cast<long long>(d->lo) - get_adim(k)->lowest);
            if (d->dir == 0) continue;
            const long long n = data_layout::range_length(*d);
            covers *= n;
            long long own = d->dir * stride[k] * 8;
            d->step = static_cast<std::int32_t>(own - inner_travel);
            inner_travel = n * own;
        }
        adeqn* q = get_adeqn(e);
        // Offsets and steps are in bytes, 8 per double.
        q->offset = static_cast<std::int32_t>(offset * 8);
        q->count = static_cast<std::int32_t>(covers);
    }
    // The old pointers are cleared and the old storage released before allocating. If the
    // allocation throws, the block then shows empty storage rather than pointers into freed
    // memory.
    a->values = a->trial = nullptr;
    a->bytes = 0;
    storage_.reset();
    try {
        // Holds 2 * elements zero-filled doubles: the values first, then the trial values at
        // +elements.
        storage_.reset(new double[static_cast<size_t>(2 * elements)]());
    } catch (const std::bad_alloc& x) {
        throw xerr(x.what());
    }
    a->values = storage_.get();
    a->trial = storage_.get() + elements;
    a->bytes = static_cast<std::int32_t>(elements * 8);
    a->base = static_cast<std::int32_t>(base);
}

// model

namespace {
// This counter is atomic so that models built on different threads still get distinct serials. The
// pre-increment in the constructor means the first model gets 1.
std::atomic<std::uint32_t> last_serial{0};
}  // namespace

model::model(std::istream& text, ModelClient& client, const tokenizer::locale* loc)
    : client_(client), serial_(++last_serial) {
    // The system symbols are added in the enum's order so their indices equal STARTTIME through
    // TIME. DT is added without an equation, because apply_dt_rules gives it one after parsing if
    // none was written.
    add_syscons("STARTTIME", 0);
    add_syscons("STOPTIME", 10);
    isym(add_symbol("DT", 0, 0)).flags_ = symbol::f_display;
    add_syscons("DTMIN", 1e-6);
    add_syscons("DTMAX", 1);
    add_syscons("DTOUT", 0);
    add_syscons("TOLERANCE", 0.01);
    add_syscons("ROOTTOL", 0.001);
    symbol& t = isym(add_symbol("TIME", 0, 0));
    t.ndim_ = 0;
    // TIME is a reservoir with INIT STARTTIME and FLOW 1, so the integration itself advances it.
    t.flags_ = symbol::f_resv | symbol::f_init | symbol::f_display;
    t.sslot_[symbol::first] = std::make_unique<symbol::fpexpr>();
    t.sslot_[symbol::first]->expr = std::make_unique<isnode>(STARTTIME);
    t.sslot_[symbol::second] = std::make_unique<symbol::fpexpr>();
    t.sslot_[symbol::second]->expr = std::make_unique<cnode>(1.0);

    tokenizer tok(text, 0, loc);
    parser p(tok);
    bool any_display = false;
    // Equations are parsed and filed until the end of the text. any_display records whether any
    // DISPLAY equation appeared; if none did, every symbol is displayed below.
    while (tok[0].kind != token::eof) {
        equation e;
        p.parse_eqn(e);
        file(e, any_display);
    }
    apply_dt_rules();

    std::vector<symbol*> flowrefs;
    // Offsets follow table order and are given after each symbol is linked, and the running total
    // is bounded by INT_MAX / 2.
    long long offset = data_layout::first_block;
    for (int i = 0; i < nsym(); ++i) {
        symbol& s = isym(i);
        link_init(s, nullptr);
        if (s.is_resv()) {
            for (int e = 0; e < s.slot_size(symbol::second); ++e)
                s.slot_expr(symbol::second, e)->slink(flowrefs);
        }
        if (!any_display) s.flags_ |= symbol::f_display;
        s.offset_ = static_cast<int>(offset);
        offset += s.block_bytes();
        if (offset > INT_MAX / 2) throw xerr("model too large");
    }
    data_bytes_ = static_cast<int>(offset);
    // The symbols the flows reference were collected by slink above; only now are they placed in
    // the flow list.
    for (symbol* s : flowrefs) link_flow(*s);
    // A scalar reservoir's state offset is known in advance only while no array reservoir comes
    // before it, because an array's size is fixed only at initialisation. TIME, as the first
    // reservoir, gets offset 0.
    bool fixed = true;  // no array reservoir so far
    for (int i = 0; i < nsym(); ++i) {
        symbol& s = isym(i);
        if (s.is_resv()) {
            if (s.ndim_ <= 0 && fixed)
                s.fixed_stoff_ = 8 * static_cast<int>(resv_list_.size());
            else
                fixed = false;
            resv_list_.push_back(&s);
        }
        // System symbols join the reservoir list but never the difference or stateful-flow lists.
        if (i < nsys) continue;
        if (s.is_diff()) diff_list_.push_back(&s);
        if (!(s.is_resv() || s.is_diff())) continue;
        bool nodes = false;
        if (s.ndim_ > 0) {
            for (const symbol::vec_eqn& q : s.vslot_[symbol::second])
                if (!q.stateful.empty()) nodes = true;
        } else if (s.sslot_[symbol::second]) {
            nodes = !s.sslot_[symbol::second]->stateful.empty();
        }
        if (nodes) flow_nodes_list_.push_back(&s);
    }
    for (auto& sp : syms_) {
        const symbol& s = *sp;
        for (int slot = symbol::first; slot <= symbol::second; ++slot) {
            for (const symbol::vec_eqn& q : s.vslot_[slot])
                if (!q.stateful.empty()) stateful_ = true;
            if (s.sslot_[slot] && !s.sslot_[slot]->stateful.empty()) stateful_ = true;
        }
    }

    reproducible_flows_ = find_reproducible_flows();
    check_system_parameters();
    make_root_finders();
    // Without generated code the entry points run the interpreter whatever the fast flag says.
    if (get_codegen()) generate_code();
    // The data area is allocated last, after code generation, so that every block offset and
    // data_bytes_ are final.
    allocate_data();
}

model::~model() { delete kept_store_.load(); }

int model::find(const std::string& name) const { return names_.find(name); }

int model::add_symbol(const equation::var& v) {
    // Refused names are those bftable finds as built-in functions.
    if (bftable().find(v.name))
        throw var_error(v, "is a built-in function, so it cannot be used as a symbol name");
    return add_symbol(v.name, v.pos, v.len);
}

int model::add_symbol(const std::string& name, int pos, int len) {
    // An existing name returns its index. A symbol made without a place (len 0), such as a system
    // symbol, takes the first place written for it.
    const int i = names_.find(name);
    if (i >= 0) {
        symbol& s = *syms_[static_cast<size_t>(i)];
        if (s.len_ == 0) s.set_place(pos, len);
        return i;
    }
    syms_.push_back(std::make_unique<symbol>(*this, name, pos, len));
    return names_.insert(nsym() - 1);
}

void model::add_syscons(const char* name, double value) {
    symbol& s = isym(add_symbol(name, 0, 0));
    s.ndim_ = 0;
    s.flags_ = symbol::f_conv | symbol::f_display;
    s.sslot_[symbol::first] = std::make_unique<symbol::fpexpr>();
    s.sslot_[symbol::first]->expr = std::make_unique<cnode>(value);
}

void model::clear_results() {
    for (auto& s : syms_) s->clear_result();
}

// Files one parsed equation by the language's rules.
void model::file(equation& e, bool& any_display) {
    const equation::var& v = e.variable;
    switch (e.type) {
    // The name is looked up in the integration method list; a later METHOD replaces an earlier
    // one.
    case equation::method: {
        int i = iml.find(v.name);
        if (i < 0) throw var_error(v, "is not a valid integration method name");
        imethod_ = i;
        return;
    }
    case equation::rename: {
        int i = find(v.name);
        // Only system symbols (indices below nsys) may be renamed. The old name leaves the name
        // table before the new one goes in at the same index.
        if (i < 0 || i >= nsys)
            throw var_error(v,
                            "cannot be renamed; only built-in symbols such as TIME and DT can be "
                            "renamed");
        const auto* to = dynamic_cast<const inode*>(e.expr.get());
        if (!to) throw xerr("internal error in add_equation");
        const std::string& name = to->getname();
        if (bftable().find(name))
            throw xerr_parse("Built-in function names cannot be used as symbol names", to->begin(),
                             to->length());
        if (find(name) >= 0) throw xerr_parse("Name already used", to->begin(), to->length());
        names_.erase(isym(i).name_);
        isym(i).name_ = name;
        if (names_.insert(i) != i) throw xerr("Internal error renaming symbol");
        return;
    }
    default: break;
    }

    // A primed name is allowed only in regular and INIT equations, and only a regular one gives
    // rise to the derivative equations.
    if (e.type != equation::regular && e.type != equation::init && primed(v.name))
        throw var_error(v,
                        "is not a valid definition: prime notation can only be used in regular "
                        "equations");
    int i = add_symbol(v);
    // System symbols cannot take LIMIT equations.
    if ((e.type == equation::limit_lo || e.type == equation::limit_hi) && i < nsys)
        throw var_error(v, "cannot appear in a limit equation");
    if (i == TIME && e.type != equation::display) throw var_error(v, "cannot be redefined");
    if (e.type == equation::display) any_display = true;

    bool prime = e.type == equation::regular && primed(v.name);
    // The primed variable is copied before add_equation moves its dims away.
    equation::var copy;
    if (prime) {
        copy.name = v.name;
        copy.pos = v.pos;
        copy.len = v.len;
        copy.dims = clone_dims(v.dims);
    }
    isym(i).add_equation(e);
    if (prime) {
        equation f;
        f.variable = std::move(copy);
        file_prime(f);
    }
}

// Files the derivative equations of a primed name: x'' = e gives FLOW x' = x'' and FLOW x = x'.
// f.variable is the primed variable with its indices.
void model::file_prime(equation& f) {
    // Example x'' = e: the first pass files FLOW x' = x'' and the second FLOW x = x'. The loop
    // stops at x, which is not primed. For an array x'[1..3], the reference is x'[index(0)].
    while (primed(f.variable.name)) {
        equation::var& v = f.variable;
        std::string name = v.name;
        exptr ref;
        if (v.dims.empty()) {
            ref = std::make_unique<isnode>(name);
        } else {
            // A ranged index refers to the loop index of its own dimension position, a single
            // index to the index written.
            std::vector<exptr> idx;
            for (size_t d = 0; d < v.dims.size(); ++d) {
                if (v.dims[d].hi)
                    idx.push_back(std::make_unique<fnode_index>(static_cast<int>(d)));
                else
                    idx.push_back(v.dims[d].lo->clone());
            }
            ref = std::make_unique<ixnode>(name, std::move(idx));
        }
        v.name.pop_back();
        // The length drops by one for the removed quote, never below 0.
        v.len = v.len > 0 ? v.len - 1 : 0;
        f.type = equation::flow;
        f.expr = std::move(ref);
        equation::var next;
        next.name = v.name;
        next.pos = v.pos;
        next.len = v.len;
        // The next round's variable is cloned before add_equation moves v.dims out of f.
        next.dims = clone_dims(v.dims);
        int i = add_symbol(v);
        if (i == TIME) throw var_error(v, "cannot be redefined");
        isym(i).add_equation(f);
        f.variable = std::move(next);
    }
}

void model::apply_dt_rules() {
    symbol& dt = isym(DT);
    // DT may be a converter, an INIT with NEXT, or a GUESS, but not a reservoir or root finder.
    if (dt.flags_ & (symbol::f_resv | symbol::f_rooti | symbol::f_roots))
        throw xerr_parse("DT cannot be defined as a reservoir or root finder", dt.pos_, dt.len_);
    if (dt.ndim_ > 0)
        throw xerr_parse("System parameter must be defined with a constant expression", dt.pos_,
                         dt.len_);
    // A NEXT DT must be a conditional, whose two branches give the next DT and the retry DT, and
    // it marks the model as having a custom DT.
    if (dt.is_diff()) {
        enode* next = dt.slot_expr(symbol::second);
        if (!next->getcond())
            error_over(next,
                       "Custom DT expression must be in the form: NEXT DT = IF <ok> THEN <next_dt> "
                       "ELSE <retry_dt>");
        dt.flags_ |= symbol::f_udt;
        udt_ = true;
    } else if (!(dt.flags_ & (symbol::f_conv | symbol::f_init | symbol::f_guess))) {
        dt.ndim_ = 0;
        dt.flags_ |= symbol::f_conv;
        dt.sslot_[symbol::first] = std::make_unique<symbol::fpexpr>();
        dt.sslot_[symbol::first]->expr = std::make_unique<cnode>(0.02);
    }
}

void model::check_system_parameters() {
    // Every system symbol before TIME must be a parameter or the custom DT. The error points at
    // its expression when it has one, else at its name.
    for (int i = 0; i < TIME; ++i) {
        const symbol& s = isym(i);
        if (s.is_parameter() || s.is_udt()) continue;
        const enode* e = s.get_expr();
        if (e) error_over(e, "System parameter must be defined with a constant expression");
        throw xerr_parse("System parameter must be defined with a constant expression", s.pos_,
                         s.len_);
    }
}

void model::make_root_finders() {
    for (auto& s : syms_) {
        // One root finder is made per root symbol with no group_; each counts in nroot_.
        if (s->is_root() && !s->group_) {
            s->rf_ = std::make_unique<RootFinder>(*s);
            ++nroot_;
        }
    }
}

void model::allocate_data() {
    // The data area is rounded up to whole 8-byte words and zeroed. Each parameter's value is then
    // evaluated into its block, which needs the offsets given above.
    data_.reset(new std::uint64_t[static_cast<size_t>(data_bytes_ + 7) / 8]());
    for (auto& s : syms_) {
        if (s->is_parameter()) s->get_sdata()->param = s->get_expr()->eval();
    }
}

}  // namespace tolvane
