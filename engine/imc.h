/* The helper functions the program exports to integration methods, under their plain names.
 *
 * A method (built in or from a plug-in) receives an IMETH_ARG block and never advances the model
 * itself: it evaluates derivatives at trial states with imc_trial_step, may form a Jacobian with
 * imc_jacobian and solve linear systems with imc_lu_decomp and imc_lu_solve, and leaves the step's
 * combined derivative in out. This header compiles as C and as C++.
 */
#ifndef TOLVANE_ENGINE_IMC_H
#define TOLVANE_ENGINE_IMC_H

#include "engine/plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* out = the derivatives at the trial state value + h x in (in and out may be the same vector).
 * Should the model fail while evaluating them, out is filled with NaN and the failure is reported
 * by the run once the method returns. */
void imc_trial_step(PLUGIN_MODEL m, const double* in, double* out, double h);

/* Fills J (n x n, as a table of row pointers) with df_i/dy_j at the current state by forward
 * differences. Needs the state pointers y (method flag bit 0) and uses work vector 0 as scratch;
 * every state value is left exactly as it was. */
void imc_jacobian(const IMETH_ARG* arg, double** J);

/* In-place LU decomposition with scaled partial pivoting, and the matching solve; a must be the
 * row-pointer table of one of the block's LU matrices, scale n doubles of scratch. */
void imc_lu_decomp(double** a, double* scale, int n);
void imc_lu_solve(double** a, double* b, int n);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
