// Chemical reactions written as notation, and the equations that stand for them.
//
// A reaction has a number, two sides (sums of substances with whole coefficients, such as 2A + B)
// and forward and reverse rate constants. A generator keeps a document's reactions, derives the
// substances they involve with their initial concentrations, and writes each reaction as a block of
// equations: one rate variable per reaction (mass-action kinetics), its two constants, and the
// INIT and d/dt equation of every substance, each written once in the block of the lowest-numbered
// reaction the substance takes part in.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cstring.h"
#include "engine/rcptr.h"

namespace tolvane::chemrxn {

// One term of a side: a whole coefficient (at least 1) and a substance name as written.
struct term {
    int coef = 1;
    std::string name;
};

// A reaction side, shared by reference count between copies of a reaction.
class enode : public RCObj {
public:
    ~enode() override = default;
    virtual std::string text() const = 0;
};

class side : public enode {
public:
    side() = default;
    explicit side(std::vector<term> t) : terms_(std::move(t)) {}
    // Compact form: terms joined by '+', each its coefficient (left out when 1) and name, no
    // spaces; "2 A + B" reads "2A+B".
    std::string text() const override;
    const std::vector<term>& terms() const { return terms_; }

private:
    std::vector<term> terms_;
};

// Parses one side; xerr_parse at the offending token on a fault.
RCPtr<enode> parse(const std::string& text);

class rxn {
public:
    rxn() = default;
    rxn(int n, RCPtr<enode> lhs, RCPtr<enode> rhs, float kf, float kr)
        : num_(n), lhs_(std::move(lhs)), rhs_(std::move(rhs)), kf_(kf), kr_(kr) {}
    // Parses both sides (xerr_parse on a fault).
    rxn(int n, const std::string& lhs, const std::string& rhs, float kf, float kr)
        : rxn(n, parse(lhs), parse(rhs), kf, kr) {}
    virtual ~rxn();

    int getNum() const { return num_; }
    const RCPtr<enode>& getLHS() const { return lhs_; }
    const RCPtr<enode>& getRHS() const { return rhs_; }
    float getKf() const { return kf_; }
    float getKr() const { return kr_; }

    // "RXN1 = K1f*A*B^2 - K1r*C" for reaction 1 with sides A + 2 B and C.
    std::string getRateEqn() const;
    // "K1f = 0.5", "K1r = 1" (default stream formatting of a float).
    std::string getKfEqn() const;
    std::string getKrEqn() const;

protected:
    int num_ = 0;
    RCPtr<enode> lhs_;
    RCPtr<enode> rhs_;
    float kf_ = 1.0f;
    float kr_ = 1.0f;
};

class rxn_error : public std::exception {
public:
    // "reaction <n> <text>"
    rxn_error(int n, const char* text);
    const char* what() const noexcept override { return msg_.c_str(); }

private:
    std::string msg_;
};

class sub_not_found : public std::exception {
public:
    // Substance "<name>" not found
    explicit sub_not_found(const std::string& name);
    const char* what() const noexcept override { return msg_.c_str(); }

private:
    std::string msg_;
};

class gen;

// A set of reactions by number.
class generator {
public:
    virtual ~generator() = default;
    virtual void add(const rxn& r) = 0;
    virtual bool exists(int n) const = 0;
    virtual const rxn& find(int n) const = 0;
    virtual void remove(int n) = 0;
    // The highest reaction number plus 1, or 1 when there are none.
    virtual int unique() const = 0;
    // Substance names in case-insensitive order, spelt as first met.
    virtual std::vector<std::string> list_subs() const = 0;
    virtual float get_init(const std::string& name) const = 0;
    virtual void set_init(const std::string& name, float value) = 0;
    // The INIT (gen_init) and d/dt (gen_diff) equations of the substances whose lowest reaction
    // is n, one a line, each line begun by prefix when it is not null.
    virtual std::string gen_init(int n, const char* prefix) const = 0;
    virtual std::string gen_diff(int n, const char* prefix) const = 0;

    // The equation block of reaction n: a comment with the reaction, its rate and constant
    // equations, and the INIT and d/dt equations written in this block.
    std::string generate(int n) const;

    // A new empty generator, owned by the caller.
    static gen* create();
};

class gen : public generator {
public:
    struct Sub {
        std::map<int, int> rxns;  // reaction number -> net coefficient (negative when consumed)
        float init = 0.0f;
    };

    void add(const rxn& r) override;
    bool exists(int n) const override { return rxns_.count(n) != 0; }
    const rxn& find(int n) const override;
    void remove(int n) override;
    int unique() const override;
    // The reaction numbers in increasing order.
    std::vector<int> numbers() const;
    std::vector<std::string> list_subs() const override;
    float get_init(const std::string& name) const override;
    void set_init(const std::string& name, float value) override;
    std::string gen_init(int n, const char* prefix) const override;
    std::string gen_diff(int n, const char* prefix) const override;

private:
    // Rebuilds the substances' reaction maps from the reactions when they are out of date;
    // initial concentrations survive for substances still in a reaction.
    void update_smap() const;

    std::map<int, rxn> rxns_;
    mutable std::map<std::string, Sub, cstring::Less> subs_;
    mutable bool stale_ = false;
};

}  // namespace tolvane::chemrxn
