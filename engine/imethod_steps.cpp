// The five built-in integration methods. Each works on the IMETH_ARG block as a plug-in method
// does: it reads k1 (the derivatives at the current state), evaluates derivatives at trial states
// through imc_trial_step and leaves the combined derivative in out; the run then advances the model
// by one step with it. The stiff method alone reaches past the block, to the storage the model
// keeps between runs (its matrices and what it knows of them, engine/stiffmat.h), which a plug-in
// method cannot.
//
// The order of every sum below is part of the result: a compiled run must reproduce these steps
// bit for bit, so no expression may be regrouped, and no multiply and add are fused.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/imc.h"
#include "engine/imethod.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "engine/stiffmat.h"

namespace tolvane {

namespace {

// The state value i, through the y pointers.
inline double yv(const IMETH_ARG* a, int i) { return *a->y[i]; }

// The error weight of state i: e divided by |y_i| when |y_i| > 1.
inline double scaled(const IMETH_ARG* a, int i, double e) {
    const double y = std::fabs(yv(a, i));
    return y > 1 ? e / y : e;
}

// The next step size: h x factor, kept inside [dtmin, dtmax].
inline double next_step(const IMETH_ARG* a, double h, double factor) {
    double next = h * factor;
    if (next < a->dtmin)
        next = a->dtmin;
    else if (next > a->dtmax)
        next = a->dtmax;
    return next;
}

// Cash-Karp coefficients.
constexpr double ck_a31 = 0.075, ck_a32 = 0.225;
constexpr double ck_a41 = 0.3, ck_a42 = 0.9, ck_a43 = 1.2;
constexpr double ck_a51 = 0.2037037037037037, ck_a52 = 2.5, ck_a53 = 2.5925925925925926,
                 ck_a54 = 1.2962962962962963;
constexpr double ck_a61 = 0.029495804398148147, ck_a62 = 0.341796875, ck_a63 = 0.041594328703703706,
                 ck_a64 = 0.40034541377314814, ck_a65 = 0.061767578125;
// Fourth-order weights minus fifth-order weights: the difference of the embedded solutions.
constexpr double ck_e1 = 0.004293774801587311, ck_e3 = 0.018668586093857853,
                 ck_e4 = 0.034155026830808066, ck_e5 = 0.019321986607142856,
                 ck_e6 = 0.03910220214568039;
// Fifth-order weights: 37/378, 250/621, 125/594, 512/1771.
constexpr double ck_b1 = 0.09788359788359788, ck_b3 = 0.4025764895330113,
                 ck_b4 = 0.21043771043771045, ck_b6 = 0.2891022021456804;

// Kaps-Rentrop coefficients (gamma = 1/2).
constexpr double kr_e1 = 0.3148148148148148, kr_e2 = 0.19444444444444445, kr_e3 = 0,
                 kr_e4 = 1.1574074074074074;
constexpr double kr_b1 = 2.111111111111111, kr_b2 = 0.5, kr_b3 = 0.23148148148148148,
                 kr_b4 = 1.1574074074074074;

}  // namespace

int IMethod::euler(const IMETH_ARG* a) {
    if (a->n > 0) std::memcpy(a->out, a->k1, sizeof(double) * static_cast<size_t>(a->n));
    return 0;
}

// The midpoint method: the derivatives at y + h/2 x k1.
int IMethod::rk2(const IMETH_ARG* a) {
    imc_trial_step(a->model, a->k1, a->out, a->h / 2);
    return 0;
}

// The classic fourth-order method.
int IMethod::rk4(const IMETH_ARG* a) {
    const int n = a->n;
    const double h = a->h;
    double* w0 = a->work[0];
    double* w1 = a->work[1];
    double* w2 = a->work[2];
    imc_trial_step(a->model, a->k1, w0, h / 2);
    imc_trial_step(a->model, w0, w1, h / 2);
    imc_trial_step(a->model, w1, w2, h);
    const double* k1 = a->k1;
    double* out = a->out;
    int i = 0;
#if defined(__SSE2__)
    // Two elements at a time, each lane the scalar expression below, operation for operation.
    const __m128d six = _mm_set1_pd(6);
    for (; i + 2 <= n; i += 2) {
        const __m128d m = _mm_add_pd(_mm_loadu_pd(w0 + i), _mm_loadu_pd(w1 + i));
        const __m128d s =
            _mm_add_pd(_mm_add_pd(_mm_add_pd(m, m), _mm_loadu_pd(k1 + i)), _mm_loadu_pd(w2 + i));
        _mm_storeu_pd(out + i, _mm_div_pd(s, six));
    }
#endif
    for (; i < n; ++i) {
        const double m = w0[i] + w1[i];
        out[i] = (m + m + k1[i] + w2[i]) / 6;
    }
    return 0;
}

// Embedded Runge-Kutta 4(5) with Cash-Karp coefficients. Each stage forms its combination of the
// earlier derivatives divided by its node c in a work vector, then evaluates the derivatives at
// y + c h x combination into the same vector.
double IMethod::autos(const IMETH_ARG* a, double* next_h) {
    const int n = a->n;
    const double* k1 = a->k1;
    double* k2 = a->work[0];
    double* k3 = a->work[1];
    double* k4 = a->work[2];
    double* k5 = a->work[3];
    double* k6 = a->work[0];  // replaces k2 once k6 is formed
    double* out = a->out;
    double h = a->h;
    for (;;) {
        for (int i = 0; i < n; ++i) k2[i] = (0.2 * k1[i]) / 0.2;
        imc_trial_step(a->model, k2, k2, 0.2 * h);
        for (int i = 0; i < n; ++i) k3[i] = (ck_a31 * k1[i] + ck_a32 * k2[i]) / 0.3;
        imc_trial_step(a->model, k3, k3, 0.3 * h);
        for (int i = 0; i < n; ++i)
            k4[i] = (ck_a41 * k1[i] - ck_a42 * k2[i] + ck_a43 * k3[i]) / 0.6;
        imc_trial_step(a->model, k4, k4, 0.6 * h);
        for (int i = 0; i < n; ++i)
            k5[i] = -ck_a51 * k1[i] + ck_a52 * k2[i] - ck_a53 * k3[i] + ck_a54 * k4[i];
        imc_trial_step(a->model, k5, k5, h);
        for (int i = 0; i < n; ++i)
            k6[i] = (ck_a61 * k1[i] + ck_a62 * k2[i] + ck_a63 * k3[i] + ck_a64 * k4[i] +
                     ck_a65 * k5[i]) /
                    0.875;
        imc_trial_step(a->model, k6, k6, 0.875 * h);

        double err = 1e-100;
        for (int i = 0; i < n; ++i) {
            const double e = scaled(a, i,
                                    std::fabs(ck_e1 * k1[i] - ck_e3 * k3[i] + ck_e4 * k4[i] +
                                              ck_e5 * k5[i] - ck_e6 * k6[i]));
            if (e > err) err = e;
        }
        const double E = err * h;
        double factor = 0.99 * std::exp(0.2 * std::log(a->tol / E));
        if (factor < 0.1)
            factor = 0.1;
        else if (factor > 10)
            factor = 10;
        const double next = next_step(a, h, factor);
        if (E > a->tol && h > a->dtmin) {
            h = next;
            continue;
        }
        for (int i = 0; i < n; ++i)
            out[i] = ck_b1 * k1[i] + ck_b3 * k3[i] + ck_b4 * k4[i] + ck_b6 * k6[i];
        *next_h = next;
        return h;
    }
}

// Four-stage Rosenbrock method with Kaps-Rentrop coefficients (gamma = 1/2), without a time
// derivative term. The Jacobian is formed once per call; each retry refactors 2I - hJ.
double IMethod::stiff(const IMETH_ARG* a, double* next_h) {
    const int n = a->n;
    const double* k1 = a->k1;
    double* g1 = a->work[0];
    double* g2 = a->work[1];
    double* g3 = a->work[2];
    double* f3 = a->work[3];
    double* g4 = a->work[3];  // replaces f3 once g4 is formed
    double* out = a->out;
    double h = a->h;

    // J and A = 2I - hJ (engine/stiffmat.h).
    stiff_matrix& sys = imctx::of(a).store->stiff;
    sys.jacobian(a);
    for (;;) {
        sys.factor(a, h);

        std::memcpy(g1, k1, sizeof(double) * static_cast<size_t>(n));
        sys.solve(a, g1);

        for (int i = 0; i < n; ++i) g2[i] = 2 * g1[i];
        imc_trial_step(a->model, g2, g2, h);
        for (int i = 0; i < n; ++i) g2[i] = g2[i] - 8 * g1[i];
        sys.solve(a, g2);

        for (int i = 0; i < n; ++i) f3[i] = (1.92 * g1[i] + 0.24 * g2[i]) / 0.6;
        imc_trial_step(a->model, f3, f3, 0.6 * h);

        for (int i = 0; i < n; ++i) g3[i] = 14.88 * g1[i] + f3[i] + 2.4 * g2[i];
        sys.solve(a, g3);

        for (int i = 0; i < n; ++i) g4[i] = -0.896 * g1[i] - 0.432 * g2[i] - 0.4 * g3[i] + f3[i];
        sys.solve(a, g4);

        double err = 1e-100;
        for (int i = 0; i < n; ++i) {
            const double e = scaled(
                a, i, std::fabs(kr_e1 * g1[i] + kr_e2 * g2[i] + kr_e3 * g3[i] + kr_e4 * g4[i]));
            if (e > err) err = e;
        }
        const double E = err * h;
        double factor = 0.99 * std::sqrt(std::sqrt(a->tol / E));
        if (factor < 0.5)
            factor = 0.5;
        else if (factor > 2)
            factor = 2;
        const double next = next_step(a, h, factor);
        if (E > a->tol && h > a->dtmin) {
            h = next;
            continue;
        }
        for (int i = 0; i < n; ++i)
            out[i] = kr_b1 * g1[i] + kr_b2 * g2[i] + kr_b3 * g3[i] + kr_b4 * g4[i];
        *next_h = next;
        return h;
    }
}

}  // namespace tolvane
