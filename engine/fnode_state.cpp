/*
 * Implements the built-ins that keep a record per element between evaluations: init, random,
 * normal, binomial, poisson and delay. Each node gives fpanode a record size and static callbacks
 * for setup, evaluation and, for delay alone, freeing. The count passed with them is the number of
 * leading arguments for the evaluation callback; the rest feed setup, and an extra one selects the
 * seeded setup. The callbacks build the RTI in raw record memory with placement new and leave
 * their result in its value field. A draw loop that runs past max_draws leaves NaN.
 */
#include "engine/fnode_state.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "engine/builtin.h"
#include "engine/numeric.h"

namespace tolvane {

namespace {

constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

// Only valid once a setup callback has built an R in that memory.
template <class R>
R& rti(void* rec) {
    return *static_cast<R*>(rec);
}

// A reference to TIME, made by the node itself.
exptr time_ref() { return std::make_unique<isnode>(model::TIME); }

}  // namespace

// RandGen

int RandGen::rcount = 0;

// Without a seed, the object's address xor a counter bumped on each call seeds the generator. Two
// generators, or one set up twice, therefore start from different seeds.
void RandGen::init() {
    ++rcount;
    const auto here = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
    init_with(here ^ static_cast<std::uint32_t>(rcount));
}

// The seed goes through round_int, so seeds that round to the same integer give the same stream.
void RandGen::init(double seed) { init_with(static_cast<std::uint32_t>(round_int(seed))); }

// init

fnode_init::fnode_init(int begin, int end, std::vector<exptr> args)
    : fpanode(begin, end, std::move(args), 0, sizeof(RTI), PFE(&sinit), PFE(), nullptr) {}

// init has no evaluation callback, so the value caught at setup is kept for the run.
void fnode_init::sinit(void* rec, double x) { rti<RTI>(rec).value = x; }

// random

fnode_random::fnode_random(int begin, int end, std::vector<exptr> args)
    : fpanode(begin, end, std::move(args), 2, sizeof(RTI),
              args.size() > 2 ? PFE(&sinit_seed) : PFE(&sinit), PFE(&seval), nullptr) {}

void fnode_random::sinit(void* rec) {
    // Value-initialises the whole record before seeding, since the memory is raw.
    new (rec) RTI{};
    rti<RTI>(rec).gen.init();
}

void fnode_random::sinit_seed(void* rec, double seed) {
    new (rec) RTI{};
    rti<RTI>(rec).gen.init(seed);
}

void fnode_random::seval(void* rec, double lo, double hi) {
    RTI& r = rti<RTI>(rec);
    // fma forms (hi - lo) * u + lo with a single rounding; for lo = 2, hi = 5 and u = 0.5 it gives
    // 3.5.
    r.value = std::fma(hi - lo, r.gen.rand(), lo);
}

// normal

fnode_normal::fnode_normal(int begin, int end, std::vector<exptr> args)
    : fpanode(begin, end, std::move(args), 2, sizeof(RTI),
              args.size() > 2 ? PFE(&sinit_seed) : PFE(&sinit), PFE(&seval), nullptr) {}

void fnode_normal::sinit(void* rec) {
    new (rec) RTI{};
    rti<RTI>(rec).gen.init();
}

void fnode_normal::sinit_seed(void* rec, double seed) {
    new (rec) RTI{};
    rti<RTI>(rec).gen.init(seed);
}

void fnode_normal::seval(void* rec, double mean, double sd) {
    RTI& r = rti<RTI>(rec);
    double z;
    // Each accepted pair yields two deviates, and the second is saved for the next call. That call
    // scales it with the mean and sd it is given then.
    if (r.saved) {
        z = r.spare;
        r.saved = false;
    } else {
        double v1 = 0, v2 = 0, s = 0;
        int tries = 0;
        do {
            if (++tries > max_draws) {
                r.value = qnan;
                return;
            }
            const double u1 = r.gen.rand();
            const double u2 = r.gen.rand();
            v1 = 2 * u1 - 1;
            v2 = 2 * u2 - 1;
            s = v1 * v1 + v2 * v2;
        } while (!(std::isless(s, 1.0) && s != 0));
        const double f = std::sqrt(-2 * std::log(s) / s);
        r.spare = v2 * f;
        r.saved = true;
        z = v1 * f;
    }
    r.value = sd * z + mean;
}

// binomial

fnode_binomial::fnode_binomial(int begin, int end, std::vector<exptr> args)
    : fpanode(begin, end, std::move(args), 2, sizeof(RTI),
              args.size() > 2 ? PFE(&sinit_seed) : PFE(&sinit), PFE(&seval), nullptr) {}

void fnode_binomial::sinit(void* rec) {
    new (rec) RTI{};
    rti<RTI>(rec).gen.init();
}

void fnode_binomial::sinit_seed(void* rec, double seed) {
    new (rec) RTI{};
    rti<RTI>(rec).gen.init(seed);
}

void fnode_binomial::seval(void* rec, double p, double n) {
    RTI& r = rti<RTI>(rec);
    // A non-finite p or n gives NaN before any draw.
    if (!std::isfinite(p) || !std::isfinite(n)) {
        r.value = qnan;
        return;
    }
    // For p above one half, draws with q = 1 - p and reflects at the end. For p = 0.8 and N = 10,
    // a count of 3 becomes 7.
    const bool upper = std::isgreater(p, 0.5);
    const double q = upper ? 1 - p : p;
    const int N = round_int(n);
    double count = 0;
    // Below 25 trials, each trial is one uniform draw compared with q.
    if (N < 25) {
        for (int j = 0; j < N; ++j)
            if (std::isless(r.gen.rand(), q)) ++count;
    } else {
        const double m = N * q;
        if (std::isless(m, 1.0)) {
            // At most N draws.
            const double g = std::exp(-m);
            double t = 1;
            for (int j = 0;; ++j) {
                if (j == N) {
                    count = N;
                    break;
                }
                t = t * r.gen.rand();
                if (std::isgreater(g, t)) {
                    count = j;
                    break;
                }
            }
        } else {
            // Rejection with a Lorentzian comparison function.
            if (!r.valid || N != r.n || q != r.p) {
                r.sq = std::sqrt(2 * m * (1 - q));
                if (!r.valid || N != r.n) {
                    r.n = N;
                    r.lgn1 = gammln(N + 1.0);
                }
                if (!r.valid || q != r.p) {
                    r.p = q;
                    r.lnp = std::log(q);
                    r.lnq = std::log(1 - q);
                }
                r.valid = true;
            }
            bool accepted = false;
            for (int tries = 0; tries < max_draws && !accepted; ++tries) {
                // tan of a uniform angle gives a Lorentzian deviate y. Values of k below 0 or at
                // or past N + 1 are redrawn and use up a try.
                const double y = std::tan(_pi() * r.gen.rand());
                double k = r.sq * y + m;
                if (std::isless(k, 0.0) || std::isgreaterequal(k, N + 1.0)) continue;
                k = std::floor(k);
                // t is the binomial probability of floor(k), from the cached logarithms, over the
                // comparison density at y, times a constant factor.
                const double t = 1.2 * r.sq * (1 + y * y) *
                                 std::exp(r.lgn1 - gammln(k + 1) - gammln(N - k + 1) + k * r.lnp +
                                          (N - k) * r.lnq);
                if (std::islessequal(r.gen.rand(), t)) {
                    count = k;
                    accepted = true;
                }
            }
            if (!accepted) {
                r.value = qnan;
                return;
            }
        }
    }
    r.value = upper ? N - count : count;
}

// poisson

fnode_poisson::fnode_poisson(int begin, int end, std::vector<exptr> args)
    : fpanode(begin, end, std::move(args), 1, sizeof(RTI),
              args.size() > 1 ? PFE(&sinit_seed) : PFE(&sinit), PFE(&seval), nullptr) {}

void fnode_poisson::sinit(void* rec) {
    new (rec) RTI{};
    rti<RTI>(rec).gen.init();
    // -infinity never equals a finite lambda, so the first evaluation fills g and the other cached
    // terms.
    rti<RTI>(rec).lambda = -std::numeric_limits<double>::infinity();
}

void fnode_poisson::sinit_seed(void* rec, double seed) {
    new (rec) RTI{};
    rti<RTI>(rec).gen.init(seed);
    rti<RTI>(rec).lambda = -std::numeric_limits<double>::infinity();
}

void fnode_poisson::seval(void* rec, double lambda) {
    RTI& r = rti<RTI>(rec);
    if (!std::isfinite(lambda)) {
        r.value = qnan;
        return;
    }
    // Below 25, uniforms are multiplied until the product reaches exp(-lambda). For lambda = 1 (g
    // is about 0.368), draws 0.9, 0.5 and 0.5 give products 0.9, 0.45 and 0.225, so the result is
    // 2.
    if (std::isless(lambda, 25.0)) {
        if (lambda != r.lambda) {
            r.lambda = lambda;
            r.g = std::exp(-lambda);
        }
        double k = 0, t = 1;
        for (int tries = 0;; ++tries) {
            if (tries >= max_draws) {
                r.value = qnan;
                return;
            }
            t = t * r.gen.rand();
            // The negated test also stops the loop on a NaN product.
            if (!std::isgreater(t, r.g)) break;
            k = k + 1;
        }
        r.value = k;
        return;
    }
    // g holds exp(-lambda) in the branch above and the log term here. The branch depends on lambda
    // alone, so a cached lambda always matches the meaning g has.
    if (lambda != r.lambda) {
        r.lambda = lambda;
        r.sq = std::sqrt(2 * lambda);
        r.lnl = std::log(lambda);
        r.g = lambda * r.lnl - gammln(lambda + 1);
    }
    // tries is counted in the inner loop, so redraws of a negative k use up the budget too.
    for (int tries = 0; tries < max_draws;) {
        double y, k;
        do {
            ++tries;
            y = std::tan(_pi() * r.gen.rand());
            k = r.sq * y + lambda;
        } while (std::isless(k, 0.0) && tries < max_draws);
        // The budget ran out while k was still negative.
        if (std::isless(k, 0.0)) break;
        k = std::floor(k);
        const double t = 0.9 * (1 + y * y) * std::exp(k * r.lnl - gammln(k + 1) - r.g);
        if (std::islessequal(r.gen.rand(), t)) {
            r.value = k;
            return;
        }
    }
    r.value = qnan;
}

// delay

fnode_delay::fnode_delay(int begin, int end, std::vector<exptr> args)
    : fpanode(begin, end, std::move(args), 1, sizeof(RTI), PFE(&sinit), PFE(&seval), &sfree) {
    // TIME is added to both lists, becoming t0 at setup and t at each evaluation.
    add_init(time_ref());
    add_eval(time_ref());
}

void fnode_delay::sinit(void* rec, double d, double initial, double t0) {
    RTI* r = new (rec) RTI{};
    // Until a real input comes due, interpolating between these two points gives the initial
    // value.
    r->points.push_back({t0, initial});
    r->points.push_back({t0 + 0.999 * d, initial});
    r->delay = d;
}

void fnode_delay::seval(void* rec, double x, double t) {
    RTI& r = rti<RTI>(rec);
    // A delay of 0 or less, or NaN, passes the input straight through.
    if (!std::isgreater(r.delay, 0.0)) {
        r.value = x;
        return;
    }
    r.points.push_back({t + r.delay, x});
    // Drop the points that lie wholly before t, keeping the one just appended.
    while (r.points.size() > 2 && std::islessequal(r.points[1].time, t)) r.points.pop_front();
    const Elem& a = r.points[0];
    const Elem& b = r.points[1];
    r.value = a.value + (t - a.time) / (b.time - a.time) * (b.value - a.value);
}

// The RTI was built with placement new in raw memory and holds a container, so it must be
// destroyed explicitly.
void fnode_delay::sfree(void* rec) { rti<RTI>(rec).~RTI(); }

// The setup arguments are the delay, the initial value when a third setup argument exists
// (otherwise the current input) and TIME. seval runs at once so the value is set during
// initialisation as well.
void fnode_delay::init() {
    void* rec = get_rti();
    if (!rec) return;
    note_element();
    const double x = eval_[0]->eval();
    const double t = eval_[1]->eval();
    double v[3];
    v[0] = init_[0]->eval();
    v[1] = init_.size() == 3 ? init_[1]->eval() : x;
    v[2] = init_.back()->eval();
    run_sinit(rec, 3, v);
    seval(rec, x, t);
}

// Descriptors

exptr builtin_init::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_init>(start, end, std::move(args));
}

exptr builtin_random::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_random>(start, end, std::move(args));
}

exptr builtin_normal::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_normal>(start, end, std::move(args));
}

exptr builtin_binomial::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_binomial>(start, end, std::move(args));
}

exptr builtin_poisson::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_poisson>(start, end, std::move(args));
}

exptr builtin_delay::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_delay>(start, end, std::move(args));
}

}  // namespace tolvane
