// Whole runs with generated code against interpreted runs, with every integration method: the
// stored rows, the run's report and the final data area must agree bit for bit.
#include <gtest/gtest.h>

#include <string>

#include "engine/matrix.h"
#include "engine/model.h"
#include "engine/xerr.h"
#include "tests/engine/gen/model_diff.h"

namespace tolvane {
namespace {

struct run_row {
    const char* name;
    const char* text;
};

const run_row runs[] = {
    {"logistic growth with a limit",
     "STOPTIME = 4 DT = 0.1 r = 1.5 K = 10 FLOW p = r*p*(1 - p/K) INIT p = 0.5 LIMIT p <= 8"},
    {"diffusion along a rod",
     "STOPTIME = 2 DT = 0.05 n = 6 FLOW u[1..6] = IF i = 1 THEN 0 - u[1] ELSE u[i - 1] - u[i] "
     "INIT u[1..6] = IF i = 3 THEN 10 ELSE 0 total = u[1] + u[2] + u[3] + u[4] + u[5] + u[6]"},
    {"oscillator in two dimensions",
     "STOPTIME = 3 DT = 0.05 FLOW s[1, 1..2] = s[2, j] FLOW s[2, 2..1] = -s[1, j] "
     "INIT s[1..2, 1..2] = i - j + 0.5"},
    {"difference equations beside a reservoir",
     "STOPTIME = 2 DT = 0.25 NEXT n = n + x INIT n = 0 FLOW x = -x + netflow(x) INIT x = 1"},
    {"step root finder", "STOPTIME = 1 DT = 0.1 ROOTS y = y*y - 2 - x GUESS y = 1 LIMIT y >= 0 "
                         "LIMIT y <= 10 FLOW x = y INIT x = 0"},
    {"custom DT", "STOPTIME = 2 INIT DT = 0.5 NEXT DT = IF x < 1 THEN 0.125 ELSE 0.0625 "
                  "FLOW x = 1 + x INIT x = 0"},
    {"division by zero stops the run", "STOPTIME = 2 DT = 0.25 FLOW x = 1/(1 - TIME) INIT x = 0"},
};

TEST(GenModelRun, RunsMatchTheInterpreterWithEveryMethod) {
    for (const char* method : {"euler", "rk2", "rk4", "auto", "stiff"}) {
        for (const run_row& r : runs) {
            SCOPED_TRACE(std::string(method) + ": " + r.name);
            const std::string text = std::string(r.text) + " METHOD " + method;
            test::twin t(text);
            matrix<result_t> ri, rc;
            model::run_info ii, ic;
            bool done_i = false, done_c = false;
            std::string err_i, err_c;
            for (int k = 0; k < 2; ++k) {
                model& m = k == 0 ? t.interp() : t.comp();
                for (int s = 0; s < m.nsym(); ++s) m.isym(s).set_result();
                try {
                    (k == 0 ? done_i : done_c) = m.run(k == 0 ? ri : rc, k == 0 ? ii : ic, false);
                } catch (const xerr& e) {
                    (k == 0 ? err_i : err_c) = e.what();
                }
            }
            EXPECT_EQ(err_i, err_c);
            EXPECT_EQ(done_i, done_c);
            EXPECT_EQ(ii.steps, ic.steps);
            EXPECT_EQ(ii.fpex, ic.fpex);
            ASSERT_EQ(ri.nrows(), rc.nrows());
            ASSERT_EQ(ri.ncols(), rc.ncols());
            for (int row = 0; row < ri.nrows(); ++row)
                for (int col = 0; col < ri.ncols(); ++col)
                    ASSERT_TRUE(test::same(ri[row][col], rc[row][col]))
                        << "row " << row << " column " << col << ": " << ri[row][col] << " vs "
                        << rc[row][col];
            EXPECT_EQ(test::data_diff(t.interp(), t.comp()), "");
        }
    }
}

}  // namespace
}  // namespace tolvane
