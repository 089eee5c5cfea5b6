/* A plug-in whose function counts its calls: tick(k) is k plus the number of calls since the
 * last counting_reset (this one included), so the values tell the order of the calls. */
#include "engine/plugin.h"

static int calls;

static double tick(PLUGIN_FUNC_ARG* a) { return a[0].value + ++calls; }

/* Not a plug-in function: the tests call it through the loaded object. */
void counting_reset(void) { calls = 0; }

const PLUGIN_FUNC plugin_func_list[] = {
    {"tick", tick, 1, 0},
};
const int32_t plugin_func_count = 1;
