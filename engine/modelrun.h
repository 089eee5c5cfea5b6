// The argument block of an integration method together with the storage it points to.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/array.h"
#include "engine/lu.h"
#include "engine/matrix.h"
#include "engine/plugin.h"
#include "engine/stiffmat.h"

namespace tolvane {

class model;

// What a method's block points to: the work vectors, k1 and out as the rows of one matrix (work
// vectors first, then k1, then out), the LU matrices, and the pointers to the state values; and
// what the stiff method knows of its matrices. The model keeps the storage of its last run
// (model::take_imstore), so that runs one after another with the same method and state size (a
// batch, a fit) neither allocate it nor fault its pages in again; but no more than kept_at_most
// bytes of it (bytes()): LU matrices written beyond that are freed when the run ends, as is all of
// a storage that is still too large without them.
struct imstore {
    static constexpr std::size_t kept_at_most = std::size_t{64} << 20;

    // Sized for n state values and the method's needs; the values are not initialised.
    imstore(const PLUGIN_IMETH& method, int n);

    // The bytes of the storage: what is allocated, but of the LU matrices what has been written
    // (the pages never touched cost no memory).
    std::size_t bytes() const noexcept;
    // Frees the LU matrices (has_matrices() is then false) and answers the bytes left.
    std::size_t free_matrices() noexcept;
    bool has_matrices() const noexcept { return method->nlu == 0 || lus.allocated(); }
    // Allocates the LU matrices again after free_matrices.
    void alloc_matrices();

    const PLUGIN_IMETH* method;
    int n;
    matrix<double> vectors;
    array<LUMatrix> lus;
    array<const double*> ys;
    stiff_matrix stiff;
};

// An IMETH_ARG followed by its storage. A pointer to the block is what a method receives.
struct imctx : IMETH_ARG {
    // Takes the model's kept storage when it fits the method and the state, else makes it; zeroes
    // the vectors, sets n and the model, points y at every reservoir value slot when the method
    // asks for it, and computes k1 = the current flows (through the generated code when the
    // model's fast flag is set).
    imctx(tolvane::model& m, const PLUGIN_IMETH& method);
    // Gives the storage back to the model (the block's) for its next run.
    ~imctx();
    // The run context whose block a is: the built-in methods are given no other blocks.
    static const imctx& of(const IMETH_ARG* a) { return static_cast<const imctx&>(*a); }
    imctx(const imctx&) = delete;
    imctx& operator=(const imctx&) = delete;

    std::unique_ptr<imstore> store;
};

}  // namespace tolvane
