/* Exports its count as a function rather than data. */
#include "engine/plugin.h"

static double one(PLUGIN_FUNC_ARG* a) { (void)a; return 1; }
const PLUGIN_FUNC plugin_func_list[] = {{"codecount", one, 0, 0}};
int plugin_func_count(void) { return 1; }
