// The library's own special functions: erf, erfc and the inverse hyperbolic functions, computed
// from a short rational approximation and from logarithms (the C library's log, log1p and exp)
// instead of taken from the C library whole.
// The library flavour's built-in functions call these; the desktop program's call the C library.
//
// They live in a namespace of their own on purpose: the library is loaded into a Java runtime that
// has the C library's functions of the same names, and those must never be picked up instead.
#pragma once

namespace tolvane::mathx {

// Error function and its complement, from a Chebyshev fit of erfc whose fractional error stays
// below 1.2e-7 for every argument (so erf has an absolute error below 1.2e-7; erf(0) is -3e-8).
double erf(double x);
double erfc(double x);

// Inverse hyperbolic functions from their logarithmic forms, written near 0 and near 1 so that
// nothing cancels; within two units in the last place everywhere. asinh and atanh keep the sign of
// their argument, -0 included. acosh is NaN below 1 and atanh is NaN outside [-1, 1] (both with the
// invalid-operation flag), atanh(+-1) is +-infinity.
double asinh(double x);
double acosh(double x);
double atanh(double x);

}  // namespace tolvane::mathx
