/*
 * Builds the process-wide table of functions a model may call by name, and the expression nodes of
 * their calls. The table constructor registers each language built-in as a descriptor, and
 * bfunc_add appends plug-in functions after checking their records. add keeps the entries sorted
 * by name, so find can binary-search them. A call's node comes from its descriptor's new_fnode.
 * Plug-in calls, including the array built-ins, link and evaluate their arguments so that the
 * function gets a value per plain argument and a pointer and element count per array argument.
 */
#include "engine/builtin.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/cstring.h"
#include "engine/fnode_math.h"
#include "engine/mathx.h"
#include "engine/model.h"
#include "engine/numeric.h"

namespace tolvane {

namespace {

// The C library's functions, each behind a plain function whose address the table can keep. The
// library flavour computes erf, erfc and the inverse hyperbolic functions itself (engine/mathx.h).
#if TOLVANE_KALVEX
double f_erf(double x) { return mathx::erf(x); }
double f_erfc(double x) { return mathx::erfc(x); }
double f_asinh(double x) { return mathx::asinh(x); }
double f_acosh(double x) { return mathx::acosh(x); }
double f_atanh(double x) { return mathx::atanh(x); }
#else
double f_erf(double x) { return std::erf(x); }
double f_erfc(double x) { return std::erfc(x); }
double f_asinh(double x) { return std::asinh(x); }
double f_acosh(double x) { return std::acosh(x); }
double f_atanh(double x) { return std::atanh(x); }
#endif
double f_gammaln(double x) { return gammln(x); }
double f_asin(double x) { return std::asin(x); }
double f_acos(double x) { return std::acos(x); }
double f_sinh(double x) { return std::sinh(x); }
double f_cosh(double x) { return std::cosh(x); }
double f_tanh(double x) { return std::tanh(x); }
double f_fabs(double x) { return std::fabs(x); }
double f_atan(double x) { return std::atan(x); }
double f_cos(double x) { return std::cos(x); }
double f_exp(double x) { return std::exp(x); }
double f_floor(double x) { return std::floor(x); }
double f_log10(double x) { return std::log10(x); }
double f_log(double x) { return std::log(x); }
double f_round(double x) { return std::round(x); }
double f_sin(double x) { return std::sin(x); }
double f_sqrt(double x) { return std::sqrt(x); }
double f_tan(double x) { return std::tan(x); }

// The ordering both add and find use, so the binary search in find matches the order add keeps.
bool name_less(const builtin* a, const builtin* b) {
    return cstring::cmp(a->get_name(), b->get_name()) < 0;
}

}  // namespace

// The table

BFTable::BFTable() {
    struct one {
        const char* name;
        double (*fn)(double);
    };
    // One-argument functions whose call node just calls the stored pointer.
    static const one plain[] = {
        {"erf", f_erf},       {"erfc", f_erfc},     {"gammaln", f_gammaln}, {"arcsin", f_asin},
        {"arccos", f_acos},   {"sinh", f_sinh},     {"cosh", f_cosh},       {"tanh", f_tanh},
        {"arcsinh", f_asinh}, {"arccosh", f_acosh}, {"arctanh", f_atanh},
    };
    for (const one& o : plain) add(new builtin_1arg(o.name, o.fn));

    struct inl {
        const char* name;
        double (*fn)(double);
        inline_op op;
    };
    // These also carry the inline_op that generated code computes in place of the call, while the
    // pointer serves the interpreter.
    static const inl inlined[] = {
        {"abs", f_fabs, inline_op::abs},    {"arctan", f_atan, inline_op::atan},
        {"cos", f_cos, inline_op::cos},     {"exp", f_exp, inline_op::exp},
        {"int", f_floor, inline_op::floor}, {"log10", f_log10, inline_op::log10},
        {"logn", f_log, inline_op::logn},   {"round", f_round, inline_op::round},
        {"sin", f_sin, inline_op::sin},     {"sqrt", f_sqrt, inline_op::sqrt},
        {"tan", f_tan, inline_op::tan},
    };
    for (const inl& o : inlined) add(new builtin_inline1(o.name, o.fn, o.op));

    // Registered as plug-ins with mask 1, so the single argument must be a whole array and reaches
    // the function as data and count.
    add(new builtin_plugin("arraysum", 1, arraysum, 1));
    add(new builtin_plugin("arraymean", 1, arraymean, 1));
    add(new builtin_plugin("arraystddev", 1, arraystddev, 1));
    // A maximum of -1 lifts the upper limit, so min, max, sum and mean take one argument or more.
    add(new builtin_min("min", 1, -1));
    add(new builtin_max("max", 1, -1));
    add(new builtin_sum("sum", 1, -1));
    add(new builtin_mean("mean", 1, -1));
    add(new builtin_init("init", 1, 1));
    add(new builtin_random("random", 2, 3));
    add(new builtin_normal("normal", 2, 3));
    add(new builtin_binomial("binomial", 2, 3));
    add(new builtin_poisson("poisson", 1, 2));
    add(new builtin_delay("delay", 2, 3));
    add(new builtin_mod("mod", 2, 2));
    add(new builtin_netflow("netflow", 1, 1));
    add(new builtin_pi("pi", 0, 0));
    add(new builtin_pulse("pulse", 3, 3));
    add(new builtin_squarepulse("squarepulse", 2, 2));
    add(new builtin_step("step", 2, 2));
    add(new builtin_switch("switch", 2, 2));
    add(new builtin_stepsize("stepsize", 0, 0));
    add(new builtin_conveyor("conveyor", 2, 3));
    add(new builtin_oven("oven", 3, 4));
    add(new builtin_queue("queue", 1, -1));
    // One class serves both names, told apart by the pops flag; the argument count of 3 comes from
    // the builtin_qpop constructor.
    add(new builtin_qpop("qpop", false));
    add(new builtin_qpop("qpops", true));
    add(new builtin_maxinflow("maxinflow", 1, 1));
    add(new builtin_outflow("outflow", 1, 1));
    add(new builtin_ostate("ostate", 1, 1));
}

BFTable::~BFTable() {
    // The table owns every descriptor, including those added by plug-ins, and deletes them only
    // when the process-wide table is destroyed.
    for (const builtin* b : entries_) delete b;
}

void BFTable::add(const builtin* b) {
    // After every entry that is not greater, so an earlier entry of the same name stays first.
    auto at = std::upper_bound(entries_.begin(), entries_.end(), b, name_less);
    // Insertion keeps the vector sorted, which costs a shift per entry but leaves find with
    // nothing to do but read.
    entries_.insert(at, b);
}

const builtin* BFTable::find(std::string_view name) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const builtin* b, std::string_view key) {
                                   return cstring::cmp(b->get_name(), key) < 0;
                               });
    if (at != entries_.end() && cstring::equal((*at)->get_name(), name)) return *at;
    return nullptr;
}

BFTable& bftable() {
    // A function-local static, so it is built on the first call, and C++ makes that first
    // construction happen once even when several threads call at once.
    static BFTable table;
    return table;
}

int bfunc_add(const PLUGIN_FUNC* list, int count) {
    int added = 0;
    for (int i = 0; i < count; ++i) {
        const PLUGIN_FUNC& r = list[i];
        // The record is skipped rather than failing the whole list, so the count returned can be
        // less than count.
        if (!r.name || !r.fn || r.nargs < 0) continue;
        // Bits for arguments the function does not take (every bit when it takes none).
        uint32_t taken = r.nargs >= 32 ? ~0u : ((1u << r.nargs) - 1u);
        // For nargs 2, taken is 0b11, so a mask of 0b100 names a third argument that does not
        // exist and the record is refused. For nargs 0, taken is 0 and any mask bit refuses it.
        if (r.array_mask & ~taken) continue;
        bftable().add(new builtin_plugin(r.name, r.nargs, r.fn, r.array_mask));
        ++added;
    }
    return added;
}

// Descriptors whose nodes are built here.

exptr builtin_1arg::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_1arg>(start, end, std::move(args[0]), fn_);
}

exptr builtin_inline1::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_inline1>(start, end, std::move(args[0]), fn_, op_);
}

exptr builtin_plugin::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_plugin>(start, end, std::move(args), fn_, mask_);
}

exptr builtin_min::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_min>(start, end, std::move(args));
}

exptr builtin_max::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_max>(start, end, std::move(args));
}

exptr builtin_sum::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_sum>(start, end, std::move(args));
}

exptr builtin_mean::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_mean>(start, end, std::move(args));
}

exptr builtin_mod::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_mod>(start, end, std::move(args[0]), std::move(args[1]));
}

exptr builtin_pi::new_fnode(std::vector<exptr>, int start, int end) const {
    return std::make_unique<fnode_pi>(start, end);
}

// switch(a, b) is the '>' operator.
exptr builtin_switch::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_gt>(start, end, std::move(args[0]), std::move(args[1]));
}

// Plug-in function calls

void fnode_plugin::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                         symbol* owner) {
    if (m) m->note_plugin_call();
    // Reset on every link, so a relinked node forgets the array symbols of an earlier link; plain
    // arguments keep a null entry.
    arrays_.assign(args_.size(), nullptr);
    for (size_t i = 0; i < args_.size(); ++i) {
        if (is_array_arg(i))
            arrays_[i] = args_[i]->vlink(m, deps);
        else
            args_[i]->ilink(m, deps, stateful, owner);
    }
}

double fnode_plugin::eval() {
    // Value-initialised each call so no field of an earlier call's cell carries over. The vector
    // keeps its capacity, so repeated calls do not allocate.
    cells_.assign(args_.size(), PLUGIN_FUNC_ARG{});
    for (size_t i = 0; i < args_.size(); ++i) {
        if (!is_array_arg(i)) {
            cells_[i].value = args_[i]->eval();
            continue;
        }
        // An array argument that was never linked reports what linking would have.
        symbol* s = array_symbol(i);
        // With a null model and dependency list, this resolves the array the same way ilink would.
        if (!s) s = args_[i]->vlink(nullptr, nullptr);
        cells_[i].array.data = s->get_ptr();
        cells_[i].array.count = s->get_size();
    }
    return fn_(cells_.data());
}

// The array built-ins. A model's array always has at least one element; an empty one gives the
// sum 0 and NaN for the mean and deviation.

double arraysum(PLUGIN_FUNC_ARG* a) {
    int32_t n = a[0].array.count;
    if (n <= 0) return 0;
    const double* x = a[0].array.data;
    // Summing from x[0] avoids an extra addition to zero; for {1, 2, 3} s goes 1, 3, 6.
    double s = x[0];
    for (int32_t i = 1; i < n; ++i) s += x[i];
    return s;
}

double arraymean(PLUGIN_FUNC_ARG* a) {
    int32_t n = a[0].array.count;
    // For {2, 4} the sum 6 divided by n = 2 gives 3.
    return n <= 0 ? std::nan("") : arraysum(a) / n;
}

double arraystddev(PLUGIN_FUNC_ARG* a) {
    int32_t n = a[0].array.count;
    if (n <= 0) return std::nan("");
    const double* x = a[0].array.data;
    // s is the running sum and q the running sum of squares, so one pass gives both.
    double s = x[0], q = x[0] * x[0];
    for (int32_t i = 1; i < n; ++i) {
        s += x[i];
        q += x[i] * x[i];
    }
    // The sample variance is (q - s²/n)/(n - 1); for {1, 2, 3}, s = 6 and q = 14, so (14 - 12)/2 =
    // 1 and the result is 1. fabs keeps a tiny negative from rounding out of sqrt.
    return std::sqrt(std::fabs((q - s * s / n) / (n - 1)));
}

}  // namespace tolvane
