#include "app/chemrxn_generator.h"

namespace tolvane {

void ChemRxnGenerator::add(const RxnRecord& r) {
    gen_.add(chemrxn::rxn(r.number, r.lhs, r.rhs, r.kf, r.kr));
}

RxnRecord ChemRxnGenerator::find(int n) const {
    const chemrxn::rxn& x = gen_.find(n);
    RxnRecord r;
    r.number = x.getNum();
    r.lhs = x.getLHS() ? x.getLHS()->text() : std::string();
    r.rhs = x.getRHS() ? x.getRHS()->text() : std::string();
    r.kf = x.getKf();
    r.kr = x.getKr();
    return r;
}

std::unique_ptr<RxnGenerator> make_chem_rxn_generator() {
    return std::make_unique<ChemRxnGenerator>();
}

}  // namespace tolvane
