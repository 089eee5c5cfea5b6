/* A good function beside a method that asks for more work vectors than the block holds: nothing
 * of it may be added. */
#include <stddef.h>

#include "engine/plugin.h"

static double one(PLUGIN_FUNC_ARG* a) { (void)a; return 1; }
const PLUGIN_FUNC plugin_func_list[] = {{"badmethodfn", one, 0, 0}};
const int32_t plugin_func_count = 1;

static int step(const IMETH_ARG* a) { (void)a; return 0; }
const PLUGIN_IMETH plugin_imeth_list[] = {{"badmethod", "Too many vectors", step, NULL, 9, 0, 0}};
const int32_t plugin_imeth_count = 1;
