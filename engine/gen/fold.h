// Constant folding shared by the code generators.
//
// An operation whose operands are all constants is computed while generating, with the same
// arithmetic or library function the generated code would use, and becomes a constant. It is left
// to run time instead when computing it raises invalid operation, overflow or division by zero:
// those flags are how a run notices a fault, and the compiled run must stop exactly where the
// interpreted one does. Inexact and underflow do not stop a run, so a folded operation does not
// raise them at run time (the allowed difference "quiet flags", engine/gen/codegen.h). The caller's
// floating-point environment (flags included) is left as it was.
#pragma once

#include <optional>

namespace tolvane::gen {

enum class arith { add, sub, mul, div };

std::optional<double> fold(arith op, double a, double b);
std::optional<double> fold_call(double (*fn)(double), double x);
std::optional<double> fold_call(double (*fn)(double, double), double a, double b);

// min and max as the interpreter's running minimum and maximum: b replaces a only when it is
// strictly smaller (larger), by a quiet comparison; so a NaN a is kept, a NaN b is passed over and
// of two equal values (0 and -0) the first stays. A signalling NaN makes the comparison raise
// invalid, so it is not folded.
std::optional<double> fold_min(double a, double b);
std::optional<double> fold_max(double a, double b);

// Sign-bit operations: never raise anything, always folded.
double fold_neg(double a);
double fold_abs(double a);

}  // namespace tolvane::gen
