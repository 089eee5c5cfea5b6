// The argument block of an integration method together with the storage it points to.
#pragma once

#include "engine/array.h"
#include "engine/lu.h"
#include "engine/matrix.h"
#include "engine/plugin.h"

namespace tolvane {

class model;

// An IMETH_ARG followed by its storage: the work vectors, k1 and out as the rows of one matrix (work
// vectors first, then k1, then out), the LU matrices, and the pointers to the state values. A
// pointer to the block is what a method receives.
struct imctx : IMETH_ARG {
    // Sizes everything for the model's state and the method's needs, sets n and the model, points
    // y at every reservoir value slot when the method asks for it, and computes k1 = the current
    // flows (through the generated code when the model's fast flag is set).
    imctx(tolvane::model& m, const PLUGIN_IMETH& method);
    imctx(const imctx&) = delete;
    imctx& operator=(const imctx&) = delete;

    matrix<double> vectors;
    array<LUMatrix> lus;
    array<const double*> ys;
};

}  // namespace tolvane
