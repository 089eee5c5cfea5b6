// Nodes of the built-in functions whose value depends on their arguments alone: the one-argument
// mathematical functions, min, max, sum, mean, mod and pi.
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
};

class fnode_max : public fvnode {
public:
    using fvnode::fvnode;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_max>(*this); }
};

// The arguments added in order.
class fnode_sum : public fvnode {
public:
    using fvnode::fvnode;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_sum>(*this); }
};

// The sum divided by the number of arguments.
class fnode_mean : public fvnode {
public:
    using fvnode::fvnode;
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_mean>(*this); }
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
};

class fnode_pi : public fnode {
public:
    using fnode::fnode;
    void ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) override {}
    bool slink(std::vector<symbol*>&) const override { return false; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override;
    exptr clone() const override { return std::make_unique<fnode_pi>(*this); }
};

}  // namespace tolvane
