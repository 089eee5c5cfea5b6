// The built-in integration methods, written against the IMETH_ARG block exactly as a plug-in
// method would be.
#pragma once

#include "engine/plugin.h"

namespace tolvane {

struct IMethod {
    // Fixed-step methods: fill out with the step's combined derivative.
    static int euler(const IMETH_ARG* arg);
    static int rk2(const IMETH_ARG* arg);
    static int rk4(const IMETH_ARG* arg);
    // Variable-step methods: take a step of at most h, fill out, store the proposed next step
    // size through next_h and return the step size taken.
    static double autos(const IMETH_ARG* arg, double* next_h);
    static double stiff(const IMETH_ARG* arg, double* next_h);
};

}  // namespace tolvane
