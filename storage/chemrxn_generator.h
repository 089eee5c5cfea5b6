// The engine's reaction generator behind the interface the styled-text storage uses. It is the
// storage's generator from the start (TWStorage::set_rxn_generator_factory installs another).
#pragma once

#include <memory>

#include "storage/twstorage.h"
#include "engine/chemrxn.h"

namespace tolvane {

class ChemRxnGenerator : public RxnGenerator {
public:
    // chemrxn::rxn_error when the number is taken.
    void add(const chemrxn::rxn& r) override { gen_.add(r); }
    bool exists(int n) const override { return gen_.exists(n); }
    const chemrxn::rxn& find(int n) const override { return gen_.find(n); }
    int unique() const override { return gen_.unique(); }
    std::vector<int> numbers() const override;
    std::vector<std::string> list_subs() const override { return gen_.list_subs(); }
    float get_init(const std::string& name) const override { return gen_.get_init(name); }
    void set_init(const std::string& name, float value) override { gen_.set_init(name, value); }
    std::string generate(int n) const override { return gen_.generate(n); }

    chemrxn::gen& engine() { return gen_; }

private:
    chemrxn::gen gen_;
};

std::unique_ptr<RxnGenerator> make_chem_rxn_generator();

}  // namespace tolvane
