// Numbers as text with a fixed count of significant digits, and doubles narrowed to 16-bit
// integers for pixel coordinates.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// x with `digits` significant digits (1 to 20): trailing zeros dropped; fixed form with a blank in
// front of a value that is not negative, unless the point would sit more than `digits` places
// right or more than two zeros left of the first digit, then exponent form ("1.23457e+6",
// "1.234e-4") without the blank. NaN is "NAN", infinities "INF" and "-INF".
std::string fmtdec(double x, int digits);

// Appends the fmtdec text of x without its leading blank; the string never grows past 255
// characters.
void catdec(double x, int digits, std::string& s);

// x rounded to the nearest integer in the current rounding mode and clamped to -32768..32767;
// NaN gives 0.
int16_t fx2s(double x);

}  // namespace tolvane
