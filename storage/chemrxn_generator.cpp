/*
 * Wraps the engine's reaction generator for the styled-text storage and passes each call through,
 * except that numbers() lists only reaction numbers from 1 up.
 */
#include "storage/chemrxn_generator.h"

namespace tolvane {

std::vector<int> ChemRxnGenerator::numbers() const {
    std::vector<int> out;
    for (int n : gen_.numbers())
        if (n >= 1) out.push_back(n);
    return out;
}

std::unique_ptr<RxnGenerator> make_chem_rxn_generator() {
    return std::make_unique<ChemRxnGenerator>();
}

}  // namespace tolvane
