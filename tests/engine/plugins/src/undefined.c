/* Needs a function nobody provides, so it cannot be loaded. */
#include "engine/plugin.h"

double tolvane_test_no_such_helper(double);
static double call(PLUGIN_FUNC_ARG* a) { return tolvane_test_no_such_helper(a[0].value); }
const PLUGIN_FUNC plugin_func_list[] = {{"undefinedcall", call, 1, 0}};
const int32_t plugin_func_count = 1;
