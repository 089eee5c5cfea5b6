/*
 * Computes the values of a batch series and decides which system parameters are shown under the
 * model's integration method.
 */
#include "results/parameters.h"

#include <cmath>

namespace tolvane {

double MRunParm::value(int i) const {
    const double k = n - 1;
    // Linear interpolation: initial 1, final 3 and n 3 give 1, 2, 3.
    if (!geometric) return (initial * (k - i) + final * i) / k;
    // Geometric spacing interpolates the logarithms of the magnitudes and takes its sign from
    // initial: 1 to 100 over 3 runs gives 1, 10, 100.
    const double a = std::log(std::fabs(initial)), b = std::log(std::fabs(final));
    const double v = std::exp((a * (k - i) + b * i) / k);
    return initial < 0 ? -v : v;
}

bool imeth_fixed(int method) {
    const PLUGIN_IMETH* m = model::imeth_get(method);
    return m != nullptr && m->fixed_step != nullptr;
}

bool parameter_visible(const model& m, int i) {
    const bool fixed = imeth_fixed(m.get_imethod());
    switch (i) {
    case model::DT: return fixed;
    case model::DTMIN:
    case model::TOLERANCE: return !fixed;
    case model::DTMAX: return !fixed || m.get_udt();
    case model::ROOTTOL: return m.get_nroot() > 0;
    default: return true;
    }
}

}  // namespace tolvane
