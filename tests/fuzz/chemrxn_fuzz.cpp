// Parses arbitrary text as reaction sides. The first line is the left side, the rest the right.
// Whatever parses must read back the same from its compact form, and a generator must write the
// reaction's equations; anything else must fail with the parser's error at a place inside the text.
#include "engine/chemrxn.h"
#include "engine/xerr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace tolvane;

namespace {

// The side, or null after a clean refusal.
RCPtr<chemrxn::enode> side(const std::string& text) {
    try {
        return chemrxn::parse(text);
    } catch (const xerr_parse& e) {
        if (e.get_pos() < 0 || e.get_len() < 0 ||
            static_cast<std::size_t>(e.get_pos()) + static_cast<std::size_t>(e.get_len()) >
                text.size())
            std::abort();
        return RCPtr<chemrxn::enode>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = text.find('\n');
    const std::string ltext = text.substr(0, nl);
    const std::string rtext = nl == std::string::npos ? "A" : text.substr(nl + 1);

    RCPtr<chemrxn::enode> lhs = side(ltext), rhs = side(rtext);
    for (const RCPtr<chemrxn::enode>* s : {&lhs, &rhs}) {
        if (!*s) continue;
        const std::string compact = (*s)->text();
        RCPtr<chemrxn::enode> again = side(compact);
        if (!again || again->text() != compact) std::abort();
    }
    if (!lhs || !rhs) return 0;

    std::unique_ptr<chemrxn::gen> g(chemrxn::generator::create());
    g->add(chemrxn::rxn(1, lhs, rhs, 1.5f, 0.25f));
    g->add(chemrxn::rxn(2, rhs, lhs, 2.0f, 0.0f));
    const std::string block = g->generate(1) + g->generate(2);
    if (block.find("RXN1 = K1f") == std::string::npos) std::abort();
    for (const std::string& name : g->list_subs()) g->set_init(name, g->get_init(name) + 1);
    g->remove(1);
    g->generate(2);
    return 0;
}
