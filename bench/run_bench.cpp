// Runs: a small set of models integrated with each method, reporting steps per second. Each model
// exists three times: run by the engine's interpreter, run through the generated code (labelled
// "no generated code" while the engine makes none), and written by hand in C++ with a plain euler,
// rk2 or rk4 loop, the speed limit for the same arithmetic, whose results are checked against the
// engine's. The stiff method on the diffusion chain runs twice: 45 steps (each step's cost) and a
// short run of 3 (run/.../stiff/short/...), whose time less three steps of the long run is what a
// run costs before its first step. Each run reports the pages it touched for the first time
// (faults, from the minor page faults) and the bytes its model keeps for the next run (kept_MB).
// The chains of 1000 and 3000 values run the stiff method as the first run of a new model too
// (run/diffusion<n>/stiff/first/...): against the later runs of one model, what a first run pays
// (building the model is not timed).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "engine/dataset.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "engine/xerr.h"

namespace tolvane::bench {

namespace {

NullModelClient client;

// The built-in methods by their index in the method list.
const char* const method_names[] = {"euler", "rk2", "rk4", "auto", "stiff"};
enum : int { euler = 0, rk2 = 1, rk4 = 2, auto_step = 3, stiff = 4 };

// One benchmark model: its equations, and per method the run length that keeps one run short.
struct bench_model {
    const char* name;
    std::string text;
    double fixed_stop;       // STOPTIME for euler, rk2, rk4
    double auto_stop;        // for auto
    double stiff_stop;       // for stiff
    double stiff_short = 0;  // for stiff's short run (0: none)
};

std::string diffusion_text(int n) {
    const std::string N = std::to_string(n);
    return "D = 100 INIT u[1.." + N + "] = IF i = " + std::to_string(n / 2) +
           " THEN 1000 ELSE 0 "
           "FLOW u[1] = D*(u[2] - u[1]) "
           "FLOW u[2.." +
           std::to_string(n - 1) +
           "] = D*(u[i - 1] - 2*u[i] + u[i + 1]) "
           "FLOW u[" +
           N + "] = D*(u[" + std::to_string(n - 1) + "] - u[" + N +
           "]) "
           "DT = 0.001 DTMAX = 0.01 TOLERANCE = 0.001 DTOUT = 0.01";
}

const std::vector<bench_model>& models() {
    static const std::vector<bench_model> list = {
        {"lotka_volterra",
         "a = 1.1 b = 0.4 c = 0.4 d = 0.1 INIT prey = 10 INIT pred = 5 "
         "FLOW prey = a*prey - b*prey*pred FLOW pred = d*prey*pred - c*pred "
         "DT = 0.01 DTMAX = 0.1 TOLERANCE = 1e-6 DTOUT = 0.1",
         100, 100, 100},
        {"lorenz",
         "sigma = 10 rho = 28 beta = 8/3 INIT x = 1 INIT y = 1 INIT z = 1 "
         "FLOW x = sigma*(y - x) FLOW y = x*(rho - z) - y FLOW z = x*y - beta*z "
         "DT = 0.001 DTMAX = 0.01 TOLERANCE = 1e-6 DTOUT = 0.1",
         20, 20, 20},
        // The stiff run takes 45 steps, the short one 3.
        {"diffusion1000", diffusion_text(1000), 0.1, 0.1, 0.2, 3e-6},
        {"diffusion3000", diffusion_text(3000), 0.02, 0.02, 0.2},
        {"robertson",
         "k1 = 0.04 k2 = 3e7 k3 = 1e4 INIT A = 1 INIT B = 0 INIT C = 0 "
         "FLOW A = -k1*A + k3*B*C FLOW B = k1*A - k3*B*C - k2*B*B FLOW C = k2*B*B "
         "DT = 0.0001 DTMIN = 1e-8 DTMAX = 10 TOLERANCE = 1e-6 DTOUT = 0.1",
         0.5, 0.5, 40},
    };
    return list;
}

// Sets the process-wide code generation switch; returns its old setting.
bool codegen_switch(bool on) {
    const bool old = tolvane::model::get_codegen();
    tolvane::model::set_codegen(on);
    return old;
}

// Builds the model from text, with generated code when compiled is set; marks every reservoir
// stored, as a run for a graph would.
std::unique_ptr<tolvane::model> build(const std::string& text, bool compiled = false) {
    const bool old = codegen_switch(compiled);
    std::istringstream in(text);
    std::unique_ptr<tolvane::model> m;
    try {
        m = std::make_unique<tolvane::model>(in, client);
    } catch (...) {
        codegen_switch(old);
        throw;
    }
    codegen_switch(old);
    for (int i = tolvane::model::nsys; i < m->nsym(); ++i)
        if (m->isym(i).is_resv()) m->isym(i).set_result();
    return m;
}

struct run_case {
    std::string text;
    int method;
    double stop;  // negative: the model's own
    bool fast;
    bool first = false;  // each run the first of a new model
};

// The minor page faults of the process so far: pages touched for the first time.
long page_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// The model, ready to run the case.
std::unique_ptr<tolvane::model> ready(const run_case* c) {
    std::unique_ptr<tolvane::model> m = build(c->text, c->fast);
    m->set_imethod(c->method);
    m->set_fast(c->fast);
    if (c->stop >= 0) *m->isym(tolvane::model::STOPTIME).param() = c->stop;
    return m;
}

// The bytes the model keeps for its next run.
double kept_bytes(tolvane::model& m) {
    const PLUGIN_IMETH& method = *tolvane::model::imeth_get(m.get_imethod());
    std::unique_ptr<imstore> kept = m.take_imstore(method, m.get_nstate());
    const double bytes = kept ? static_cast<double>(kept->bytes()) : 0;
    m.keep_imstore(std::move(kept));
    return bytes;
}

void run_model(benchmark::State& state, const run_case* c) {
    std::unique_ptr<tolvane::model> m;
    try {
        m = ready(c);
    } catch (const xerr& e) {
        state.SkipWithError(e.what());
        return;
    }
    const bool interpreted_anyway = c->fast && !m->has_code();
    matrix<result_t> results;
    tolvane::model::run_info info;
    long long steps = 0, runs = 0;
    long faults = 0;
    bool done = true;
    if (!c->first) {
        try {
            m->run(results, info, false);  // the runs timed are later ones
        } catch (const xerr&) {
        }
    }
    for (auto _ : state) {
        if (c->first) {
            state.PauseTiming();
            m.reset();  // the last one's storage freed first, as a new document's would be
            m = ready(c);
            state.ResumeTiming();
        }
        const long before = page_faults();
        try {
            done = m->run(results, info, false);
        } catch (const xerr& e) {
            state.SkipWithError(e.what());
            return;
        }
        faults += page_faults() - before;
        steps += info.steps;
        ++runs;
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["steps"] = info.steps;
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(runs);
    state.counters["kept_MB"] = kept_bytes(*m) / (1 << 20);
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    if (interpreted_anyway) state.SetLabel("no generated code: interpreted");
    if (!done) state.SetLabel("stopped before STOPTIME");
    if (info.fpex) state.SetLabel("floating-point exception " + std::to_string(info.fpex));
}

// Hand-written versions: derivatives of a fixed-size state, integrated by euler, rk2 or rk4.

struct lv {
    static constexpr int n = 2;
    static void f(const double* y, double* d) {
        d[0] = 1.1 * y[0] - 0.4 * y[0] * y[1];
        d[1] = 0.1 * y[0] * y[1] - 0.4 * y[1];
    }
    static void init(double* y) { y[0] = 10, y[1] = 5; }
};

struct lorenz {
    static constexpr int n = 3;
    static void f(const double* y, double* d) {
        d[0] = 10 * (y[1] - y[0]);
        d[1] = y[0] * (28 - y[2]) - y[1];
        d[2] = y[0] * y[1] - 8.0 / 3 * y[2];
    }
    static void init(double* y) { y[0] = y[1] = y[2] = 1; }
};

struct diffusion {
    static constexpr int n = 1000;
    static void f(const double* y, double* d) {
        d[0] = 100 * (y[1] - y[0]);
        for (int i = 1; i < n - 1; ++i) d[i] = 100 * (y[i - 1] - 2 * y[i] + y[i + 1]);
        d[n - 1] = 100 * (y[n - 2] - y[n - 1]);
    }
    static void init(double* y) {
        for (int i = 0; i < n; ++i) y[i] = i == n / 2 - 1 ? 1000 : 0;
    }
};

struct robertson {
    static constexpr int n = 3;
    static void f(const double* y, double* d) {
        d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
        d[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
        d[2] = 3e7 * y[1] * y[1];
    }
    static void init(double* y) { y[0] = 1, y[1] = y[2] = 0; }
};

// The state values (every reservoir's elements in symbol order, TIME left out) after a run of the
// model text to STOPTIME stop, interpreted; empty with the error in `error` when the run fails.
std::vector<double> engine_final(const std::string& text, int method, double stop,
                                 std::string& error) {
    std::vector<double> out;
    try {
        auto m = build(text);
        m->set_imethod(method);
        m->set_fast(false);
        *m->isym(tolvane::model::STOPTIME).param() = stop;
        matrix<result_t> results;
        tolvane::model::run_info info;
        if (!m->run(results, info, false) || info.fpex) {
            error = "the engine's run stopped early";
            return out;
        }
        for (int i = tolvane::model::nsys; i < m->nsym(); ++i) {
            const tolvane::symbol& s = m->isym(i);
            if (!s.is_resv()) continue;
            for (int e = 0; e < s.get_size(); ++e) out.push_back(s.value_ptr()[e]);
        }
    } catch (const xerr& e) {
        error = e.what();
    }
    return out;
}

// The hand-written loop, timed. Its result is then checked against the engine's run of the same
// model with the same method and steps: the same arithmetic in the same order must give the same
// bits, so a loop that does less work than the engine cannot pass for a fast one.
template <class M, int method>
void native(benchmark::State& state, const std::string* text, double h, double stop) {
    constexpr int n = M::n;
    std::vector<double> y(n), k1(n), k2(n), k3(n), k4(n), t(n);
    const long steps_per_run = static_cast<long>(stop / h + 0.5);
    long long steps = 0;
    for (auto _ : state) {
        M::init(y.data());
        for (long s = 0; s < steps_per_run; ++s) {
            M::f(y.data(), k1.data());
            if constexpr (method == euler) {
                for (int i = 0; i < n; ++i) y[i] += h * k1[i];
                continue;
            }
            for (int i = 0; i < n; ++i) t[i] = y[i] + h / 2 * k1[i];
            M::f(t.data(), k2.data());
            if constexpr (method == rk2) {
                for (int i = 0; i < n; ++i) y[i] += h * k2[i];
                continue;
            }
            for (int i = 0; i < n; ++i) t[i] = y[i] + h / 2 * k2[i];
            M::f(t.data(), k3.data());
            for (int i = 0; i < n; ++i) t[i] = y[i] + h * k3[i];
            M::f(t.data(), k4.data());
            for (int i = 0; i < n; ++i) {
                const double m = k2[i] + k3[i];
                y[i] += h * ((m + m + k1[i] + k4[i]) / 6);
            }
        }
        benchmark::DoNotOptimize(y.data());
        steps += steps_per_run;
    }
    state.counters["steps"] = static_cast<double>(steps_per_run);
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);

    std::string error;
    const std::vector<double> want = engine_final(*text, method, stop, error);
    if (!error.empty()) {
        state.SkipWithError(("engine: " + error).c_str());
        return;
    }
    if (want.size() != y.size()) {
        state.SkipWithError("the engine's state has another size");
        return;
    }
    for (int i = 0; i < n; ++i)
        if (std::memcmp(&want[static_cast<size_t>(i)], &y[static_cast<size_t>(i)], 8) != 0) {
            state.SkipWithError(("differs from the engine at state value " + std::to_string(i) +
                                 ": " + std::to_string(y[static_cast<size_t>(i)]) + " against " +
                                 std::to_string(want[static_cast<size_t>(i)]))
                                    .c_str());
            return;
        }
}

void register_engine(const std::string& label, const std::string& text, int method, double stop,
                     const char* variant = "", bool first = false) {
    for (bool fast : {false, true}) {
        auto* c = new run_case{text, method, stop, fast, first};  // lives as long as the program
        benchmark::RegisterBenchmark(("run/" + label + "/" + method_names[method] + variant +
                                      (fast ? "/compiled" : "/interpreted"))
                                         .c_str(),
                                     run_model, c)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

void register_run_benchmarks() {
    for (const bench_model& bm : models()) {
        for (int method = euler; method <= stiff; ++method) {
            const double stop = method < auto_step    ? bm.fixed_stop
                                : method == auto_step ? bm.auto_stop
                                                      : bm.stiff_stop;
            register_engine(bm.name, bm.text, method, stop);
        }
        if (bm.stiff_short > 0) register_engine(bm.name, bm.text, stiff, bm.stiff_short, "/short");
        if (std::strncmp(bm.name, "diffusion", 9) == 0)
            register_engine(bm.name, bm.text, stiff, bm.stiff_stop, "/first", true);
    }
    auto add_native = [](const char* name, auto fns, double h, double stop) {
        const std::string* text = nullptr;
        for (const bench_model& bm : models())
            if (std::string(bm.name) == name) text = &bm.text;
        for (int method : {euler, rk2, rk4})
            benchmark::RegisterBenchmark(
                (std::string("run/") + name + "/" + method_names[method] + "/native").c_str(),
                fns[method], text, h, stop)
                ->Unit(benchmark::kMillisecond);
    };
    using native_fn = void (*)(benchmark::State&, const std::string*, double, double);
    auto loops = [](auto model) {
        using M = decltype(model);
        return std::array<native_fn, 3>{native<M, euler>, native<M, rk2>, native<M, rk4>};
    };
    add_native("lotka_volterra", loops(lv{}), 0.01, 100);
    add_native("lorenz", loops(lorenz{}), 0.001, 20);
    add_native("diffusion1000", loops(diffusion{}), 0.001, 0.1);
    add_native("robertson", loops(robertson{}), 0.0001, 0.5);

    // The model file, when one was given, with each method and its own settings.
    const model_input& in = bench::model();
    if (in.path.empty()) return;
    try {
        build(in.text);
    } catch (const xerr& e) {
        std::printf("model %s: %s; runs not benchmarked\n", in.path.c_str(), e.what());
        return;
    }
    for (int method = euler; method <= stiff; ++method)
        register_engine("model", in.text, method, -1);
}

}  // namespace tolvane::bench
