/*
 * Makes a ChemRxnGenerator and hands it over as a RxnGenerator.
 */
#include "app/chemrxn_generator.h"

namespace tolvane {

std::unique_ptr<RxnGenerator> make_chem_rxn_generator() {
    return std::make_unique<ChemRxnGenerator>();
}

}  // namespace tolvane
