// The built-in function table.
//
// Every function a model may call by name is described by one builtin in the process-wide table:
// its name, how many arguments it takes, and how to build the expression node of a call. The
// table holds the language's 51 functions from the start and grows when plug-ins add theirs during
// start-up, before any model is built. It is kept sorted by name at every addition, so look-ups
// never change it and may run from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/enode.h"
#include "engine/plugin.h"

namespace tolvane {

using plugin_fn = double (*)(PLUGIN_FUNC_ARG*);

class builtin {
public:
    // max < 0: no upper limit.
    builtin(std::string name, int min_args, int max_args)
        : name_(std::move(name)), min_(min_args), max_(max_args) {}
    builtin(const builtin&) = delete;
    builtin& operator=(const builtin&) = delete;
    virtual ~builtin() = default;

    // The node of a call with these arguments (their ownership passes to the node); start and end
    // are the offsets of the call's first character and of the character after its last.
    virtual exptr new_fnode(std::vector<exptr> args, int start, int end) const = 0;

    const std::string& get_name() const { return name_; }
    int get_min() const { return min_; }
    int get_max() const { return max_; }
    bool check_arg_count(int n) const { return n >= min_ && (max_ < 0 || n <= max_); }

private:
    std::string name_;
    int min_, max_;
};

class BFTable {
public:
    // Filled with the language's built-in functions.
    BFTable();
    BFTable(const BFTable&) = delete;
    BFTable& operator=(const BFTable&) = delete;
    ~BFTable();

    // Takes ownership. An entry named like an existing one (apart from case) is placed after it,
    // so find keeps returning the earlier one: a plug-in cannot replace a built-in.
    void add(const builtin* b);

    // Case-insensitive; null when there is no such function.
    const builtin* find(std::string_view name) const;

    int size() const { return static_cast<int>(entries_.size()); }
    // The entries in name order.
    const builtin* entry(int i) const { return entries_[static_cast<size_t>(i)]; }

private:
    std::vector<const builtin*> entries_;
};

// The process-wide table, made on first use.
BFTable& bftable();

// Adds plug-in functions to the process-wide table, in order. A record with a null name or
// function, a negative argument count, or an array-mask bit for an argument it does not take is
// refused. Returns the number of records added; a count of 0 or less adds nothing.
int bfunc_add(const PLUGIN_FUNC* list, int count);

// A point of a GRAPH table, in the order written.
struct graph_point {
    double x, y;
};

// Nodes of tabulated functions: a GRAPH table over argument x with its points, and one- and
// two-dimensional dataset look-ups (name with its '#'). Each spans begin to end.
exptr new_gnode(int begin, exptr x, std::vector<graph_point> points, int end);
exptr new_dnode(std::string name, exptr x, int begin, int end);
exptr new_d2node(std::string name, exptr x, exptr y, int begin, int end);

// The operations that generated code uses for the one-argument functions it computes in line.
enum class inline_op { abs, atan, cos, exp, floor, log10, logn, round, sin, sqrt, tan };

// Descriptor classes.

class builtin_1arg : public builtin {
public:
    builtin_1arg(std::string name, double (*fn)(double))
        : builtin(std::move(name), 1, 1), fn_(fn) {}
    exptr new_fnode(std::vector<exptr> args, int start, int end) const override;

private:
    double (*fn_)(double);
};

class builtin_inline1 : public builtin {
public:
    builtin_inline1(std::string name, double (*fn)(double), inline_op op)
        : builtin(std::move(name), 1, 1), fn_(fn), op_(op) {}
    exptr new_fnode(std::vector<exptr> args, int start, int end) const override;

private:
    double (*fn_)(double);
    inline_op op_;
};

class builtin_plugin : public builtin {
public:
    builtin_plugin(std::string name, int nargs, plugin_fn fn, unsigned mask)
        : builtin(std::move(name), nargs, nargs), fn_(fn), mask_(mask) {}
    exptr new_fnode(std::vector<exptr> args, int start, int end) const override;

private:
    plugin_fn fn_;
    unsigned mask_;
};

class builtin_qpop : public builtin {
public:
    builtin_qpop(std::string name, bool pops) : builtin(std::move(name), 3, 3), pops_(pops) {}
    bool pops() const { return pops_; }
    exptr new_fnode(std::vector<exptr> args, int start, int end) const override;

private:
    bool pops_;
};

#define TOLVANE_BUILTIN(cls)                                                         \
    class cls : public builtin {                                                     \
    public:                                                                          \
        using builtin::builtin;                                                      \
        exptr new_fnode(std::vector<exptr> args, int start, int end) const override; \
    }

TOLVANE_BUILTIN(builtin_min);
TOLVANE_BUILTIN(builtin_max);
TOLVANE_BUILTIN(builtin_sum);
TOLVANE_BUILTIN(builtin_mean);
TOLVANE_BUILTIN(builtin_init);
TOLVANE_BUILTIN(builtin_random);
TOLVANE_BUILTIN(builtin_normal);
TOLVANE_BUILTIN(builtin_binomial);
TOLVANE_BUILTIN(builtin_poisson);
TOLVANE_BUILTIN(builtin_delay);
TOLVANE_BUILTIN(builtin_mod);
TOLVANE_BUILTIN(builtin_netflow);
TOLVANE_BUILTIN(builtin_pi);
TOLVANE_BUILTIN(builtin_pulse);
TOLVANE_BUILTIN(builtin_squarepulse);
TOLVANE_BUILTIN(builtin_step);
TOLVANE_BUILTIN(builtin_switch);
TOLVANE_BUILTIN(builtin_stepsize);
TOLVANE_BUILTIN(builtin_conveyor);
TOLVANE_BUILTIN(builtin_oven);
TOLVANE_BUILTIN(builtin_queue);
TOLVANE_BUILTIN(builtin_maxinflow);
TOLVANE_BUILTIN(builtin_outflow);
TOLVANE_BUILTIN(builtin_ostate);

#undef TOLVANE_BUILTIN

// The node of a plug-in function call, also used by arraysum, arraymean and arraystddev. Argument
// i with mask bit i set (i < 32) must be a whole array x[*]; the function receives its elements
// and count, every other argument its value.
class fnode_plugin : public fvnode {
public:
    fnode_plugin(int begin, int end, std::vector<exptr> args, plugin_fn fn, unsigned mask)
        : fvnode(begin, end, std::move(args)), fn_(fn), mask_(mask) {}

    plugin_fn function() const { return fn_; }
    unsigned mask() const { return mask_; }
    bool is_array_arg(size_t i) const { return i < 32 && ((mask_ >> i) & 1u) != 0; }
    // The symbol of array argument i once linked, else null.
    symbol* array_symbol(size_t i) const { return i < arrays_.size() ? arrays_[i] : nullptr; }

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_plugin>(*this); }
    // Code: the argument cells in a stack block, then one call of gen_apply
    // (engine/gen/gen_builtins.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
    // For generated code: fills the array cells (trial values when trial is not 0, as the
    // interpreter's get_ptr in trial mode) and calls the function with the cells.
    static double gen_apply(fnode_plugin* node, PLUGIN_FUNC_ARG* cells, int trial) noexcept;

private:
    plugin_fn fn_;
    unsigned mask_;
    std::vector<symbol*> arrays_;
    std::vector<PLUGIN_FUNC_ARG> cells_;  // the cells of the last call, kept so that calls allocate
                                          // nothing
};

// The array built-ins, in the plug-in calling convention: one array cell.
double arraysum(PLUGIN_FUNC_ARG* a);
double arraymean(PLUGIN_FUNC_ARG* a);
double arraystddev(PLUGIN_FUNC_ARG* a);  // sample standard deviation

}  // namespace tolvane
