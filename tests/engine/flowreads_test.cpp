// Which state values each flow reads: the pattern against the Jacobian formed column by column,
// each column with its trial step, at the states a run meets; its exact shape where it is known;
// and the models that have none.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/imc.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "test_model.h"

namespace tolvane {
namespace {

using rows_t = std::vector<std::vector<int>>;

rows_t rows_of(const model::flow_pattern& p) {
    rows_t rows;
    for (std::size_t i = 0; i + 1 < p.start.size(); ++i)
        rows.emplace_back(p.cols.begin() + p.start[i], p.cols.begin() + p.start[i + 1]);
    return rows;
}

// Each state value's flow and what it reads, as text ("2: 1 2 3"), for messages.
std::string show(const rows_t& rows) {
    std::string s;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        s += "\n  " + std::to_string(i) + ":";
        for (int c : rows[i]) s += " " + std::to_string(c);
    }
    return s;
}

// The pattern of a model initialised at STARTTIME.
bool pattern(model& m, rows_t& rows, std::size_t max = 1 << 20) {
    m.init_i();
    model::flow_pattern p;
    if (!m.flow_reads(p, max)) return false;
    EXPECT_EQ(p.start.size(), static_cast<std::size_t>(m.get_nstate()) + 1);
    rows = rows_of(p);
    return true;
}

// Every entry of the Jacobian formed column by column that is not +0 lies in the pattern, at the
// states after runs of euler over a few times, compiled and interpreted.
void expect_pattern_holds(const std::string& text, const rows_t& rows) {
    const PLUGIN_IMETH& stiff = *model::imeth_get(model::iml.find("stiff"));
    for (bool fast : {true, false}) {
        for (auto [start, stop] : {std::pair{0.0, 0.0}, {0.0, 0.3}, {-2.5, 1.1}}) {
            SCOPED_TRACE(std::string(fast ? "compiled" : "interpreted") + ", after a run from " +
                         std::to_string(start) + " to " + std::to_string(stop));
            auto m = test::build_model(text + " METHOD euler DT = 0.1");
            m->set_fast(fast);
            *m->isym(model::STARTTIME).param() = start;
            *m->isym(model::STOPTIME).param() = stop;
            matrix<result_t> results;
            model::run_info info;
            ASSERT_TRUE(m->run(results, info, false));
            imctx ctx(*m, stiff);
            ASSERT_EQ(static_cast<std::size_t>(ctx.n), rows.size());
            imc_jacobian(&ctx, ctx.lu[0]);
            for (int i = 0; i < ctx.n; ++i) {
                const std::vector<int>& row = rows[static_cast<std::size_t>(i)];
                for (int j = 0; j < ctx.n; ++j) {
                    if (std::binary_search(row.begin(), row.end(), j)) continue;
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(ctx.lu[0][i][j]), 0u)
                        << "entry " << i << "," << j << " is " << ctx.lu[0][i][j]
                        << " outside the pattern" << show(rows);
                }
            }
        }
    }
}

// Models whose flows show what they read, with the pattern wanted where it is known exactly.
// State 0 is TIME.
TEST(FlowReads, PatternHoldsEveryEntryOfTheJacobian) {
    struct Case {
        const char* name;
        const char* text;
        rows_t want;  // empty: only that it holds the Jacobian
    };
    const Case cases[] = {
        {"scalar", "INIT x = 1 FLOW x = -x", {{}, {1}}},
        {"through converters",
         "k = 3 c = k*x INIT x = 1 FLOW x = -c + y INIT y = 2 FLOW y = x - 4*y",
         {{}, {1, 2}, {1, 2}}},
        {"reading TIME",
         "INIT x = 1 FLOW x = -x + TIME c = 2*TIME INIT y = 1 FLOW y = c - y",
         {{}, {0, 1}, {0, 2}}},
        {"a pulse reads TIME", "INIT x = 1 FLOW x = pulse(1, 0, 0.5) - x", {{}, {0, 1}}},
        {"diffusion chain",
         "D = 100 INIT u[1..5] = IF i = 3 THEN 1000 ELSE 0 FLOW u[1] = D*(u[2] - u[1]) "
         "FLOW u[2..4] = D*(u[i - 1] - 2*u[i] + u[i + 1]) FLOW u[5] = D*(u[4] - u[5])",
         {{}, {1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5}}},
        {"descending range",
         "INIT u[1..4] = i FLOW u[4..1] = -u[i] + (IF i > 1 THEN 0.5*u[i - 1] ELSE 0)",
         {{}, {1}, {1, 2}, {2, 3}, {3, 4}}},
        {"two dimensions",
         "INIT u[1..2, 1..3] = i + j FLOW u[1..2, 1..3] = -u[i, j] + "
         "(IF j > 1 THEN u[i, j - 1] ELSE 0) + (IF j < 3 THEN u[2, 1 + j] ELSE 0)",
         {{}, {1, 5}, {1, 2, 6}, {2, 3}, {4, 5}, {4, 5, 6}, {5, 6}}},
        {"converter arrays",
         "INIT u[1..3] = i c[1..3] = 2*u[i] d[1..3] = c[i] + x INIT x = 1 FLOW x = -x "
         "FLOW u[1..3] = -d[i]",
         {{}, {1, 4}, {2, 4}, {3, 4}, {4}}},
        {"an element out of range reads nothing",
         "INIT u[1..3] = i FLOW u[1..3] = -u[i] + (IF i > 5 THEN u[i + 5] ELSE 0)",
         {{}, {1}, {2}, {3}}},
        {"overlapping equations read both",
         "INIT u[1..3] = i FLOW u[1..3] = -u[i] FLOW u[2] = u[1]",
         {{}, {1}, {1, 2}, {3}}},
        {"an index of a constant less a letter reads every element",
         "INIT u[1..3] = i FLOW u[1..3] = -u[i] + u[4 - i]",
         {{}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
        {"an index computed at run time reads every element",
         "INIT x = 1.2 FLOW x = -x INIT u[1..3] = i FLOW u[1..3] = -u[i] + u[x + 1]",
         {{}, {1}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
        {"scalars in a chain, fed in time",
         "D = 100 INIT p1 = 0 INIT p2 = 0 INIT p3 = 1000 FLOW p1 = D*(p2 - p1) + 10*TIME "
         "FLOW p2 = D*(p1 - 2*p2 + p3) FLOW p3 = D*(p2 - p3)",
         {{}, {0, 1, 2}, {1, 2, 3}, {2, 3}}},
        {"parameters and constants read nothing",
         "a = 2 b[1..2] = i*a INIT x = 1 FLOW x = -a*x + b[2] + DT",
         {{}, {1}}},
        {"a reservoir with a limit that the flows do not evaluate",
         "INIT x = 1 FLOW x = 1 LIMIT x <= 5",
         {{}, {}}},
        {"a flow's IF",
         "INIT x = 1 INIT y = 2 FLOW x = IF y > 1 THEN -x ELSE y FLOW y = -y",
         {{}, {1, 2}, {2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = test::build_model(c.text);
        rows_t rows;
        ASSERT_TRUE(pattern(*m, rows));
        if (!c.want.empty()) {
            EXPECT_EQ(rows, c.want) << show(rows);
        }
        expect_pattern_holds(c.text, rows);
    }
}

// Models whose flows are not a function of the state values alone, or that leave a flow unwritten,
// have no pattern.
TEST(FlowReads, NoPatternWhereFlowsAreNotFunctionsOfTheState) {
    const char* const cases[] = {
        "INIT x = 1 FLOW x = stepsize - x",
        "INIT x = 1 FLOW x = random(0, 1) - x",
        "INIT x = 1 FLOW x = delay(x, 1) - x",
        "INIT n = 1 NEXT n = n + 1 INIT x = 1 FLOW x = -x/n",
        "INIT x = 1 FLOW x = -x + y y = 2*x LIMIT y <= 1",
        "INIT x = 1 FLOW x = -x INIT s = 0 FLOW s = netflow(x)",
        "GUESS r = 1 ROOTS r = r*r - x LIMIT r >= 0 LIMIT r <= 10 INIT x = 2 FLOW x = -r",
        // An element not yet computed holds what the evaluation before left in it.
        "INIT x = 1 FLOW x = -x c[1..3] = IF i < 3 THEN c[i + 1] + x ELSE x "
        "INIT u[1..3] = 0 FLOW u[1..3] = c[i] - u[i]",
        // Calls through the plug-in interface (the array built-ins among them) may keep state.
        "INIT u[1..3] = i FLOW u[1..3] = -u[i] + arraysum(u[*])",
        // The flow of u[3] is never written.
        "INIT u[1..3] = 1 FLOW u[1..2] = -u[i]",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto m = test::build_model(text);
        rows_t rows;
        EXPECT_FALSE(pattern(*m, rows)) << show(rows);
    }
}

// The pattern follows the arrays' layout at each initialisation, and is refused when it would
// hold more entries than asked for.
TEST(FlowReads, FollowsTheLayoutWithinItsBudget) {
    auto m = test::build_model("n = 3 INIT u[1..n] = i FLOW u[1..n] = -u[i] + u[i - 1]");
    rows_t rows;
    std::vector<std::int32_t> key3, key4, again;
    ASSERT_TRUE(pattern(*m, rows));
    m->array_layout(key3);
    EXPECT_EQ(rows, (rows_t{{}, {1}, {1, 2}, {2, 3}}));
    *m->isym(m->find("n")).param() = 4;
    ASSERT_TRUE(pattern(*m, rows));
    m->array_layout(key4);
    EXPECT_EQ(rows, (rows_t{{}, {1}, {1, 2}, {2, 3}, {3, 4}}));
    EXPECT_NE(key3, key4);
    m->init_i();
    m->array_layout(again);
    EXPECT_EQ(again, key4) << "the same layout gives the same words";

    EXPECT_TRUE(pattern(*m, rows, 7));
    EXPECT_FALSE(pattern(*m, rows, 6));
}

}  // namespace
}  // namespace tolvane
