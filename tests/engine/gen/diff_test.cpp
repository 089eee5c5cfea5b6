// The differential corpus: every model runs interpreted and compiled with every integration method,
// in lockstep, and the two are compared bit for bit after initialisation and after every stage of
// every step (tests/engine/gen/diff_harness.h). Then the whole run through model::run, its results
// and the data area at every poll of the observer.
//
// The only differences allowed are the closed list of the platform decisions, each asserted by its
// own table below: compiled AND and OR evaluate both operands; on x86 a NaN condition selects ELSE.
#include "diff_harness.h"
#include "tests/engine/gen/counting.h"
#include "tests/engine/test_model.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset.h"

namespace tolvane {
namespace {

using difftest::lockstep;
using difftest::whole_run;

using test::qnan;
using test::same;

using test::cells;
using test::points;

// The datasets the corpus looks up: #level (a curve), #flat (one point), #nan (quiet NaNs, so that
// a NaN reaches a condition without any flag raised) and #map (a 3 x 4 grid).
class corpus_client : public ModelClient {
public:
    corpus_client() {
        one["#level"] = RCPtr<XYDataset>(new points({0, 1, 2.5, 4, 7}, {1, 5, 3, -2, 0.5}));
        one["#flat"] = RCPtr<XYDataset>(new points({1}, {42}));
        one["#nan"] = RCPtr<XYDataset>(new points({0, 100}, {qnan, qnan}));
        two["#map"] = RCPtr<XYZDataset>(new cells(3, 4, {0, 0, 2, 5, 0, 1, 2, 3, 4, -1, -2, 8}));
    }
    RCPtr<XYDataset> getDataset(const std::string& name) override {
        auto it = one.find(name);
        if (it == one.end()) throw xerr("no dataset " + name);
        return it->second;
    }
    RCPtr<XYZDataset> getDataset2(const std::string& name) override {
        auto it = two.find(name);
        if (it == two.end()) throw xerr("no dataset " + name);
        return it->second;
    }

private:
    std::map<std::string, RCPtr<XYDataset>> one;
    std::map<std::string, RCPtr<XYZDataset>> two;
};

corpus_client& client() {
    static corpus_client c;
    return c;
}

const char* const methods[] = {"euler", "rk2", "rk4", "auto", "stiff"};
const char* const fixed_methods[] = {"euler", "rk2", "rk4"};

// Run settings shared by the corpus: a few dozen steps of every method.
// (Models with a custom DT give DT their own equations.)
const std::string common_settings =
    "STARTTIME = 0 DTMIN = 0.01 DTMAX = 0.5 TOLERANCE = 0.001 DTOUT = 0.5 ";
const std::string settings = common_settings + "STOPTIME = 3 DT = 0.25 ";

// An expression nested n levels deep: ((((x + 1) * 0.5 - 2) / 1.5 + ...)).
std::string deep(int n) {
    std::string e = "x";
    const char* ops[] = {" + 1.25", " * 0.5", " - 2", " / 1.5", " * x"};
    for (int k = 0; k < n; ++k) e = "(" + e + ops[k % 5] + ")";
    return e;
}

// n operands kept live until a call at the far right: x*1 + (x*2 + (... + sin(x))).
std::string live_across_call(int n) {
    std::string e = "sin(x) * cos(y)";
    for (int k = n; k >= 1; --k)
        e = "(x * " + std::to_string(k) + " - y / " + std::to_string(k + 1) + ") + (" + e + ")";
    return e;
}

// n symbol operands waiting for a call at the far right, the parameter p, the converter x, TIME
// and the reservoir w in turn: p + (x - (TIME + (w - (... + sin(x))))). Each is a read of the data
// area, computed only when the call is made.
std::string waiting_for_call(int n, const std::string& call) {
    const char* leaves[] = {"p", "x", "TIME", "w"};
    std::string e = call;
    for (int k = n; k >= 1; --k)
        e = std::string(leaves[k % 4]) + (k % 2 ? " - (" : " + (") + e + ")";
    return e;
}

// Many operands live at once: a balanced tree of products and sums over n leaves, with calls.
std::string wide(int lo, int hi) {
    if (lo == hi) return "(x + " + std::to_string(lo) + ")";
    const int mid = (lo + hi) / 2;
    const std::string a = wide(lo, mid), b = wide(mid + 1, hi);
    if ((hi - lo) % 3 == 0) return "max(" + a + ", exp(-" + b + " * 0.001))";
    return "(" + a + ((hi - lo) % 2 ? " * " : " - ") + b + " * 0.01)";
}

// A sum of n terms over x (and the index letter i when in_array): a body far longer than a short
// conditional branch reaches on PowerPC.
std::string huge_sum(int n, bool in_array) {
    std::string e = "x";
    for (int k = 1; k <= n; ++k) {
        e += k % 3 == 0 ? " - " : " + ";
        e += "x * " + std::to_string(k % 97 + 1) + (in_array && k % 5 == 0 ? " * i" : "");
    }
    return e;
}

// n converters in a chain: the later ones lie far beyond 32 KB into the data area.
std::string many_symbols(int n) {
    std::string t = "s1 = TIME + 1 ";
    for (int k = 2; k <= n; ++k)
        t += "s" + std::to_string(k) + " = s" + std::to_string(k - 1) + " * 0.999 + " +
             std::to_string(k % 7) + " ";
    return t + "FLOW z = s" + std::to_string(n) + " * 0.001 - z INIT z = 0 ";
}

#if defined(__x86_64__)
constexpr bool x86 = true;
#else
constexpr bool x86 = false;
#endif

// n levels nested to the right around `last`, level k (from 2 up to n + 1) made by `level` from
// k, the text inside it and the leaf x: x*(n+1) - (x*n - (... - (x*2 - last))). In the order
// written, every computed left operand would wait while everything to its right is computed.
using chain_level = std::string (*)(int k, const std::string& inner, const std::string& x);

std::string right_nested(int n, const std::string& x, const std::string& last, chain_level level) {
    std::string e = last;
    for (int k = 2; k <= n + 1; ++k) e = level(k, e, x);
    return e;
}

std::string num(int k) { return std::to_string(k); }

const int chain_levels = 120;
struct chain_shape {
    const char* name;
    chain_level level;
};
const chain_shape chain_shapes[] = {
    {"sums of calls",
     [](int k, const std::string& in, const std::string& x) {
         return "sin(" + x + "*" + num(k) + ")+(" + in + ")";
     }},
    {"differences", [](int k, const std::string& in,
                       const std::string& x) { return x + "*" + num(k) + "-(" + in + ")"; }},
    {"quotients", [](int k, const std::string& in,
                     const std::string& x) { return x + "*" + num(k) + "/(2+" + in + ")"; }},
    {"products of symbols",
     [](int k, const std::string& in, const std::string& x) {
         return "y" + num(k) + "*" + x + "+(" + in + ")";
     }},
    {"running minima of zeros of both signs and NaNs",
     [](int k, const std::string& in, const std::string& x) {
         const std::string terms[] = {"p*" + x, "m*" + x, "(nn+" + x + ")"};
         return "min(" + terms[k % 3] + "*" + num(k) + ", " + in + ")";
     }},
    {"running maxima of zeros of both signs and NaNs",
     [](int k, const std::string& in, const std::string& x) {
         const std::string terms[] = {"m*" + x, "(nn+" + x + ")", "p*" + x};
         return "max(" + terms[k % 3] + "*" + num(k) + ", " + in + ")";
     }},
    {"calls with two arguments",
     [](int k, const std::string& in, const std::string& x) {
         const std::string xk = x + "*" + num(k);
         if (k % 3 == 0) return "mod(" + xk + "+100, 1.5+(" + in + "))";
         if (k % 3 == 1) return "(0.5+" + xk + "*0.001)^(" + in + ")";
         return xk + "+(" + xk + "<" + in + ")";
     }},
    {"sums and minima of three",
     [](int k, const std::string& in, const std::string& x) {
         if (k % 2) return "sum(" + x + "*" + num(k) + ", y" + num(k) + "*" + x + ", " + in + ")";
         return "min(" + x + "*" + num(k) + ", " + in + ", m*" + x + ")";
     }},
    {"conditionals",
     [](int k, const std::string& in, const std::string& x) {
         const std::string xk = x + "*" + num(k);
         return "(IF " + xk + ">3 THEN " + xk + " ELSE -" + x + ")-(" + in + ")";
     }},
    {"elements at computed indices",
     [](int k, const std::string& in, const std::string& x) {
         return "b[mod(round(" + x + "*" + num(k) + "), 5)]*" + x + "-(" + in + ")";
     }},
};

// A chain as a converter over x, with the symbols y2, y3, ..., p = +0, m = -0 and nn, a quiet NaN;
// and again in an array equation whose leaves are elements times the letter. Above each chain, 30
// levels add -0 (which changes no value, not even a zero's sign or a NaN): the chain is computed
// with every register taken, and what its top levels choose, which would otherwise be hidden under
// levels such as min(p, ...), shows in the value.
std::string chain_model(chain_level level) {
    std::string t = "x = TIME + 0.5 p = 0 * x m = -p nn = #nan(1) b[0..4] = i * 0.25 + x ";
    for (int k = 2; k <= chain_levels + 1; ++k) t += "y" + num(k) + " = x * " + num(k % 7) + " ";
    auto under_full_registers = [](const std::string& chain) {
        std::string e = chain;
        for (int k = 0; k < 30; ++k) e = "m*x+(" + e + ")";
        return e;
    };
    t += "v = " + under_full_registers(right_nested(chain_levels, "x", "x", level)) + " ";
    t +=
        "a[1..3] = " + under_full_registers(right_nested(chain_levels, "(b[i]*i)", "b[i]", level)) +
        " ";
    return t + "FLOW w = v * 1e-9 + a[2] * 1e-9 - w INIT w = 0";
}

struct corpus_row {
    const char* name;
    std::string text;
    bool fixed_only = false;   // custom DT: only the fixed-step methods can run it
    bool past_faults = false;  // keep comparing after a counted exception was raised
    double stop = 3;           // STOPTIME
};

std::vector<corpus_row> corpus() {
    std::vector<corpus_row> rows = {
        {"operators",
         "a = 1.5 + TIME b = a*a - 3/a + (a - 1)*(-a) - 2^a + a^0.5 + -a^2 + 2^3^0.5 "
         "c = (a > 2) + (a >= 2)*2 + (a < 3)*4 + (a <= 3)*8 + (a = 2.5)*16 + (a <> 2.5)*32 "
         "d = (a > 2 AND b < 0) + (a > 3 OR b > 0)*2 + NOT (a > 2.5)*4 + (0 AND 1) + (1 OR 0)*8 + NOT 0 "
         "e = IF a > 2 THEN IF b > -5 THEN a ELSE b ELSE -a "
         "f = IF 1 THEN a ELSE b g = IF 0 THEN a ELSE b h = -0 * a k = 0 * -a "
         "FLOW x = b*0.01 + e*0.1 - x*0.2 INIT x = 1"},
        {"stateless built-ins",
         "a = 0.3 + TIME * 0.1 "
         "b1 = erf(a) + erfc(a) + gammaln(a + 1) + arcsin(a / 2) + arccos(a / 2) "
         "b2 = sinh(a) + cosh(a) + tanh(a) + arcsinh(a) + arccosh(a + 1) + arctanh(a / 2) "
         "b3 = abs(-a) + arctan(a) + cos(a) + exp(a) + int(a * 3) + log10(a) + logn(a) "
         "b4 = round(a * 3) + round(-2.5) + round(2.5) + sin(a) + sqrt(a) + tan(a) + int(-a) "
         "b5 = min(a, 1) + max(a, 1, 0.5) + min(3, a, -a, 2) + sum(a, 2, 3) + mean(a, 1, 2) "
         "b6 = mod(a * 7, 2) + mod(-a * 7, 2) + pi + stepsize + switch(a, 0.5) "
         "b7 = pulse(2, 0.5, 1) + step(3, 1) + squarepulse(1, 0.75) "
         "FLOW x = b1 + b2 + b3 + b4 + b5 + b6 + b7 - x INIT x = 0"},
        {"folded constants",
         "a = 2 < 3 b = sin(0.5) + sqrt(2) * min(1, 2) c = 1 + 2 * 3 - 4 / 8 d = mod(7, 3) "
         "e = NOT 2 + (1 AND 0) + (0 OR 2) f = round(2.5) + int(-0.5) + abs(-3) + max(1, 5, 2) "
         "FLOW x = a + b + c + d + e + f - x INIT x = 0"},
        {"floating-point faults",
         "a = TIME - 1 b = 1 / a c = sqrt(a) d = exp(a * 1000) e = logn(a) f = 0 * b "
         "g = a * 1e308 * 10 FLOW x = a INIT x = 0",
         false, true},
        {"flows, next values, initial values",
         "FLOW x = y - x * 0.5 INIT x = 2 d/dt(y) = -x INIT y = 0 z(t) = z(t - dt) + (x * 0.1) * dt "
         "INIT z = 1 w = w + dt * (1 - w) INIT w = 0 v' = -v INIT v = 3 "
         "NEXT p = q NEXT q = p INIT p = 1 INIT q = 2 r(t + dt) = r * 0.9 + x r(STARTTIME) = 5 "
         "c = x + y + p"},
        {"one-dimensional arrays",
         "a[1..5] = i * 2 + TIME b[5..1] = a[i] - i c[0] = 1 c[1..3] = a[i] * a[6 - i] c[4] = -1 "
         "s = a[1] + a[5] + b[3] + c[0] + a[1.5] + a[2.5] "
         "FLOW r[1..4] = a[i] * 0.1 - r[i] * 0.3 INIT r[1..4] = i "
         "FLOW q[4..1] = -q[i] INIT q[1..4] = i * i"},
        {"two-dimensional arrays",
         "m[1..3, 4..1] = i * 10 + j + TIME n[2, 1..3] = m[2, j] n[1, 1..3] = -j n[3, 3..1] = j * j "
         "o[1..2, 1..2] = m[i + 1, j * 2] + n[j, i] "
         "FLOW f[1..2, 3..1] = m[i, j] * 0.01 - f[i, j] INIT f[1..2, 1..3] = i - j"},
        {"three-dimensional arrays",
         "t[1..2, 3..1, 1..2] = i * 100 + j * 10 + k + TIME t2[2..1, 1..3, 2..1] = t[i, j, k] * 2 "
         "u1[1, 1..2, 2] = k * j u1[2, 1..2, 1..2] = t[2, j, k] u1[1, 1..2, 1] = 0 "
         "FLOW v[1..2, 1..2, 1..2] = t[i, j, k] * 0.1 - v[i, j, k] INIT v[1..2, 1..2, 1..2] = i + j + k "
         "NEXT n[1..2, 1..2, 1..2] = n[i, j, k] + t2[i, j, k] INIT n[1..2, 1..2, 1..2] = 0"},
        {"indices outside the array",
         "a[1..5] = i b1 = a[0] b2 = a[6] b3 = a[-3] b4 = a[1e10] b5 = a[-1e10] "
         "m[1..2, 1..3] = i * j c1 = m[3, 1] c2 = m[1, 4] c3 = m[0, 7] c4 = m[2, 3] "
         "FLOW x = 1 INIT x = 0",
         false, true},
        {"sizes from parameters",
         "n = 4 lo = 2 a[lo..n] = i * 1.5 b[n..lo] = a[i] + 1 FLOW x = a[n] + b[lo] INIT x = 0"},
        {"limits",
         "FLOW x = 1 INIT x = 0 LIMIT x <= 1.5 LIMIT x >= 0 FLOW y = -2 INIT y = 1 LIMIT y >= -0.5 "
         "z = TIME * 3 - 4 LIMIT z >= -1 LIMIT z <= 2 w = TIME LIMIT w >= 2 LIMIT w <= 1 "
         "a[1..4] = TIME * i - 2 LIMIT a >= -1 LIMIT a <= 3 "
         "FLOW r[1..3] = i - r[i] * 0.1 LIMIT r <= 2 INIT r[1..3] = 0 "
         "NEXT n = n + 1 INIT n = 0 LIMIT n <= 3"},
        {"netflow",
         "FLOW x = 1 - x * 0.3 INIT x = 0 nx = NETFLOW(x) FLOW y[1..3] = i * 0.1 - y[i] INIT y[1..3] = 0 "
         "n2 = NETFLOW(y[2]) n5 = NETFLOW(y[5]) n0 = NETFLOW(y[0]) "
         "FLOW z[1..2, 1..2] = i + j INIT z[1..2, 1..2] = i * j nz[1..2, 1..2] = NETFLOW(z[j, i])"},
        {"stateful built-ins",
         "x = TIME * 2 + 1 d1 = delay(x, 1) d2 = delay(x, 0.5, 7) i1 = init(x) "
         "r1 = random(0, 1, 5) r2 = normal(0, 1, 6) r3 = binomial(10, 0.3, 7) r4 = poisson(3, 8) "
         "a[1..3] = delay(x * i, 0.25 * i) b[3..1] = random(i, i + 1, 9 + i) c[1..3] = init(x * i) "
         "FLOW y = d1 + r1 - y INIT y = 0 FLOW z = delay(y, 0.5) - z INIT z = 1"},
        {"seeded generators in a redefined descending array",
         "b[3..1] = random(i, i + 1, 9 + i) b[2..1] = normal(i, 0.5, 4) + b[i + 1] "
         "FLOW z[1..3] = b[4 - i] - z[i] INIT z[1..3] = 0"},
        {"graph tables and datasets",
         "g = GRAPH(TIME) (0, 0) (1, 2) (1.5, -1) (3, 1) g2 = GRAPH(TIME * 2 - 1) (0, 0), (10, 100) "
         "l = #level(TIME * 2) f = #flat(TIME) mp = #map(TIME, TIME * 1.5) "
         "a[1..3] = #level(TIME + i) * i ga[3..1] = GRAPH(i + TIME) (1, 1) (3, 9) (5, 25) "
         "FLOW x = g + l + mp - x INIT x = 0"},
        {"conveyors, ovens and queues",
         "x = conveyor(1, 0.75) ox = outflow(x) mx = maxinflow(x) "
         "x2 = conveyor(TIME + 1, 0.5, 3) o2 = outflow(x2) "
         "v = oven(1, 0.5, 2) sv = ostate(v) ov = outflow(v) mv = maxinflow(v) "
         "v2 = oven(1, 0.5, 3, 2) ov2 = outflow(v2) "
         "q = queue(2, 0, 3) p = qpop(q, 10, 4) ps = qpops(q, 2.5, 1) "
         "ca[3..1] = conveyor(i, 0.5) oa[1..3] = outflow(ca[i]) "
         "va[1..2] = oven(i, 0.5, 1) sa[1..2] = ostate(va[i]) "
         "qa[2..1] = queue(i, 1) pa[1..2] = qpop(qa[i], 1, 100) "
         "FLOW s = ox + o2 + ov + p + ps - s INIT s = 0"},
        {"initial root finder",
         "ROOTI x = x^2 - 2 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x * 3 "
         "GUESS u = 1 GUESS w = 1 ROOTI u = u + s - 3 ROOTI w = u * w - 2 s = w "
         "LIMIT u >= -10 LIMIT u <= 10 LIMIT w >= -10 LIMIT w <= 10 FLOW z = y - z INIT z = 0"},
        {"step root finder",
         "ROOTS y = y - x * 3 GUESS y = 0 LIMIT y >= -100 LIMIT y <= 100 FLOW x = 1 INIT x = 1 "
         "ROOTS r = r * r - 4 - TIME GUESS r = 1 LIMIT r >= 0 LIMIT r <= 10 q = r * 2 "
         "FLOW z = y * 0.1 + q - z INIT z = 0"},
        {"failed root solve",
         "ROOTI x = x^2 + 1 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x + 1 FLOW z = 1 INIT z = 0",
         false, true},
        {"failed root solve only copied",
         "ROOTI x = x^2 + 1 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x FLOW z = 1 INIT z = 0",
         false, true},
        {"custom DT accepting and rejecting",
         "INIT DT = 0.1 NEXT DT = IF DT <= 0.1 THEN 0.2 ELSE 0.1 FLOW x = 1 - x INIT x = 0 "
         "n = delay(x, 0.3) NEXT c = c + 1 INIT c = 0",
         true},
        {"custom DT with stateful condition",
         "INIT DT = 0.25 NEXT DT = IF random(0, 1, 3) < 0.6 OR DT < 0.2 THEN 0.25 ELSE 0.125 "
         "FLOW x = TIME - x INIT x = 1",
         true},
        {"array functions",
         "a[1..4] = i * i + TIME s = arraysum(a[*]) m = arraymean(a[*]) d = arraystddev(a[*]) "
         "FLOW x = s * 0.01 + m * 0.1 + d - x INIT x = 0"},
        {"deep nesting", "x = TIME + 0.5 y = " + deep(60) + " z = -" + deep(25) +
                             " FLOW w = y * 1e-9 + z * 1e-9 INIT w = 0"},
        {"many operands live across calls",
         "x = TIME + 0.5 y = 2 - TIME * 0.25 u = " + live_across_call(24) + " v = " + wide(1, 40) +
             " FLOW w = u * 0.001 + v * 1e-6 - w INIT w = 0"},
        {"huge conditional and loop bodies",
         "x = TIME + 0.5 y = IF x > 1 THEN " + huge_sum(3000, false) +
             " ELSE -1 "
             "a[3..1] = " +
             huge_sum(3000, true) + " FLOW w = y * 1e-6 + a[2] * 1e-6 - w INIT w = 0",
         false, false, 0.5},
        {"indices computed by calls",
         "m[1..3, 3..1] = i * 10 + j n[1..3, 1..3] = m[round(sin(i) * 0.4 + i), int(sqrt(j * j + 0.5))] "
         "p[1..3] = m[i, max(1, min(3, round(TIME * 2)))] + m[4 - i, 1 + mod(i + round(TIME), 3)] "
         "FLOW q[1..3] = n[i, 4 - i] * 0.01 - q[i] INIT q[1..3] = 0"},
        {"arrays with limits, netflow and delays",
         "lo = TIME - 1 FLOW a[3..1, 1..2] = i - j * a[i, j] INIT a[1..3, 1..2] = i * j "
         "LIMIT a >= lo LIMIT a <= 2.5 na[1..3, 2..1] = NETFLOW(a[i, j]) "
         "da[1..2, 1..3] = delay(a[j, i], 0.5, -1) NEXT s[1..2] = s[i] + da[i, 3] INIT s[1..2] = 0 "
         "LIMIT s <= 4"},
        {"references in trial flows",
         "k = 3 FLOW x = k * x * 0.1 - DT * y INIT x = 1 FLOW y = x - TIME * y INIT y = 0 "
         "NEXT n = n + x INIT n = 0 c = x + n + k"},
        {"many symbols", many_symbols(1500), false, false, 1},
        {"large strides",
         "a[1..2, 5000..1] = i * 0.5 + j * 0.001 + TIME b = a[2, 4999] + a[1, 1] bad = a[2, 5001] "
         "FLOW r[2..1, 1..3] = a[i, j * 1000] * 0.01 - r[i, j] INIT r[1..2, 1..3] = 0 "
         "nr = NETFLOW(r[2, 3])",
         false, false, 0.5},
        {"extreme indices",
         "m[1..2, 1..3] = i * j e1 = m[2147483647, 1] e2 = m[-2147483648, 2] e3 = m[1, 2147483647] "
         "e4 = m[2, -2147483648] e5 = m[4294967297, 1] e6 = m[2, 3] a[-2..2] = i e7 = a[-2] e8 = a[3] "
         "FLOW x = 1 INIT x = 0",
         false, true},
        {"letters plus constants at the ends of the int range",
         "x[2147483645..2147483647] = i - 2147483600 y[2147483646..2147483647] = x[i + 1] "
         "w[-2147483648..-2147483646] = i + 2147483700 z[-2147483648..-2147483647] = w[i - 1] "
         "v[2147483646..2147483647] = x[i + 2] + x[i - 3] u[1..4] = u[i] * 0 + x[2147483647] "
         "FLOW r[1..4] = r[i - 1] * 0.5 + r[i + 1] - r[i] + r[i] * TIME INIT r[1..4] = i "
         "FLOW q[4..1] = q[i + 1] - q[i - 1] * 2 + q[i] INIT q[1..4] = 5 - i",
         false, true},
        {"element reads that stay inside their arrays",
         "D = 0.5 INIT u[1..8] = IF i = 4 THEN 100 ELSE i FLOW u[1] = D*(u[2] - u[1]) "
         "FLOW u[2..7] = D*(u[i - 1] - 2*u[i] + u[i + 1]) FLOW u[8] = D*(u[7] - u[8]) "
         "w[0..9] = i * 0.25 + TIME v[8..1] = w[i + 1] * u[i] - w[i - 1] + w[9 - i] "
         "m[1..3, 2..5] = w[j] + u[i + 4] * w[j + 3] - v[j] "
         "NEXT n[3..6] = n[i] * 0.5 + w[i - 3] + u[i + 2] INIT n[3..6] = i "
         "FLOW s = v[1] + m[2, 3] + n[4] - s INIT s = 0"},
        {"stateful nodes in flows",
         "FLOW x = delay(TIME, 0.5) - x INIT x = 0 FLOW y[3..1] = delay(x * i, 0.25 * i) - y[i] "
         "INIT y[1..3] = i FLOW z = pulse(1, 0.5, 1) + step(2, 1) + squarepulse(0.75, 0.5) + stepsize - z "
         "INIT z = 0 FLOW w[1..2] = init(x + i) + random(0, 1, 11 + i) - w[i] INIT w[1..2] = 0"},
        {"failing step root finder",
         "ROOTS r = r * r + 1 - TIME * 0.01 GUESS r = 1 LIMIT r >= -10 LIMIT r <= 10 q = r * 2 "
         "FLOW z = 1 INIT z = 0",
         false, true},
        {"custom DT with netflow and state",
         "INIT DT = 0.2 NEXT DT = IF NETFLOW(x) < 0.1 THEN 0.2 ELSE 0.05 "
         "FLOW x = 1 - x + delay(x, 0.3) INIT x = 0 n = NETFLOW(x)",
         true},
        {"index saturated while a value is live",
         "x = 3 b[1..5] = i a[1..3] = x*x + (IF b[i*1000000000] > 0 THEN 1 ELSE 2) "
         "c[1..3] = x*x - b[i*1000000000 + 1] * 2 FLOW r = a[3] + c[2] INIT r = 0",
         false, true},
        {"element read saturated inside min and max",
         "p = 100 h[2147483640..2147483647] = 7 a[1..2] = max(h[i+2147483646], p) "
         "m[1..2] = min(h[i+2147483646], p) + max(p, h[i+2147483645]) FLOW r = a[2] + m[2] INIT r = 0",
         false, true},
        {"elements two at a time",
         "k1 = 0.5 + TIME k2 = 2 k3 = 3 k4 = 4 k5 = 5 k6 = 6 k7 = 7 a[-3..3] = i * 0.5 + TIME "
         "b[-3..3] = -a[i] * k1 + 2 * 3 * a[i] / (a[i] - 0.5) + (a[i] - 0.5) / (a[i] - 0.5) "
         "c[1..2] = a[i] + a[i + 1] c1[1..1] = a[i] * 2 d[0..5] = d[i + 1] + a[i - 3] d[6] = 1 "
         "e[1] = 1 e[2..6] = e[i - 1] * 2 + a[i - 3] "
         "f[1..5] = k1 + k2 * a[i - 2] - k3 / a[i - 1] + k4 * a[i - 3] - k5 + k6 * k7 "
         "+ a[i - 2] * k1 * k2 "
         "g[1..3] = 1 + (2 * (3 - (4 / (5 + (6 * (7 - (8 / (9 + (1 - (2 * (3 + a[i])))))))))))"
         " h[1..2] = a[i - 3] + a[i - 2] + a[i - 1] + a[i] + a[i + 1] "
         "FLOW r[1..7] = -r[i] * k1 + b[i - 4] * 0.01 INIT r[1..7] = i "
         "NEXT n[1..5] = n[i] * 0.5 + c[1] + a[i - 3] INIT n[1..5] = i "
         "FLOW s = b[1] + d[2] + e[3] + f[2] + g[1] + h[2] + n[2] - s INIT s = 0",
         false, true},
        {"many operands in array equations",
         "x = TIME + 0.5 y = 1 a[1..3, 2..1] = " + live_across_call(12) +
             " * i - j "
             "FLOW b[1..3] = a[i, 1] * 0.01 - b[i] INIT b[1..3] = 0"},
    };
    // Under five levels that hold a value each, sum(a0, a1, a2) computes a2 and then a1 before
    // a0, each needing more registers than those before it; they are still added as written,
    // (a0 + a1) + a2, which is one ulp from a1 + (a0 + a2) here.
    rows.push_back({"sum of operands computed from the last down",
                    "x = 1 a = 30 b = -0.7 v = x*6 - (x*5 - (x*4 - (x*3 - (x*2 - sum(x*3e16, "
                    "(a*2 + a*3)*0.1, ((b*2 + b*3) * (b*4 - b*5))*1e16))))) "
                    "FLOW w = v * 1e-16 - w INIT w = 0"});
    // Without stateful built-ins, root finders or plug-ins the stage functions are first made as
    // leaf functions, whose data area is in a register that calls change.
    const std::pair<int, const char*> waiting[] = {{16, "16 symbol operands waiting for a call"},
                                                   {40, "40 symbol operands waiting for a call"},
                                                   {120, "120 symbol operands waiting for a call"}};
    for (const auto& [n, name] : waiting)
        rows.push_back({name, "p = 2 x = TIME + 0.5 v = " + waiting_for_call(n, "sin(x)") +
                                  " a[1..3] = " + waiting_for_call(n, "b[i] * cos(x * i)") +
                                  " b[1..3] = x * i FLOW w = v * 0.001 + a[2] * 0.001 - " +
                                  waiting_for_call(n, "exp(-w)") + " * 0.01 INIT w = 1"});
    // The PowerPC back end reorders only arithmetic on operands it has not yet computed: it keeps
    // calls, conditionals and element reads in the order written and runs out of registers here.
    if (x86)
        for (const chain_shape& c : chain_shapes)
            rows.push_back({c.name, chain_model(c.level), false, true});
    return rows;
}

std::string text_of(const corpus_row& r) {
    return common_settings + "STOPTIME = " + std::to_string(r.stop) + " " +
           (r.fixed_only ? "" : "DT = 0.25 ") + r.text;
}

TEST(Differential, CorpusInLockstepWithEveryMethod) {
    for (const corpus_row& r : corpus()) {
        for (const char* m : methods) {
            if (r.fixed_only && std::string(m) != "euler" && std::string(m) != "rk2" &&
                std::string(m) != "rk4")
                continue;
            difftest::options o;
            o.past_faults = r.past_faults;
            const int steps = lockstep(r.name, text_of(r), client(), m, o);
            EXPECT_GT(steps, 0) << r.name << " [" << m << "] ran no step";
        }
    }
}

TEST(Differential, CorpusWholeRuns) {
    for (const corpus_row& r : corpus())
        for (const char* m : methods) whole_run(r.name, text_of(r), client(), m);
}

// The stage functions are also entered with the same vector as input and output (a method may
// pass k1 for both), and a trial flow that only moves the trial slots leaves the values alone.
TEST(Differential, TrialFlowsWithSharedVectors) {
    const std::string text =
        settings +
        "FLOW x = y - x * 0.5 INIT x = 2 FLOW y = -x + NETFLOW(x) a[1..3] = x * i "
        "FLOW b[3..1] = a[i] - b[i] * NETFLOW(y)";
    difftest::side in(text, client(), false), co(text, client(), true);
    std::vector<double> vin, vco;
    in.run([&](model& m) { vin.assign(static_cast<size_t>(m.init_i()), 0.5); });
    co.run([&](model& m) { vco.assign(static_cast<size_t>(m.init_c()), 0.5); });
    for (double h : {0.0, 0.125, -0.5}) {
        in.run([&](model& m) { m.tflow_i(h, vin.data(), vin.data()); });
        co.run([&](model& m) { m.tflow_c(h, vco.data(), vco.data()); });
        difftest::compare("shared trial vector, h = " + std::to_string(h), in.m(),
                          in.snap({{vin.data(), static_cast<int>(vin.size())}}, {}),
                          co.snap({{vco.data(), static_cast<int>(vco.size())}}, {}));
        in.run([&](model& m) { m.step_i(h, vin.data(), vin.data()); });
        co.run([&](model& m) { m.step_c(h, vco.data(), vco.data()); });
        difftest::compare("shared step vector, h = " + std::to_string(h), in.m(),
                          in.snap({{vin.data(), static_cast<int>(vin.size())}}, {}),
                          co.snap({{vco.data(), static_cast<int>(vco.size())}}, {}));
    }
}

// n values waiting on the operand stack while a call that ends the chain is made, at the edge of
// the slots that once held them (31, 32) and well beyond: v = w + sum(w, w + sum(w, ... call)),
// two waiting values for each level of nesting that the parser allows. The values are computed
// terms, elements at constant and at letter indices and NETFLOW; the calls are a GRAPH look-up, an
// array function, a plug-in function that counts its calls (tick, tests/engine/gen/counting.h)
// and pulse with such calls as arguments. Each chain is a scalar and an array equation over two
// letters (the element d[i, j] only the latter). The counter is kept for each side, so that the
// values it gives show the order of the calls too.
TEST(Differential, ManyValuesWaitingForACall) {
    const test::counting counter;
    const char* const values[] = {"p*p", "a[2]", "d[i, j]", "NETFLOW(r)"};
    const char* const calls[] = {"GRAPH(TIME) (0, 0) (10, 10)", "arraysum(a[*])", "tick(TIME)",
                                 "pulse(tick(1), 0.5, tick(0))"};
    auto chain = [](int n, const std::string& value, const std::string& call) {
        std::string e = call;
        if (n % 2) e = value + " + (" + e + ")";
        for (int k = 0; k < n / 2; ++k) e = value + " + sum(" + value + ", " + e + ")";
        return e;
    };
    int counts[2] = {0, 0};
    difftest::options opt;
    opt.enter = [&](int k) { test::counting::resume(counts[k]); };
    opt.leave = [&](int k) { counts[k] = test::counting::calls(); };
    for (int n : {31, 32, 120, 500})
        for (const char* value : values)
            for (const char* call : calls) {
                const bool letters = std::string(value) == "d[i, j]";
                const std::string text =
                    settings +
                    "p = TIME + 0.5 a[1..5] = i * 0.5 + TIME d[1..2, 1..3] = i * 10 + j + TIME "
                    "FLOW r = 1 - r * 0.5 INIT r = 0 v[1..2, 1..3] = " +
                    chain(n, value, call) + " s = " + (letters ? "0" : chain(n, value, call)) +
                    " FLOW w = v[2, 3] * 1e-3 + s * 1e-3 - w INIT w = 0";
                counts[0] = counts[1] = 0;
                const std::string name = std::to_string(n) + " x " + value + " waiting for " + call;
                EXPECT_GT(lockstep(name, text, client(), "rk4", opt), 0) << name;
                EXPECT_EQ(counts[0], counts[1]) << name;
            }
}

// ---- The allowed differences, one table each ------------------------------------------------------
//
// The closed list is in engine/gen/codegen.h; each table below is named after its entry ("quiet
// flags" is covered by the node tests, which leave inexact and underflow out). Each row is a model
// whose value v is computed at initialisation; the row gives the interpreted value and flags, and
// what generated code may give instead where the difference applies. Generated code must give one
// of the two (it may well not differ at all); elsewhere, and when the model holds no generated
// code, the compiled side must equal the interpreted one.

struct diff_row {
    const char* name;
    const char* text;
    double interp_value;
    int interp_flags;
    double comp_value;
    int comp_flags;
};

void check_difference_table(const char* table, const std::vector<diff_row>& rows, bool applies) {
    for (const diff_row& r : rows) {
        double v[2];
        int f[2];
        bool compiled = false;
        for (int k = 0; k < 2; ++k) {
            difftest::side s(r.text, client(), k == 1);
            if (k == 1 && s.m()) compiled = s.m()->has_code();
            s.run([&](model& m) {
                if (k == 0)
                    m.init_i();
                else
                    m.init_c();
                v[k] = *m.isym(m.find("v")).value_ptr();
            });
            ASSERT_EQ(s.error(), "") << table << ": " << r.name;
            f[k] = s.flags();
        }
        EXPECT_TRUE(same(v[0], r.interp_value))
            << table << ": " << r.name << " interpreted " << v[0];
        EXPECT_EQ(f[0], r.interp_flags)
            << table << ": " << r.name << " interpreted flags" << test::flag_names(f[0]);
        // Compiled: the interpreted outcome, or (where the difference applies to generated code)
        // exactly the allowed one; nothing else.
        const bool as_interpreted = same(v[1], r.interp_value) && f[1] == r.interp_flags;
        const bool as_allowed =
            applies && compiled && same(v[1], r.comp_value) && f[1] == r.comp_flags;
        EXPECT_TRUE(as_interpreted || as_allowed)
            << table << ": " << r.name << " compiled " << v[1] << ", flags"
            << test::flag_names(f[1]) << (compiled ? "" : " (no generated code)");
    }
}

constexpr int inv = FE_INVALID, ovf = FE_OVERFLOW, dz = FE_DIVBYZERO;

// Compiled AND and OR evaluate both operands: a fault in the operand the interpreter skips raises
// its flag in compiled code only. The value is the same.
TEST(AllowedDifference, AndOrEvaluateBothOperands) {
    check_difference_table(
        "both operands",
        {
            {"0 AND 1/z", "z = 0 a = 0 v = a AND 1 / z", 0, 0, 0, dz},
            {"1 OR 1/z", "z = 0 a = 1 v = a OR 1 / z", 1, 0, 1, dz},
            {"0 AND sqrt(-1)", "m = -1 a = 0 v = a AND sqrt(m)", 0, 0, 0, inv},
            {"1 OR logn(0)", "z = 0 a = 2 v = a OR logn(z)", 1, 0, 1, dz},
            {"0 AND overflow", "b = 1e300 a = 0 v = a AND b * b", 0, 0, 0, ovf},
            {"both evaluated anyway", "z = 0 a = 1 v = a AND 1 / z", 1, dz, 1, dz},
            {"no fault in the skipped operand", "z = 2 a = 0 v = a AND 1 / z", 0, 0, 0, 0},
        },
        true);
}

// On x86 a NaN condition selects ELSE; the interpreter (and PowerPC code) takes THEN. The NaN
// comes from a dataset, quietly, so no flag is raised either way.
TEST(AllowedDifference, NanConditionSelectsElseOnX86) {
    check_difference_table(
        "NaN condition",
        {
            {"IF NaN", "n = #nan(1) v = IF n THEN 1 ELSE 2", 1, 0, 2, 0},
            {"IF NaN in an array", "n = #nan(1) a[1..2] = IF n THEN i ELSE -i v = a[2]", 2, 0, -2,
             0},
            {"IF not NaN", "n = #nan(1) v = IF n <> n THEN 1 ELSE 2", 1, 0, 1, 0},
        },
        x86);
}

// Intermediates outside the double range are doubles in compiled code too: a product that
// overflows stays infinite and a quotient that underflows loses its digits, as interpreted.
TEST(AllowedDifference, NoneForIntermediatesOutsideTheDoubleRange) {
    check_difference_table(
        "double range",
        {
            {"overflow", "a = 1e300 v = a * a / a", std::numeric_limits<double>::infinity(), ovf, 0,
             0},
            {"underflow", "a = 1e-300 v = a * a / a", 0, 0, 0, 0},
            {"subnormal", "a = 1e-300 v = a * 1e-10 / a", 9.999999999999969e-11, 0, 0, 0},
            {"in range", "a = 1e150 v = a * a / a", 1e150, 0, 0, 0},
        },
        false);
}

}  // namespace
}  // namespace tolvane
