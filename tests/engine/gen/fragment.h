// Pieces shared by the tests that run generated functions of the operation set: a function over a
// data block, the operand values they try, and the interpreter's values to compare with.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/enode.h"
#include "engine/gen/codefrag.h"
#include "engine/gen/codegen.h"
#include "tests/support/fpcheck.h"

namespace tolvane::fragment {

using test::bits;
using test::inf;
using test::qnan;
using test::same;

using data_fn = void(double*);

// A function f(double* data) made by `body` with the back end G, with data in ireg::data.
template <class G, class Body>
std::unique_ptr<CodeFrag> make_data_fn(Body body) {
    G g;
    g.entry();
    g.alloc_int(ireg::data);
    g.int_arg_in(ireg::data, 0);
    body(g);
    g.free_int(ireg::data);
    return g.exit();
}

// Operands: signs, signed zeros, a huge and a subnormal value, infinities and a NaN.
inline const double values[] = {1.0, -2.5, 0.0, -0.0, 3e300, -1e-310, inf, -inf, qnan, 7.0};

// The interpreter's value of node(a, b) for two-operand nodes and for the running min and max.
template <class Node>
double interpreted2(double a, double b) {
    Node n(-1, -1, std::make_unique<cnode>(a), std::make_unique<cnode>(b));
    return n.eval();
}
template <class Node>
double interpreted_v(double a, double b) {
    std::vector<exptr> args;
    args.push_back(std::make_unique<cnode>(a));
    args.push_back(std::make_unique<cnode>(b));
    Node n(-1, -1, std::move(args));
    return n.eval();
}

}  // namespace tolvane::fragment
