/*
 * Parses reaction sides into terms and writes a reaction's rate and constant equations as text.
 * gen stores reactions in a map by number. It also keeps a substance map, from each substance to
 * its net coefficient in each reaction and its initial value. add and remove only mark that map
 * stale, and every substance query calls update_smap first, which rebuilds it. generate joins a
 * reaction's equations with the INIT and d/dt lines of the substances whose lowest-numbered
 * reaction it is.
 */
#include "engine/chemrxn.h"

#include <limits>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "engine/numeric.h"
#include "engine/token.h"
#include "engine/xerr.h"

namespace tolvane::chemrxn {

namespace {

// Line end of the generated equations, as in the equation text.
constexpr char eol = '\r';

// The standard stream's default formatting of a float: six significant digits, fixed or exponent
// form as the value needs, independent of the global locale.
std::string fmt(float v) {
    std::ostringstream os;
    // The classic locale keeps the decimal point a '.' whatever the global locale is; 0.5f prints
    // "0.5" and 1.0f prints "1".
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

const std::vector<term>& terms_of(const RCPtr<enode>& e) {
    // A static empty list, so a reference can be returned for a null side or a node that is not a
    // side.
    static const std::vector<term> none;
    const auto* s = e ? dynamic_cast<const side*>(e.get()) : nullptr;
    return s ? s->terms() : none;
}

[[noreturn]] void expect(const char* what, const token& t) {
    xerr_parse e(std::string(), t);
    e.expect(what, t);
    throw e;
}

// Reads either a bare name with coefficient 1, or a number, an optional '*', and a name; "2*A" and
// "2 A" both give coefficient 2 and name A.
term read_term(tokenizer& tk) {
    term r;
    token& t = tk[0];
    if (t.kind == token::ident) {
        r.name = t.text;
        tk.flush(1);
        return r;
    }
    if (t.kind != token::number) expect("constant or name", t);
    const int c = round_int(t.value);
    // The round trip rejects fractions such as 1.5, and c < 1 rejects 0 and negatives.
    if (static_cast<double>(c) != t.value || c < 1)
        throw xerr_parse("constant must be a positive integer", t);
    r.coef = c;
    tk.flush(1);
    if (tk[0].kind == token::times) tk.flush(1);
    if (tk[0].kind != token::ident) expect("name", tk[0]);
    r.name = tk[0].text;
    tk.flush(1);
    return r;
}

// c += d, held within [-INT_MAX, INT_MAX] so that huge coefficients cannot overflow.
void add_sat(int& c, int d) {
    const long long v = static_cast<long long>(c) + d;
    // Clamping to -INT_MAX rather than INT_MIN keeps std::abs in gen_diff representable.
    c = static_cast<int>(std::clamp<long long>(v, -INT_MAX, INT_MAX));
}

void append_side(std::string& out, const RCPtr<enode>& e) {
    for (const term& t : terms_of(e)) {
        out += '*';
        out += t.name;
        // A coefficient becomes a power in the mass-action product: the term 2 B writes "*B^2".
        if (t.coef != 1) out += '^' + std::to_string(t.coef);
    }
}

}  // namespace

std::string side::text() const {
    std::string out;
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        if (i > 0) out += '+';
        if (terms_[i].coef != 1) out += std::to_string(terms_[i].coef);
        out += terms_[i].name;
    }
    return out;
}

RCPtr<enode> parse(const std::string& text) {
    std::istringstream in(text);
    tokenizer tk(in, tokenizer::f_no_comments | tokenizer::f_no_exponent);
    std::vector<term> terms;
    // At least one term is required, so empty text fails in read_term at the end-of-input token.
    terms.push_back(read_term(tk));
    while (tk[0].kind != token::eof) {
        if (tk[0].kind != token::plus) expect("+", tk[0]);
        tk.flush(1);
        terms.push_back(read_term(tk));
    }
    return RCPtr<enode>(new side(std::move(terms)));
}

rxn::~rxn() = default;

std::string rxn::getRateEqn() const {
    const std::string n = std::to_string(num_);
    std::string out = "RXN" + n + " = K" + n + "f";
    // A null side appends nothing, leaving just the constant, as in "RXN1 = K1f - K1r".
    append_side(out, lhs_);
    out += " - K" + n + "r";
    append_side(out, rhs_);
    return out;
}

std::string rxn::getKfEqn() const { return "K" + std::to_string(num_) + "f = " + fmt(kf_); }

std::string rxn::getKrEqn() const { return "K" + std::to_string(num_) + "r = " + fmt(kr_); }

rxn_error::rxn_error(int n, const char* text)
    : msg_("reaction " + std::to_string(n) + " " + text) {}

sub_not_found::sub_not_found(const std::string& name)
    : msg_("Substance \"" + name + "\" not found") {}

std::string generator::generate(int n) const {
    const rxn& r = find(n);
    const std::string pad = "     ";
    std::string out = "{ " + std::to_string(n) + ": " + (r.getLHS() ? r.getLHS()->text() : "") +
                      " <--> " + (r.getRHS() ? r.getRHS()->text() : "") + " }" + eol;
    out += pad + r.getRateEqn() + eol;
    out += pad + r.getKfEqn() + eol;
    out += pad + r.getKrEqn() + eol;
    out += gen_init(n, pad.c_str());
    out += gen_diff(n, pad.c_str());
    return out;
}

gen* generator::create() { return new gen; }

void gen::add(const rxn& r) {
    // emplace never overwrites, so a duplicate number throws and leaves the map and the stale flag
    // as they were.
    if (!rxns_.emplace(r.getNum(), r).second) throw rxn_error(r.getNum(), "already exists");
    stale_ = true;
}

const rxn& gen::find(int n) const {
    auto it = rxns_.find(n);
    if (it == rxns_.end()) throw rxn_error(n, "not found");
    return it->second;
}

void gen::remove(int n) {
    if (rxns_.erase(n) == 0) throw rxn_error(n, "not found");
    stale_ = true;
}

int gen::unique() const {
    if (rxns_.empty()) return 1;
    // The map is ordered by number, so rbegin holds the highest.
    const int top = rxns_.rbegin()->first;
    // A reaction numbered at the int limit has no number above it: the limit itself comes back,
    // and adding under it reports that it exists.
    return top == std::numeric_limits<int>::max() ? top : top + 1;
}

std::vector<int> gen::numbers() const {
    std::vector<int> out;
    out.reserve(rxns_.size());
    for (const auto& entry : rxns_) out.push_back(entry.first);
    return out;
}

void gen::update_smap() const {
    if (!stale_) return;
    // Only the reaction maps are cleared, so each substance keeps its init value if it is still
    // found in a reaction.
    for (auto& [name, s] : subs_) s.rxns.clear();
    for (const auto& [n, r] : rxns_) {
        // Reaction 1, 2A + B <--> C, gives A {1: -2}, B {1: -1}, C {1: +1}. subs_[] creates a
        // missing substance with init 0.
        for (const term& t : terms_of(r.getLHS())) add_sat(subs_[t.name].rxns[n], -t.coef);
        for (const term& t : terms_of(r.getRHS())) add_sat(subs_[t.name].rxns[n], t.coef);
    }
    // Substances left in no reaction are dropped.
    for (auto it = subs_.begin(); it != subs_.end();)
        it = it->second.rxns.empty() ? subs_.erase(it) : std::next(it);
    stale_ = false;
}

std::vector<std::string> gen::list_subs() const {
    update_smap();
    std::vector<std::string> out;
    out.reserve(subs_.size());
    for (const auto& [name, s] : subs_) out.push_back(name);
    return out;
}

float gen::get_init(const std::string& name) const {
    update_smap();
    auto it = subs_.find(name);
    if (it == subs_.end()) throw sub_not_found(name);
    return it->second.init;
}

void gen::set_init(const std::string& name, float value) {
    update_smap();
    auto it = subs_.find(name);
    if (it == subs_.end()) throw sub_not_found(name);
    it->second.init = value;
}

std::string gen::gen_init(int n, const char* prefix) const {
    update_smap();
    std::string out;
    for (const auto& [name, s] : subs_) {
        // The map's first key is the substance's lowest reaction number, and it always exists
        // because update_smap erased substances without reactions.
        if (s.rxns.begin()->first != n) continue;
        if (prefix) out += prefix;
        out += "INIT " + name + " = " + fmt(s.init) + eol;
    }
    return out;
}

std::string gen::gen_diff(int n, const char* prefix) const {
    update_smap();
    std::string out;
    for (const auto& [name, s] : subs_) {
        if (s.rxns.begin()->first != n) continue;
        if (prefix) out += prefix;
        out += "d/dt(" + name + ") = ";
        for (const auto& [rn, c] : s.rxns) {
            // The sign comes first, then the magnitude unless it is 1: -2 writes "-2*RXN1", and 1
            // writes "+RXN1".
            out += c < 0 ? '-' : '+';
            const int a = std::abs(c);
            if (a != 1) out += std::to_string(a) + '*';
            out += "RXN" + std::to_string(rn);
        }
        out += eol;
    }
    return out;
}

}  // namespace tolvane::chemrxn
