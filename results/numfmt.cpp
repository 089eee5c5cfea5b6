/*
 * Formats doubles as decimal text with a chosen count of significant digits by taking the
 * round-to-nearest scientific text from to_chars and placing its decimal point anew. catdec
 * appends that text under a 255-character cap, and fx2s narrows a double to a 16-bit integer.
 */
#include "results/numfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tolvane {

std::string fmtdec(double x, int digits) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    digits = std::clamp(digits, 1, 20);
    const bool negative = x < 0;

    // Decimal record: the digit string and the exponent of its last digit, rounded to nearest.
    char buf[64];
    // With digits - 1 places after the point, the scientific form holds exactly `digits`
    // significant digits, rounded to nearest; 64 bytes hold 20 digits with sign, point and
    // exponent.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific,
                             digits - 1);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = sci.find('e');
    std::string sig;
    for (char c : sci.substr(0, e))
        if (c != '.') sig.push_back(c);
    // The exponent of the last digit: 1234.5 with 5 digits reads "1.2345e+03", so sig is "12345"
    // and the exponent is 3 - 4 = -1.
    int exponent =
        std::atoi(std::string(sci.substr(e + 1)).c_str()) - (static_cast<int>(sig.size()) - 1);

    // Trailing zeros go into the exponent.
    while (!sig.empty() && sig.back() == '0') {
        sig.pop_back();
        ++exponent;
    }
    int p = 0;  // digits in front of the decimal point
    // Zero strips to no digits and prints as " 0" with p 0.
    if (sig.empty()) {
        exponent = 0;
        sig.assign(1, '0');
    } else {
        p = static_cast<int>(sig.size()) + exponent;
    }

    std::string out;
    // p places the point: 0.000123 with 6 digits strips to sig "123", exponent -6, p -3, so it
    // prints "1.23e-4"; 1234.5 has p 4 and prints " 1234.5".
    if (p < -2 || p > digits) {
        if (negative) out.push_back('-');
        out.push_back(sig[0]);
        if (sig.size() > 1) {
            out.push_back('.');
            out.append(sig, 1, std::string::npos);
        }
        int shown = p - 1;
        out.push_back('e');
        out.push_back(shown < 0 ? '-' : '+');
        out += std::to_string(std::abs(shown));
        return out;
    }
    out.push_back(negative ? '-' : ' ');
    if (sig == "0") {
        out += sig;
    } else if (p <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-p), '0');
        out += sig;
    } else if (p < static_cast<int>(sig.size())) {
        out.append(sig, 0, static_cast<size_t>(p));
        out.push_back('.');
        out.append(sig, static_cast<size_t>(p), std::string::npos);
    } else {
        out += sig;
        // 1200 with 6 digits strips to sig "12" with exponent 2, and the two zeros come back here:
        // " 1200".
        out.append(static_cast<size_t>(exponent), '0');
    }
    return out;
}

void catdec(double x, int digits, std::string& s) {
    std::string t = fmtdec(x, digits);
    if (!t.empty() && t[0] == ' ') t.erase(0, 1);
    // A string already at the cap takes nothing; otherwise only as much of t as fits below 255 is
    // appended.
    if (s.size() >= 255) return;
    s.append(t, 0, 255 - s.size());
}

int16_t fx2s(double x) {
    if (std::isnan(x)) return 0;
    // Clamping is done on the double before the cast, so out-of-range values never reach the
    // conversion.
    double r = std::nearbyint(x);
    if (r > 32767.0) return 32767;
    if (r < -32768.0) return -32768;
    return static_cast<int16_t>(r);
}

}  // namespace tolvane
