/*
 * Implements the conveyor, oven and queue built-ins. Each call builds a placeholder that creates
 * an initial-value node, which builds its record in place in raw memory. For conveyors and ovens,
 * the placeholder also creates a flow node bound to that same record. Query and pop nodes work on
 * the record of the node their first argument names. Conveyor and oven state is brought up to a
 * time lazily by calc_outflow or sync. Each is guarded to run once per time, so the flow and any
 * query evaluated at the same time see one result whatever their order.
 */
#include "engine/conveyor.h"

#include <cmath>
#include <limits>
#include <new>

#include "engine/builtin.h"
#include "engine/model.h"
#include "engine/numeric.h"

namespace tolvane {

namespace {

// Views the raw record that the fpanode hands to the static functions as the record type its sinit
// built there.
template <class R>
R& rti(void* rec) {
    return *static_cast<R*>(rec);
}

// Start value of last in the records, so that the first calc_outflow or sync at any finite time
// runs.
constexpr double minus_inf = -std::numeric_limits<double>::infinity();

// References to the system symbols that the nodes read, made by the nodes themselves.
exptr time_ref() { return std::make_unique<isnode>(model::TIME); }
exptr dt_ref() { return std::make_unique<isnode>(model::DT); }

// The capacity argument, or +infinity when the call has none.
exptr capacity_arg(std::vector<exptr>& args, size_t at) {
    if (args.size() > at) return std::move(args[at]);
    return std::make_unique<cnode>(static_cast<double>(_inf()));
}

// A vector of one expression; a braced initializer list would have to copy the move-only pointer.
std::vector<exptr> one(exptr e) {
    std::vector<exptr> v;
    v.push_back(std::move(e));
    return v;
}

}  // namespace

// Conveyor

void fnode_conveyor_init::RTI::calc_outflow(double t) {
    // Runs at most once per time: the flow and the outflow and maxinflow queries call this at the
    // same t, and a second pass would reset outflow to 0 after the belt was already emptied. A NaN
    // t also returns here.
    if (!std::isgreater(t, last)) return;
    outflow = 0;
    last = t;
    // Exit times are matched to the nearest step: with dt 0.25 at t 1.0, an item due at 1.1 is
    // taken now (1.1 <= 1.125), while one due at 1.2 waits for t 1.25.
    const double by = t + dt / 2;
    while (!belt.empty() && std::islessequal(belt.top().time, by)) {
        outflow += belt.top().amount;
        belt.pop();
    }
}

fnode_conveyor_init::fnode_conveyor_init(int begin, int end, exptr capacity)
    : fpanode(begin, end, one(std::move(capacity)), 0, sizeof(RTI), PFE(&sinit), PFE(), &sfree) {
    // DT becomes the second initial argument, matching sinit's parameter order (capacity, dt).
    add_init(dt_ref());
}

void fnode_conveyor_init::sinit(void* rec, double capacity, double dt) {
    // Placement new starts the belt's lifetime in the fpanode's raw record; sfree ends it.
    RTI* r = new (rec) RTI{};
    r->dt = dt;
    // Space is kept as a per-step rate like the flows; an absent capacity leaves it infinite.
    r->room = capacity / dt;
    r->last = minus_inf;
    r->value = 0;
}

void fnode_conveyor_init::sfree(void* rec) { rti<RTI>(rec).~RTI(); }

fnode_conveyor_flow::fnode_conveyor_flow(int begin, int end, const fnode_conveyor_init& source,
                                         exptr inflow, exptr transit)
    : fpanode(begin, end, source, PFE(), PFE(&seval), nullptr) {
    // Added in the order of seval's parameters after the record: inflow, transit, then the time.
    add_eval(std::move(inflow));
    add_eval(std::move(transit));
    add_eval(time_ref());
}

void fnode_conveyor_flow::seval(void* rec, double inflow, double transit, double t) {
    auto& r = rti<fnode_conveyor_init::RTI>(rec);
    // Outflow comes first, before this step's item goes on the belt, so an item with transit 0 is
    // only taken off at the next time.
    r.calc_outflow(t);
    r.value = inflow - r.outflow;
    r.room = r.room - r.value;
    // Example: inflow 5 with transit 3 at t 0 and dt 1 pushes {3, 5}, which calc_outflow removes
    // at t 3 (3 <= 3.5), so that step's net flow is its inflow less 5.
    r.belt.push({t + transit, inflow});
}

fnode_conveyor::fnode_conveyor(int begin, std::vector<exptr> args, int end)
    : fnode_placeholder(begin, end) {
    // Capacity is the optional third argument; args must hold at least the inflow and the transit.
    auto init = std::make_unique<fnode_conveyor_init>(begin, end, capacity_arg(args, 2));
    // The flow binds to the init node object itself, which keeps its address when the pointer is
    // moved into init_ below.
    flow_ = std::make_unique<fnode_conveyor_flow>(begin, end, *init, std::move(args[0]),
                                                  std::move(args[1]));
    init_ = std::move(init);
}

fnode_conveyor::fnode_conveyor(const fnode_conveyor& o) : fnode_placeholder(o) {
    // After take_init or take_flow has moved the parts out, only the placeholder itself is copied.
    if (!o.init_ || !o.flow_) return;
    auto init =
        std::make_unique<fnode_conveyor_init>(static_cast<const fnode_conveyor_init&>(*o.init_));
    // The copied flow is rebound to the copied init node, so the copy never shares a record with
    // o.
    flow_ = std::make_unique<fnode_conveyor_flow>(static_cast<const fnode_conveyor_flow&>(*o.flow_),
                                                  *init);
    init_ = std::move(init);
}

// Oven

void fnode_oven_init::RTI::sync(double t) {
    // Same once-per-time guard as calc_outflow, since seval, outflow, maxinflow and ostate may all
    // sync at the same t.
    if (!std::isgreater(t, last)) return;
    last = t;
    switch (state) {
    case cooking:
        // A cook ends at the first sync at or past end; the whole content is then released in one
        // step.
        if (std::isgreaterequal(t, end)) {
            state = emptying;
            release = content;
        }
        return;
    case emptying:
        // Emptying lasts exactly one step; the oven then goes idle and, if inflow arrived
        // meanwhile, starts filling at once.
        state = idle;
        release = 0;
        [[fallthrough]];
    case idle:
        if (!pending) return;
        state = filling;
        pending = false;
        [[fallthrough]];
    case filling:
        // Filling stops when its time is up or the content reaches the capacity; pending makes
        // seval set the cook's end in this same step.
        if (std::isgreaterequal(t, end) || std::isgreaterequal(content, cap)) {
            state = cooking;
            pending = true;
        }
        return;
    default: return;
    }
}

fnode_oven_init::fnode_oven_init(int begin, int end, exptr capacity)
    : fpanode(begin, end, one(std::move(capacity)), 0, sizeof(RTI), PFE(&sinit), PFE(), nullptr) {
    add_init(dt_ref());
}

void fnode_oven_init::sinit(void* rec, double capacity, double dt) {
    RTI* r = new (rec) RTI{};
    r->dt = dt;
    r->content = 0;
    // Capacity is kept per step, the same measure as content, which sums net flows.
    r->cap = capacity / dt;
    r->release = 0;
    r->last = minus_inf;
    r->state = idle;
    r->pending = false;
    r->value = 0;
}

fnode_oven_flow::fnode_oven_flow(int begin, int end, const fnode_oven_init& source, exptr inflow,
                                 exptr cook, exptr fill)
    : fpanode(begin, end, source, PFE(), PFE(&seval), nullptr) {
    add_eval(std::move(inflow));
    add_eval(std::move(cook));
    add_eval(std::move(fill));
    add_eval(time_ref());
}

void fnode_oven_flow::seval(void* rec, double inflow, double cook, double fill, double t) {
    auto& r = rti<fnode_oven_init::RTI>(rec);
    r.sync(t);
    // release is non-zero only in the emptying step, so value starts as that step's outflow.
    r.value = -r.release;
    switch (r.state) {
    case fnode_oven_init::filling: r.value = r.value + inflow; break;
    case fnode_oven_init::cooking:
        // The door is shut: the inflow is refused.
        if (r.pending) {
            // Ends are set half a step early so a time that rounds just below still lands on the
            // intended step: with dt 0.5, cook 2 at t 3 gives end 4.75, reached at t 5 but not at
            // 4.5.
            r.end = t + cook - r.dt / 2;
            r.pending = false;
        }
        break;
    case fnode_oven_init::idle:
    case fnode_oven_init::emptying:
        // The first non-zero inflow while idle or emptying starts the fill clock; that inflow is
        // itself accepted.
        if (inflow != 0) {
            r.pending = true;
            r.end = t + fill - r.dt / 2;
        }
        r.value = r.value + inflow;
        break;
    default: break;
    }
    // In the emptying step release equals content, so content becomes just the inflow taken in
    // that step.
    r.content = r.content + r.value;
}

fnode_oven::fnode_oven(int begin, std::vector<exptr> args, int end)
    : fnode_placeholder(begin, end) {
    // Capacity is the optional fourth argument, after inflow, cook and fill.
    auto init = std::make_unique<fnode_oven_init>(begin, end, capacity_arg(args, 3));
    flow_ = std::make_unique<fnode_oven_flow>(begin, end, *init, std::move(args[0]),
                                              std::move(args[1]), std::move(args[2]));
    init_ = std::move(init);
}

fnode_oven::fnode_oven(const fnode_oven& o) : fnode_placeholder(o) {
    if (!o.init_ || !o.flow_) return;
    auto init = std::make_unique<fnode_oven_init>(static_cast<const fnode_oven_init&>(*o.init_));
    // As for the conveyor, the copied flow is rebound to the copied init node's record.
    flow_ = std::make_unique<fnode_oven_flow>(static_cast<const fnode_oven_flow&>(*o.flow_), *init);
    init_ = std::move(init);
}

// Queue

fnode_queue_expr::fnode_queue_expr(int begin, int end, std::vector<exptr> args)
    : fpanode(begin, end, std::move(args), -1, sizeof(RTI), PFE(&sinit), PFE(&seval), &sfree) {
    add_init(dt_ref());
}

void fnode_queue_expr::sinit(void* rec, double dt) {
    RTI* r = new (rec) RTI{};
    // Only DT is an initial argument; the items start empty.
    r->dt = dt;
    r->net = 0;
    r->value = 0;
}

void fnode_queue_expr::seval(void* rec, int n, double* v) {
    RTI& r = rti<RTI>(rec);
    // Last step's net entries times DT are added with a single rounding, so entries show in the
    // value one step after they arrive.
    r.value = std::fma(r.net, r.dt, r.value);
    r.net = 0;
    for (int i = 0; i < n; ++i) {
        // Zero arguments make no item. Example: arguments 2, 0 and 3 with dt 0.5 queue 2 and 3
        // and, if nothing is popped, add 2.5 to the value at the next step.
        if (v[i] == 0) continue;
        r.items.push_back(v[i]);
        r.net = r.net + v[i];
    }
}

// Ends the deque's lifetime begun by the placement new in sinit.
void fnode_queue_expr::sfree(void* rec) { rti<RTI>(rec).~RTI(); }

fnode_queue::fnode_queue(int begin, std::vector<exptr> args, int end)
    : fnode_placeholder(begin, end),
      expr_(std::make_unique<fnode_queue_expr>(begin, end, std::move(args))) {}

// Queries and pops

namespace {

std::vector<exptr> with_time(std::vector<exptr> args) {
    // The time becomes the last argument, so each query's step function receives it right after
    // the record.
    args.push_back(time_ref());
    return args;
}

// The query's per-step function for a conveyor or an oven source; any other source is refused.
fpbnode::PF conveyor_or_oven(const fpanode* source, const enode* first,
                             double (*conveyor)(void*, double), double (*oven)(void*, double)) {
    // pf stays default-constructed when the source is neither kind.
    fpbnode::PF pf;
    if (fnode_conveyor::is_init(source))
        pf.f1 = conveyor;
    else if (fnode_oven::is_init(source))
        pf.f1 = oven;
    else
        first->error("argument must be a conveyor or an oven");
    return pf;
}

}  // namespace

fnode_outflow::fnode_outflow(int begin, int end, std::vector<exptr> args)
    : fpbnode(begin, end, with_time(std::move(args))) {}

fpbnode::PF fnode_outflow::verify(const fpanode* source, const enode* first) const {
    return conveyor_or_oven(source, first, &seval_conveyor, &seval_oven);
}

double fnode_outflow::seval_conveyor(void* rec, double t) {
    auto& r = rti<fnode_conveyor_init::RTI>(rec);
    // Returns the same outflow the flow used at this t, since calc_outflow runs once per time.
    r.calc_outflow(t);
    return r.outflow;
}

double fnode_outflow::seval_oven(void* rec, double t) {
    auto& r = rti<fnode_oven_init::RTI>(rec);
    r.sync(t);
    // Non-zero only in the step in which the oven empties.
    return r.release;
}

fnode_maxinflow::fnode_maxinflow(int begin, int end, std::vector<exptr> args)
    : fpbnode(begin, end, with_time(std::move(args))) {}

fpbnode::PF fnode_maxinflow::verify(const fpanode* source, const enode* first) const {
    return conveyor_or_oven(source, first, &seval_conveyor, &seval_oven);
}

double fnode_maxinflow::seval_conveyor(void* rec, double t) {
    auto& r = rti<fnode_conveyor_init::RTI>(rec);
    r.calc_outflow(t);
    // Room left plus what leaves now. Example: capacity 10 with DT 1, net flows so far 7 and 2
    // leaving gives 3 + 2 = 5.
    return r.room + r.outflow;
}

double fnode_maxinflow::seval_oven(void* rec, double t) {
    auto& r = rti<fnode_oven_init::RTI>(rec);
    r.sync(t);
    // The door is shut while cooking; in the emptying step release equals content, so the whole
    // capacity is offered.
    if (r.state == fnode_oven_init::cooking) return 0;
    return r.release + (r.cap - r.content);
}

fnode_ostate::fnode_ostate(int begin, int end, std::vector<exptr> args)
    : fpbnode(begin, end, with_time(std::move(args))) {}

fpbnode::PF fnode_ostate::verify(const fpanode* source, const enode* first) const {
    if (!fnode_oven::is_init(source)) first->error("argument must be an oven");
    PF pf;
    pf.f1 = &seval;
    return pf;
}

double fnode_ostate::seval(void* rec, double t) {
    auto& r = rti<fnode_oven_init::RTI>(rec);
    r.sync(t);
    // The state as a number: 0 idle, 1 filling, 2 cooking, 3 emptying.
    return r.state;
}

fnode_qpop::fnode_qpop(int begin, int end, std::vector<exptr> args, bool pops)
    : fpbnode(begin, end, std::move(args)), pops_(pops) {}

fpbnode::PF fnode_qpop::verify(const fpanode* source, const enode* first) const {
    if (!fnode_queue::is_expr(source)) first->error("argument must be a queue");
    PF pf;
    // pops_ picks the partial variant; both take the count and the capacity after the record.
    pf.f2 = pops_ ? &seval_pops : &seval_pop;
    return pf;
}

namespace {

// Pops whole items from the front while they fit within the capacity, at most n of them; with
// partial, the item that does not fit gives up the part that fills the capacity.
double pop_items(fnode_queue_expr::RTI& r, double n, double capacity, bool partial) {
    long long k = static_cast<long long>(r.items.size());
    // n limits the count only when below the number of items; a NaN n fails isless and leaves
    // every item eligible.
    if (std::isless(n, static_cast<double>(k))) k = round_int(n);
    double total = 0;
    for (long long i = 0; i < k && !r.items.empty(); ++i) {
        const double d = r.items.front();
        // An infinite or NaN capacity never stops the loop here.
        if (std::isgreater(total + d, capacity)) {
            // Example: items 3, 4, 5 with n 5 and capacity 8. Here 3 and 4 are taken and 5 does
            // not fit, so qpop returns 7 and leaves 5. qpops also takes 1 from the 5, leaves 4 and
            // returns 8.
            if (partial) {
                const double part = capacity - total;
                r.items.front() = d - part;
                // net falls by what is taken, so the queue's value, which takes net in at the next
                // seval, falls by it too.
                r.net = r.net - part;
                total = capacity;
            }
            break;
        }
        r.items.pop_front();
        r.net = r.net - d;
        total = total + d;
    }
    return total;
}

}  // namespace

double fnode_qpop::seval_pop(void* rec, double n, double capacity) {
    return pop_items(rti<fnode_queue_expr::RTI>(rec), n, capacity, false);
}

double fnode_qpop::seval_pops(void* rec, double n, double capacity) {
    return pop_items(rti<fnode_queue_expr::RTI>(rec), n, capacity, true);
}

// Descriptors

exptr builtin_conveyor::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_conveyor>(start, std::move(args), end);
}

exptr builtin_oven::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_oven>(start, std::move(args), end);
}

exptr builtin_queue::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_queue>(start, std::move(args), end);
}

exptr builtin_qpop::new_fnode(std::vector<exptr> args, int start, int end) const {
    // The descriptor's pops_ decides whether the node acts as qpop or qpops.
    return std::make_unique<fnode_qpop>(start, end, std::move(args), pops_);
}

exptr builtin_maxinflow::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_maxinflow>(start, end, std::move(args));
}

exptr builtin_outflow::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_outflow>(start, end, std::move(args));
}

exptr builtin_ostate::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_ostate>(start, end, std::move(args));
}

}  // namespace tolvane
