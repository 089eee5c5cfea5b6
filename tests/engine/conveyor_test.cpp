#include "engine/conveyor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/numeric.h"
#include "engine/xerr.h"
#include "step_model.h"
#include "test_model.h"

namespace tolvane {
namespace {

using test::stepper;

TEST(Conveyor, CarriesItsInflowForTheTransitTime) {
    stepper r("DT = 1 x = conveyor(1, 3) o = outflow(x) mi = maxinflow(x)");
    const double out[] = {0, 0, 0, 1, 1, 1, 1};
    const double content[] = {0, 1, 2, 3, 3, 3, 3};
    for (int i = 0; i < 7; ++i, r.step()) {
        EXPECT_EQ(r.time(), i);
        EXPECT_EQ(r.get("o"), out[i]) << "TIME " << i;
        EXPECT_EQ(r.get("x"), content[i]) << "TIME " << i;
        EXPECT_EQ(r.get("mi"), std::numeric_limits<double>::infinity()) << "TIME " << i;
    }
}

TEST(Conveyor, CapacityFeedsMaxinflowOnly) {
    // Capacity 10 with DT 1: room starts at 10 and loses each net flow.
    stepper r("DT = 1 x = conveyor(2, 2, 10) mi = maxinflow(x) o = outflow(x)");
    // TIME 0: the query runs before the first inflow: room 10. Then room 8, 6, and from TIME 2
    // the outflow (2) comes back into it.
    const double mi[] = {10, 8, 6 + 2, 6 + 2, 6 + 2};
    for (int i = 0; i < 5; ++i, r.step()) EXPECT_EQ(r.get("mi"), mi[i]) << "TIME " << i;
    EXPECT_EQ(r.get("x"), 4);
}

TEST(Conveyor, ShortTransitLeavesAtTheNextStep) {
    stepper r("DT = 1 x = conveyor(TIME + 1, 0.2) o = outflow(x)");
    for (int i = 0; i < 5; ++i, r.step()) {
        EXPECT_EQ(r.get("o"), i == 0 ? 0 : i) << "TIME " << i;
        // On the belt: what entered at the step before.
        EXPECT_EQ(r.get("x"), i) << "TIME " << i;
    }
}

TEST(Oven, FillsCooksAndEmpties) {
    stepper r("DT = 1 x = oven(1, 2, 3) s = ostate(x) o = outflow(x) mi = maxinflow(x)");
    struct Row {
        double state, out, content;
    };
    const Row rows[] = {
        {0, 0, 0}, {1, 0, 1}, {1, 0, 2}, {2, 0, 3}, {2, 0, 3},
        {3, 3, 3}, {1, 0, 1}, {1, 0, 2}, {2, 0, 3}, {2, 0, 3},
    };
    for (int i = 0; i < 10; ++i, r.step()) {
        SCOPED_TRACE("TIME " + std::to_string(i));
        EXPECT_EQ(r.get("s"), rows[i].state);
        EXPECT_EQ(r.get("o"), rows[i].out);
        EXPECT_EQ(r.get("x"), rows[i].content);
        if (rows[i].state == 2)
            EXPECT_EQ(r.get("mi"), 0);
        else
            EXPECT_EQ(r.get("mi"), std::numeric_limits<double>::infinity());
    }
}

TEST(Oven, CapacityEndsTheFillingEarly) {
    // Capacity 2 with DT 1: the content reaches 2 in the step at TIME 1, so cooking starts at
    // TIME 2, well before the fill time of 10. Inflow in the emptying step starts the next fill.
    stepper r("DT = 1 x = oven(1, 1, 10, 2) s = ostate(x) mi = maxinflow(x)");
    const double state[] = {0, 1, 2, 3, 1, 2};
    for (int i = 0; i < 6; ++i, r.step()) EXPECT_EQ(r.get("s"), state[i]) << "TIME " << i;
}

TEST(Queue, CollectsNonZeroEntriesAndPops) {
    // Entries 2 and 3 at every step (the 0 is not queued); qpop takes whole items up to 4 a step.
    stepper r("DT = 1 q = queue(2, 0, 3) p = qpop(q, 10, 4)");
    // TIME 0: 2 and 3 queued, the pop takes 2 (3 does not fit with it), leaving 3. Each later step
    // queues 2 and 3 again and pops 3 (the 2 behind it does not fit), so one item is left over.
    EXPECT_EQ(r.get("p"), 2);
    EXPECT_EQ(r.get("q"), 0);
    r.step();
    EXPECT_EQ(r.get("p"), 3);
    EXPECT_EQ(r.get("q"), 3);  // 2 + 3 entered less the 2 popped at TIME 0
    r.step();
    EXPECT_EQ(r.get("q"), 5);  // and 5 entered less 3 popped at TIME 1
}

// The pops of one step on a queue holding 2, 3 and 4.
TEST(Queue, PopRules) {
    struct Case {
        const char* what;
        bool partial;
        double n, capacity;
        double want;
        std::vector<double> left;
    };
    const Case cases[] = {
        {"whole items within the capacity", false, 10, 6, 5, {4}},
        {"part of the item that does not fit", true, 10, 6, 6, {3}},
        {"one item", false, 1, 100, 2, {3, 4}},
        {"no items", false, 0, 100, 0, {2, 3, 4}},
        {"2.5 items round to 2", false, 2.5, 100, 5, {4}},
        {"3.5 items round to 4, all there are", false, 3.5, 100, 9, {}},
        {"nothing fits", false, 10, 1, 0, {2, 3, 4}},
        {"part of the first", true, 10, 1, 1, {1, 3, 4}},
    };
    for (const Case& c : cases) {
        // A raw record, as the framework gives one to sinit.
        alignas(fnode_queue_expr::RTI) unsigned char rec[sizeof(fnode_queue_expr::RTI)] = {};
        fnode_queue_expr::sinit(rec, 1);
        double entries[] = {2, 3, 4};
        fnode_queue_expr::seval(rec, 3, entries);
        const double got = c.partial ? fnode_qpop::seval_pops(rec, c.n, c.capacity)
                                     : fnode_qpop::seval_pop(rec, c.n, c.capacity);
        const auto& r = *reinterpret_cast<const fnode_queue_expr::RTI*>(rec);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(std::vector<double>(r.items.begin(), r.items.end()), c.left) << c.what;
        EXPECT_EQ(r.net, 9 - c.want) << c.what;
        fnode_queue_expr::sfree(rec);
    }
}

TEST(Queue, LaterPopsSeeTheRemainingItems) {
    stepper r(
        "DT = 1 q = queue(2, 3, 4) a = qpop(q, 1, 100) b = qpop(q, 1, 100) "
        "c = qpops(q, 10, 1)");
    // a is linked first here and runs first: it takes the 2, b the 3, c one unit of the 4.
    EXPECT_EQ(r.get("a"), 2);
    EXPECT_EQ(r.get("b"), 3);
    EXPECT_EQ(r.get("c"), 1);
    r.step();
    // The queue's value counts the entries less the pops of the step before.
    EXPECT_EQ(r.get("q"), 9 - 6);
}

TEST(Stocks, QueriesOfArraysOverDescendingRanges) {
    // Element k of the conveyor array carries inflow k; the queries name the elements in storage
    // order, whatever order the defining equation walks them in.
    stepper r(
        "DT = 1 x[3..1] = conveyor(i, 1) o[1..3] = outflow(x[i]) "
        "v[1..3] = oven(i, 1, 2) s[1..3] = ostate(v[i]) "
        "q[3..1] = queue(i) p[1..3] = qpop(q[i], 1, 100) bad = outflow(x[4])");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.get("p", k), k + 1) << k;
    r.step();
    r.step();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r.get("o", k), k + 1) << k;
        EXPECT_EQ(r.get("x", k), k + 1) << k;
        EXPECT_EQ(r.get("p", k), k + 1) << k;
    }
    EXPECT_TRUE(is_snan_d(r.get("bad")));
}

TEST(Stocks, ArgumentErrors) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"outflow of a converter", "c = 1 y = outflow(c)",
         "c: argument must be a conveyor or an oven"},
        {"maxinflow of an expression", "x = conveyor(1, 1) y = maxinflow(x + 1)",
         "argument must be a conveyor or an oven"},
        {"ostate of a conveyor", "x = conveyor(1, 1) y = ostate(x)", "x: argument must be an oven"},
        {"qpop of an oven", "x = oven(1, 1, 1) y = qpop(x, 1, 1)", "x: argument must be a queue"},
        {"qpops of a converter", "c = 1 y = qpops(c, 1, 1)", "c: argument must be a queue"},
        {"conveyor inside an expression", "x = 1 + conveyor(1, 1)",
         "builtin cannot be used in this context"},
        {"queue inside an expression", "x = 2 * queue(1)",
         "builtin cannot be used in this context"},
    };
    for (const Case& c : cases) {
        try {
            test::build_model(c.text);
            ADD_FAILURE() << c.what;
        } catch (const xerr& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

TEST(Stocks, PartsStepInOrder) {
    // The query y reads the conveyor before its flow part steps at the same TIME, and sees the
    // same outflow as the flow part (each time is calculated once); the converter z reading x
    // sees the content at the step's time.
    stepper r("DT = 1 x = conveyor(1, 2) y = outflow(x) z = x - y");
    const double y[] = {0, 0, 1, 1};
    const double x[] = {0, 1, 2, 2};
    for (int i = 0; i < 4; ++i, r.step()) {
        EXPECT_EQ(r.get("y"), y[i]) << i;
        EXPECT_EQ(r.get("x"), x[i]) << i;
        EXPECT_EQ(r.get("z"), x[i] - y[i]) << i;
    }
}

}  // namespace
}  // namespace tolvane
