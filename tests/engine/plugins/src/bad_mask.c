/* Marks as an array an argument its function does not take. */
#include "engine/plugin.h"

static double one(PLUGIN_FUNC_ARG* a) { (void)a; return 1; }
const PLUGIN_FUNC plugin_func_list[] = {{"badmask", one, 1, 2}};
const int32_t plugin_func_count = 1;
