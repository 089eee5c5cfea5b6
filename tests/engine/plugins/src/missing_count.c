/* Exports a function list without its count. */
#include "engine/plugin.h"

static double one(PLUGIN_FUNC_ARG* a) { (void)a; return 1; }
const PLUGIN_FUNC plugin_func_list[] = {{"missingcount", one, 0, 0}};
