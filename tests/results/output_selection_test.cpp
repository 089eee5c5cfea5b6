/*
 * Checks choose_output_window, which picks the output window to receive a list of variable ids and
 * reports the ids it still lacks. Only windows whose flag is true qualify. The one already showing
 * the most requested ids wins, and ties go to the earliest. The search stops at a window showing
 * them all. Window -1 means a new window gets every id, with a duplicate added once.
 */
#include "results/output_selection.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(OutputSelection, ChoosesTheWindowThatShowsTheMost) {
    const VarID a(10, vc_value), b(11, vc_value), ds(~0, vc_value);
    struct Row {
        const char* name;
        std::vector<OutputWindowView> windows;
        std::vector<VarID> ids;
        int window;
        std::vector<VarID> add;
    };
    const Row rows[] = {
        {"one shows one, the next shows both: the second, unchanged",
         {{true, {a}}, {true, {b, a}}},
         {a, b},
         1,
         {}},
        {"the first of equal counts", {{true, {a}}, {true, {a}}}, {a, b}, 0, {b}},
        {"a locked or parameter window is never chosen",
         {{false, {a, b}}, {true, {}}},
         {a, b},
         1,
         {a, b}},
        {"no eligible window: a new one", {{false, {a}}, {false, {}}}, {ds}, -1, {ds}},
        {"no window at all", {}, {a, ds}, -1, {a, ds}},
        {"an id asked twice is added once", {{true, {}}}, {a, a}, 0, {a}},
        {"the search stops at the first that shows them all",
         {{true, {b}}, {true, {a, b}}, {true, {a, b}}},
         {a, b},
         1,
         {}},
    };
    for (const Row& row : rows) {
        const OutputSelection s = choose_output_window(row.windows, row.ids);
        EXPECT_EQ(s.window, row.window) << row.name;
        EXPECT_EQ(s.add, row.add) << row.name;
    }
}

}  // namespace
}  // namespace tolvane
