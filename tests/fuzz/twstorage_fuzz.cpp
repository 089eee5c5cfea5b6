// Loads arbitrary bytes as a styled-text storage, then normalises it, builds its equations with a
// small reaction generator, inserts reactions and stores it again.
#include "storage/twstorage.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>

namespace {

using namespace tolvane;

// Keeps reactions in a map keyed by their number, offers the single substance "A" and reports 1 as
// every initial value, ignoring any value set.
class TinyGenerator : public RxnGenerator {
public:
    void add(const chemrxn::rxn& r) override {
        // A second reaction with the same number throws, and the harness's catch treats that as a
        // refusal.
        if (!rxns.emplace(r.getNum(), r).second) throw std::runtime_error("already exists");
    }
    bool exists(int n) const override { return rxns.count(n) != 0; }
    const chemrxn::rxn& find(int n) const override { return rxns.at(n); }
    // One past the largest stored number, capped: stored {5, 2000} gives 1001, and an empty map
    // gives 1.
    int unique() const override {
        // Bounded, so that a stored reaction number near the int limit does not run forever.
        return rxns.empty() ? 1 : std::min(rxns.rbegin()->first, 1000) + 1;
    }
    std::vector<std::string> list_subs() const override { return {"A"}; }
    float get_init(const std::string&) const override { return 1.0f; }
    void set_init(const std::string&, float) override {}
    // at() throws out_of_range for an unknown number; each side is cut to 64 characters so that
    // the generated text stays short.
    std::string generate(int n) const override {
        const chemrxn::rxn& r = rxns.at(n);
        return "RXN = " + r.getLHS()->text().substr(0, 64) + " - " +
               r.getRHS()->text().substr(0, 64) + "\r";
    }
    std::map<int, chemrxn::rxn> rxns;
};

std::unique_ptr<RxnGenerator> make_tiny() { return std::make_unique<TinyGenerator>(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The factory is set again for every input, before load, so every storage that builds its own
    // generator gets a TinyGenerator.
    TWStorage::set_rxn_generator_factory(&make_tiny);
    std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
    try {
        State::InStream in(is);
        TWStorage s;
        s.load(in);
        // fixText and getEquations run on a copy, so that s keeps the text as loaded for the
        // reaction passes and the save.
        TWStorage copy = s;
        copy.fixText();
        OffsetMap map;
        const std::string eq = copy.getEquations(&map);
        // The step 1 + size/64 gives about 65 probes, and every offset when the equations are
        // shorter than 64; for 130 characters it probes 0, 3, ..., 129.
        for (std::size_t x = 0; x <= eq.size(); x += 1 + eq.size() / 64) {
            map(static_cast<int>(x), false);
            map(static_cast<int>(x), true);
        }
        TinyGenerator g;
        s.extractChemRxns(g);
        s.insertChemRxns(g);
        std::ostringstream os;
        State::OutStream out(os);
        s.save(out);
        out.close();
    } catch (const std::exception&) {
    }
    return 0;
}
