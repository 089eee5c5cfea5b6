/* Records shared with plug-in shared objects.
 *
 * A plug-in exports built-in functions as an array of PLUGIN_FUNC records (data symbols
 * plugin_func_list and plugin_func_count) and integration methods as an array of PLUGIN_IMETH
 * records (plugin_imeth_list and plugin_imeth_count). The layouts are those of a C compiler for the
 * host; this header compiles as C and as C++.
 */
#ifndef TOLVANE_ENGINE_PLUGIN_H
#define TOLVANE_ENGINE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
namespace tolvane {
class model;
}
typedef tolvane::model* PLUGIN_MODEL;
extern "C" {
#else
typedef struct tolvane_model* PLUGIN_MODEL;
#endif

/* One argument of a plug-in function call (16 bytes). A plain argument is its value; an array
 * argument (its bit set in the function's mask) is the array's elements, doubles one after
 * another, and their count. The cells of one call lie one after another in argument order. */
typedef union PLUGIN_FUNC_ARG {
    double value;
    struct {
        double* data;
        int32_t count;
    } array;
} PLUGIN_FUNC_ARG;

/* One built-in function. The function is called with exactly nargs cells. Bit i of array_mask
 * (bit 0 the least significant) set means argument i is an array, written x[*] in a model. A
 * record with a negative nargs, or with a mask bit for an argument it does not take, is refused. */
typedef struct PLUGIN_FUNC {
    const char* name;
    double (*fn)(PLUGIN_FUNC_ARG* args);
    int32_t nargs;
    uint32_t array_mask;
} PLUGIN_FUNC;

/* The block an integration method receives. Vectors have n elements (the number of state values). */
typedef struct IMETH_ARG {
    double h;           /* step size: the fixed step, or the step to try */
    double dtmin;       /* DTMIN (variable-step methods) */
    double dtmax;       /* DTMAX (variable-step methods) */
    double tol;         /* TOLERANCE (variable-step methods) */
    const double** y;   /* pointers to the state values, when IMETH_WANTS_Y asks for them */
    double* work[8];    /* the scratch vectors asked for */
    double** lu[4];     /* row-pointer tables of the LU matrices asked for */
    double* k1;         /* derivatives at the current state */
    double* out;        /* where the method leaves the combined derivative */
    int32_t n;          /* number of state values */
    PLUGIN_MODEL model; /* to be passed back to the helper functions */
} IMETH_ARG;

/* Bits of PLUGIN_IMETH.flags. */
enum {
    IMETH_WANTS_Y = 1 /* the method reads the state values through the pointers y */
};

/* One integration method. Exactly one of fixed_step and variable_step is used: variable_step only
 * when fixed_step is null. */
typedef struct PLUGIN_IMETH {
    const char* name;        /* used by METHOD and the menus, matched case-insensitively */
    const char* description; /* shown in the method menu */
    /* Writes the step's combined derivative into out; the result is not used. */
    int (*fixed_step)(const IMETH_ARG* arg);
    /* Takes a step of at most h, writes the combined derivative into out, stores the proposed next
     * step size through next_h and returns the step size taken. */
    double (*variable_step)(const IMETH_ARG* arg, double* next_h);
    int32_t nwork;  /* scratch vectors needed, at most 8 */
    int32_t nlu;    /* LU matrices needed, at most 4 */
    uint32_t flags; /* IMETH_WANTS_Y, or 0 */
} PLUGIN_IMETH;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
