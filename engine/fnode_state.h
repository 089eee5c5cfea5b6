// The stateful built-ins that are not material handling: init, the random functions random,
// normal, binomial and poisson, and delay. Each is an fpanode whose records and plain functions
// are declared here, so that generated code can call the same functions.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/fpanode.h"
#include "engine/randgen.h"

namespace tolvane {

// The generator in the records of the random built-ins.
class RandGen {
public:
    // Seeds from the generator's address and a process-wide counter, so that unseeded functions
    // differ from element to element, node to node and run to run.
    void init();
    // Seeds from round_int(seed): a seeded function repeats its sequence on every run.
    void init(double seed);
    // Uniform in (0, 1).
    double rand() { return gen_.next(); }

    static int rcount;

private:
    void init_with(std::uint32_t s) { gen_.init(s ^ (s << 16)); }
    FibRandMul<250, 103> gen_;
};

// The most candidates a rejection loop of normal, binomial or poisson draws for one value; a value
// that needs more is NaN, so a parameter the method cannot serve never stops the run.
inline constexpr int max_draws = 10000;

// init(x): x's value at initialisation, for the whole run. A constant of the run.
class fnode_init : public fpanode {
public:
    struct RTI {
        double value;
    };
    fnode_init(int begin, int end, std::vector<exptr> args);
    static void sinit(void* rec, double x);
    // Refers to nothing that could make it vary.
    bool slink(std::vector<symbol*>&) const override { return false; }
    exptr clone() const override { return std::make_unique<fnode_init>(*this); }
};

// random(lo, hi [, seed]): uniform in (lo, hi), a new value at every step.
class fnode_random : public fpanode {
public:
    struct RTI {
        double value;
        RandGen gen;
    };
    fnode_random(int begin, int end, std::vector<exptr> args);
    static void sinit(void* rec);
    static void sinit_seed(void* rec, double seed);
    static void seval(void* rec, double lo, double hi);
    exptr clone() const override { return std::make_unique<fnode_random>(*this); }
};

// normal(mean, sd [, seed]): normal deviates by the polar method, two per pair of accepted draws.
class fnode_normal : public fpanode {
public:
    struct RTI {
        double value;
        RandGen gen;
        bool saved;    // a second deviate is waiting
        double spare;  // the waiting deviate
    };
    fnode_normal(int begin, int end, std::vector<exptr> args);
    static void sinit(void* rec);
    static void sinit_seed(void* rec, double seed);
    static void seval(void* rec, double mean, double sd);
    exptr clone() const override { return std::make_unique<fnode_normal>(*this); }
};

// binomial(p, n [, seed]): successes in n trials of probability p.
class fnode_binomial : public fpanode {
public:
    struct RTI {
        double value;
        RandGen gen;
        bool valid;   // the cached terms below are set
        int n;        // trials they were made for
        double p;     // probability (at most 1/2) they were made for
        double sq;    // sqrt(2 m (1 - p)), m = n p
        double lgn1;  // ln gamma(n + 1)
        double lnp;   // ln p
        double lnq;   // ln(1 - p)
    };
    fnode_binomial(int begin, int end, std::vector<exptr> args);
    static void sinit(void* rec);
    static void sinit_seed(void* rec, double seed);
    static void seval(void* rec, double p, double n);
    exptr clone() const override { return std::make_unique<fnode_binomial>(*this); }
};

// poisson(lambda [, seed]): Poisson deviates; by multiplying uniforms below 25, by rejection above.
class fnode_poisson : public fpanode {
public:
    struct RTI {
        double value;
        RandGen gen;
        double sq;      // sqrt(2 lambda)
        double lnl;     // ln lambda
        double g;       // exp(-lambda) below 25, else lambda ln lambda - ln gamma(lambda + 1)
        double lambda;  // the lambda they were made for (-infinity: none)
    };
    fnode_poisson(int begin, int end, std::vector<exptr> args);
    static void sinit(void* rec);
    static void sinit_seed(void* rec, double seed);
    static void seval(void* rec, double lambda);
    exptr clone() const override { return std::make_unique<fnode_poisson>(*this); }
};

// delay(input, d [, initial]): the input of d time units ago, interpolated linearly between the
// inputs of the steps; the initial value (by default the input at the start) before that.
class fnode_delay : public fpanode {
public:
    struct Elem {
        double time, value;
    };
    struct RTI {
        double value;
        std::deque<Elem> points;  // in time order
        double delay;
    };
    fnode_delay(int begin, int end, std::vector<exptr> args);
    static void sinit(void* rec, double d, double initial, double t0);
    static void seval(void* rec, double x, double t);
    static void sfree(void* rec);
    // Evaluates the input once: it gives the first step and, without an initial argument, the
    // initial value.
    void init() override;
    exptr clone() const override { return std::make_unique<fnode_delay>(*this); }
    // Code of init (engine/gen/gen_state.cpp): the input once, then gen_sinit_delay.
    void gen_init(CodeGen& g) override;
    // For generated code: what init does after evaluating, for element elem with indices index,
    // from v = {input, TIME, d, [initial,] T0} (the initial value only with three arguments).
    static int gen_sinit_delay(fnode_delay* node, int elem, const std::int32_t* index,
                               double* v) noexcept;
};

}  // namespace tolvane
