/* Claims more records than its list holds. */
#include "engine/plugin.h"

static double one(PLUGIN_FUNC_ARG* a) { (void)a; return 1; }
const PLUGIN_FUNC plugin_func_list[] = {{"shortlist", one, 0, 0}};
const int32_t plugin_func_count = 5;
