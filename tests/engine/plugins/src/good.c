/* A plug-in as an outside author writes it: plain C against the public headers. It adds two
 * functions and two integration methods; the methods use all four helpers the program exports. */
#include <stddef.h>

#include "engine/imc.h"
#include "engine/plugin.h"

/* The record layouts of a 64-bit host. */
_Static_assert(sizeof(PLUGIN_FUNC_ARG) == 16, "argument cell");
_Static_assert(offsetof(PLUGIN_FUNC_ARG, array.count) == 8, "array count");
_Static_assert(sizeof(PLUGIN_FUNC) == 24, "function record");
_Static_assert(offsetof(IMETH_ARG, y) == 32 && offsetof(IMETH_ARG, work) == 40 &&
                   offsetof(IMETH_ARG, lu) == 104 && offsetof(IMETH_ARG, k1) == 136 &&
                   offsetof(IMETH_ARG, out) == 144 && offsetof(IMETH_ARG, n) == 152 &&
                   offsetof(IMETH_ARG, model) == 160,
               "method argument block");
_Static_assert(sizeof(PLUGIN_IMETH) == 48, "method record");

/* 3a + b */
static double tripleplus(PLUGIN_FUNC_ARG* a) { return 3 * a[0].value + a[1].value; }

/* The sum of an array's elements times a factor. */
static double scaledsum(PLUGIN_FUNC_ARG* a) {
    double s = 0;
    for (int i = 0; i < a[0].array.count; ++i) s += a[0].array.data[i];
    return s * a[1].value;
}

const PLUGIN_FUNC plugin_func_list[] = {
    {"tripleplus", tripleplus, 2, 0},
    {"scaledsum", scaledsum, 2, 1},
};
const int32_t plugin_func_count = 2;

/* Heun's method: the mean of the slopes at both ends of an Euler step. */
static int heun(const IMETH_ARG* a) {
    imc_trial_step(a->model, a->k1, a->work[0], a->h);
    for (int i = 0; i < a->n; ++i) a->out[i] = 0.5 * (a->k1[i] + a->work[0][i]);
    return 0;
}

/* Linearly implicit Euler: out = (I - hJ)^-1 k1. */
static int limplicit(const IMETH_ARG* a) {
    double** m = a->lu[0];
    imc_jacobian(a, m);
    for (int i = 0; i < a->n; ++i)
        for (int j = 0; j < a->n; ++j) m[i][j] = (i == j ? 1.0 : 0.0) - a->h * m[i][j];
    imc_lu_decomp(m, a->work[1], a->n);
    for (int i = 0; i < a->n; ++i) a->out[i] = a->k1[i];
    imc_lu_solve(m, a->out, a->n);
    return 0;
}

const PLUGIN_IMETH plugin_imeth_list[] = {
    {"heun", "Heun's Method", heun, NULL, 1, 0, 0},
    {"limplicit", "Linearly implicit Euler", limplicit, NULL, 2, 1, 1},
};
const int32_t plugin_imeth_count = 2;
