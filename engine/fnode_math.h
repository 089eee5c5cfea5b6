// Nodes of the built-in functions that keep no state between evaluations: the one-argument
// mathematical functions, min, max, sum, mean, mod and pi, which depend on their arguments alone,
// and pulse, step, squarepulse, stepsize and netflow, which also read TIME or the run data.
// Their code (gen_eval) is in engine/gen/gen_builtins.cpp.
#pragma once

#include "engine/builtin.h"
#include "engine/enode.h"

namespace tolvane {

// fn of the argument, fn a C library function (or gammln).
class fnode_1arg : public f1node {
public:
    fnode_1arg(int begin, int end, exptr a, double (*fn)(double))
        : f1node(begin, end, std::move(a)), fn_(fn) {}

    using fn_t = double (*)(double);
    fn_t function() const { return fn_; }

    double eval() override { return fn_(a_->eval()); }
    exptr clone() const override { return std::make_unique<fnode_1arg>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;

protected:
    double (*fn_)(double);
};

// A one-argument function that generated code computes in line with op.
class fnode_inline1 : public fnode_1arg {
public:
    fnode_inline1(int begin, int end, exptr a, double (*fn)(double), inline_op op)
        : fnode_1arg(begin, end, std::move(a), fn), op_(op) {}

    inline_op op() const { return op_; }

    exptr clone() const override { return std::make_unique<fnode_inline1>(*this); }
    void gen_eval(CodeGen& g) override;

private:
    inline_op op_;
};

// Running minimum and maximum: a later argument replaces the running value only when strictly
// smaller (greater), so a NaN after the first argument is passed over and a NaN first argument
// is the result.
class fnode_min : public fvnode {
public:
    using fvnode::fvnode;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_min>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

class fnode_max : public fvnode {
public:
    using fvnode::fvnode;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_max>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

// The arguments added in order.
class fnode_sum : public fvnode {
public:
    using fvnode::fvnode;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_sum>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

// The sum divided by the number of arguments.
class fnode_mean : public fvnode {
public:
    using fvnode::fvnode;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_mean>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

// fmod(x, y): the sign of x; y = 0 gives NaN.
class fnode_mod : public f2node {
public:
    using f2node::f2node;
    static double fn(double x, double y);
    double eval() override {
        double y = b_->eval();
        return fn(a_->eval(), y);
    }
    exptr clone() const override { return std::make_unique<fnode_mod>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

class fnode_pi : public fnode {
public:
    using fnode::fnode;
    void ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) override {}
    bool slink(std::vector<symbol*>&) const override { return false; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_pi>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
};

// The shape functions below take TIME (or t) first, as generated code passes them; a comparison
// with a NaN is false.

// pulse(volume, first, interval): volume times a train of triangles of half-width h and area 1
// whose peaks lie at first + h + k * interval (k >= 0); h is DT (DTMAX for variable steps).
class fnode_pulse : public f3node {
public:
    fnode_pulse(int begin, int end, exptr volume, exptr first, exptr interval);
    fnode_pulse(const fnode_pulse& o);

    // The triangle train of period T at t = TIME - first, for half-width h: 0 outside the
    // triangles and before t = 0.
    static double pulse(double T, double t, double h);

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_pulse>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;

private:
    exptr time_;
    model* m_ = nullptr;
};

// step(height, time): height from TIME = time on, 0 before.
class fnode_step : public f2node {
public:
    fnode_step(int begin, int end, exptr height, exptr time);
    fnode_step(const fnode_step& o);

    static double step(double now, double time, double height);

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_step>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;

private:
    exptr time_;
};

// squarepulse(start, width): 1 while start <= TIME < start + width, else 0.
class fnode_squarepulse : public f2node {
public:
    fnode_squarepulse(int begin, int end, exptr start, exptr width);
    fnode_squarepulse(const fnode_squarepulse& o);

    static double squarepulse(double now, double start, double width);

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>& refs) const override;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_squarepulse>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;

private:
    exptr time_;
};

// stepsize: the size of the step in progress, 0 during initialisation. Never constant.
class fnode_stepsize : public fnode {
public:
    using fnode::fnode;
    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    bool slink(std::vector<symbol*>&) const override { return true; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_stepsize>(*this); }
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;

private:
    model* m_ = nullptr;
};

// netflow(r): what the step in progress adds to reservoir r (an element r[i, ...] of an array
// reservoir): h times its derivative; 0 during initialisation.
class fnode_netflow : public f1node {
public:
    using f1node::f1node;
    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_netflow>(*this); }
    // Code (engine/gen/gen_symbol.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;

private:
    symbol* sym_ = nullptr;
};

}  // namespace tolvane
