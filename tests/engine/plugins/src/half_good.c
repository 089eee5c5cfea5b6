/* A good pair of functions and a bad pair of methods: the method count is exported as code. The
 * functions are taken, the methods skipped. */
#include <stddef.h>

#include "engine/plugin.h"

static double halfplus(PLUGIN_FUNC_ARG* a) { return 0.5 * a[0].value + 1; }
const PLUGIN_FUNC plugin_func_list[] = {{"halfplus", halfplus, 1, 0}};
const int32_t plugin_func_count = 1;

static int step(const IMETH_ARG* a) { (void)a; return 0; }
const PLUGIN_IMETH plugin_imeth_list[] = {{"halfmethod", "Never taken", step, NULL, 0, 0, 0}};
int plugin_imeth_count(void) { return 1; }
