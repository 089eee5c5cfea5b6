// The order of the operands of running combinations (engine/gen/order.h), on trees of models built
// from text: what each tree holds of the operand stack, whether its order can show (the nodes'
// own answers), and where an operand is computed before the running value it joins.
#include "engine/gen/order.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/enode.h"
#include "engine/model.h"
#include "tests/engine/gen/counting.h"
#include "tests/engine/test_model.h"

namespace tolvane {
namespace {

// n levels x*(n+1) - (x*n - (... - (x*2 - x))).
std::string chain(int n) {
    std::string e = "x";
    for (int k = 2; k <= n + 1; ++k) e = "x*" + std::to_string(k) + "-(" + e + ")";
    return e;
}

// n levels ((x*2 - x*3) - x*4) - ...
std::string left_chain(int n) {
    std::string e = "x*2";
    for (int k = 3; k <= n + 2; ++k) e = "(" + e + ")-x*" + std::to_string(k);
    return e;
}

// The model of v = expr, over the scalar x and the array b; tick counts its calls.
struct tree_of {
    explicit tree_of(const std::string& expr)
        : m(test::build_model("x = TIME + 0.5 b[1..3] = i * x v = " + expr)) {}
    enode* root() const { return m->isym(m->find("v")).get_expr(); }
    // The operands the root combines: left and right, or a built-in's arguments.
    std::vector<enode*> operands() const {
        std::vector<enode*> out;
        if (auto* f = dynamic_cast<f2node*>(root())) return {f->left(), f->right()};
        for (const exptr& a : dynamic_cast<fvnode&>(*root()).args()) out.push_back(a.get());
        return out;
    }
    std::unique_ptr<model> m;
};

TEST(OperandOrder, WhatTreesHoldAndWhetherTheirOrderShows) {
    struct row {
        const char* name;
        std::string expr;
        int need;
        bool inert;
        bool effect = false;
    };
    const row rows[] = {
        {"a constant stays an operand", "3", 0, true},
        {"so does a symbol", "x", 0, true},
        {"a product is computed", "x*2", 1, true},
        {"two products", "x*2 - x*3", 2, true},
        {"a call", "sin(x) + x", 1, true},
        {"an element at a computed index", "b[round(x)] * 2", 1, true},
        {"a conditional", "IF x > 1 THEN x*2 - x*3 ELSE x", 2, true},
        {"a right-nested chain, deepest first", chain(60), 2, true},
        {"a left-nested chain", left_chain(60), 2, true},
        {"a minimum of three, its deepest last", "min(x, x*2, (x*2 - x*3) * (x*4 - x*5))", 3, true},
        // A stateful node's value is a read of what its record holds.
        {"a stateful node reads its record", "delay(x, 1)", 1, true},
        {"and moves within a chain", "x*2 - (x*3 - (x*4 - delay(x, 1)))", 2, true},
        {"so do random draws", "random(0, 1) * 2 - (x*3 - (x*4 - normal(0, 1) * init(x)))", 2,
         true},
        {"a plug-in's call keeps its order", "tick(x)", 1, false, true},
        {"and so does a chain with one inside", "x*2 - (x*3 - (x*4 - tick(x)))", 4, false, true},
        // The array functions only read the arrays; a look-up's bracket is seen by its own later
        // look-ups only, which come in the same order wherever it is computed.
        {"the array functions move as reads", "arraysum(b[*]) - arraymean(b[*])", 2, true},
        {"a look-up moves as a read", "GRAPH(x) (0, 1) (1, 2)", 1, true},
        {"so do dataset look-ups", "#level(x*2) - #map(x, x*3)", 2, true},
        {"with their arguments' effects", "GRAPH(tick(x)) (0, 1) (1, 2)", 1, false, true},
    };
    const test::counting counter;
    for (const row& r : rows) {
        const tree_of t(r.expr);
        const order_info& i = t.root()->order();
        EXPECT_EQ(i.need, r.need) << r.name;
        EXPECT_EQ(i.inert, r.inert) << r.name;
        EXPECT_EQ(i.effect, r.effect) << r.name;
    }
}

// An operand goes first only where the order written would hold more than the room left and
// both sides are inert; elsewhere everything keeps the order written.
TEST(OperandOrder, DeeperOperandFirstOnlyWhereTheOrderWrittenRunsShort) {
    struct row {
        const char* name;
        std::string expr;
        int room;
        std::vector<bool> first;
    };
    const row rows[] = {
        {"a chain that fits", chain(40), 8, {false, false}},
        {"a chain that does not", chain(40), 2, {false, true}},
        {"a lazy left operand gains nothing", "x - (" + chain(40) + ")", 0, {false, false}},
        {"a call as the right operand", "x*2 - (x*3 - (x*4 - tick(x)))", 0, {false, false}},
        {"a call as the left operand", "tick(x) * 2 - (" + chain(40) + ")", 0, {false, false}},
        {"a stateful right operand", "x*2 - (x*3 - (x*4 - delay(x, 1)))", 0, {false, true}},
        {"a stateful left operand", "delay(x, 1) * 2 - (" + chain(40) + ")", 0, {false, true}},
        {"a look-up as the right operand",
         "x*2 - (x*3 - (x*4 - (GRAPH(x) (0, 1) (1, 2))))",
         0,
         {false, true}},
        {"an array function as the right operand",
         "x*2 - (x*3 - (x*4 - arraysum(b[*])))",
         0,
         {false, true}},
        {"three, the last deepest, no room",
         "min(x, x*2, (x*2 - x*3) * (x*4 - x*5))",
         3,
         {false, false, true}},
        {"three, the last deepest, room",
         "min(x, x*2, (x*2 - x*3) * (x*4 - x*5))",
         4,
         {false, false, false}},
        {"three, both later ones deeper",
         "sum(x*2, x*3 - x*4, (x*2 - x*3) * (x*4 - x*5))",
         0,
         {false, true, true}},
    };
    const test::counting counter;
    for (const row& r : rows) {
        const tree_of t(r.expr);
        const std::vector<enode*> args = t.operands();
        std::vector<bool> first;
        gen::plan(args.data(), static_cast<int>(args.size()), r.room, first);
        EXPECT_EQ(first, r.first) << r.name;
        if (args.size() == 2) {
            EXPECT_EQ(gen::right_first(*args[0], *args[1], r.room), first[1]) << r.name;
        }
    }
}

}  // namespace
}  // namespace tolvane
