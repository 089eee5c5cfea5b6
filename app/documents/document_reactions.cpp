// The document's reactions dialog: the equations' reactions edited in a generator of their own and
// written back into the text on OK.
#include "app/documents/chem_rxns.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "storage/chemrxn_generator.h"

namespace tolvane {

void TolvaneDoc::do_chemrxns(int reaction) {
    // The equations as they stand: the window's text when it is open.
    TWStorage text = current_equations();
    ChemRxnGenerator gen;
    try {
        text.extractChemRxns(gen);
    } catch (const std::exception& e) {
        error_msg(e.what());
        return;
    }
    std::uint8_t flags = crflags_;
    if (ChemRxns::DoModal(this, gen.engine(), flags, reaction) != msg::OK) return;
    try {
        text.insertChemRxns(gen);
    } catch (const std::exception& e) {
        error_msg(e.what());
        return;
    }
    crflags_ = flags;
    if (eqw_ != nullptr) {
        // The window shows the new text (its reaction objects measured with the new flags).
        eqw_->LoadStorage(text);
        eqw_->SetChanged(true);
    } else {
        equations_ = text;
    }
    SetModified(true);
}

}  // namespace tolvane
