// Model construction: parsing, filing, linking, ordering and (compiled) code generation of large
// generated models, to show that the time grows linearly with the number of equations.
//   build/chain/<n>/{compiled,interpreted}  n scalar reservoirs, INIT r<i> = 1 and
//        d/dt(r<i>) = -0.1*r<i> + 0.05*r<i+1> (the last one without its neighbour); "interpreted"
//        builds without generated code, so the difference is the code generation;
//   build/init_chain/<n>/compiled            n reservoirs whose INIT reads the next one's, written
//        last first (INIT r<i> = r<i+1> + 1), so that linking goes the whole chain deep;
//   build/conveyors/<n>/compiled             n independent conveyors with their outflows, which
//        generate many jumps within each phase.
// Compare 10000 with 40000: four times the equations should take about four times as long. The
// counters are the text's size and the time per reservoir (per_resv). Deleting the model is not
// measured.
// Registered when the program loads.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "engine/dataset.h"
#include "engine/model.h"
#include "engine/xerr.h"

namespace tolvane::bench {
namespace {

NullModelClient client;

std::string chain_text(int n) {
    std::string s;
    s.reserve(static_cast<size_t>(n) * 60);
    for (int i = 1; i <= n; ++i) {
        const std::string r = "r" + std::to_string(i);
        s += "INIT " + r + " = 1\rd/dt(" + r + ") = -0.1*" + r;
        if (i < n) s += " + 0.05*r" + std::to_string(i + 1);
        s += '\r';
    }
    return s;
}

std::string init_chain_text(int n) {
    std::string s = "INIT r" + std::to_string(n) + " = 1\rFLOW r" + std::to_string(n) + " = 0\r";
    for (int i = n - 1; i >= 1; --i) {
        const std::string r = "r" + std::to_string(i);
        s += "INIT " + r + " = r" + std::to_string(i + 1) + " + 1\rFLOW " + r + " = -" + r + '\r';
    }
    return s;
}

std::string conveyors_text(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        s += "c" + k + " = conveyor(1, 2)\ro" + k + " = outflow(c" + k + ")\r";
    }
    return s + "DT = 1\r";
}

void build(benchmark::State& state, std::string (*text)(int), bool compiled) {
    const int n = static_cast<int>(state.range(0));
    const std::string t = text(n);
    const bool old = model::get_codegen();
    model::set_codegen(compiled);
    for (auto _ : state) {
        // The text's stream is made and the model deleted outside the measured time.
        state.PauseTiming();
        auto in = std::make_unique<std::istringstream>(t);
        state.ResumeTiming();
        std::unique_ptr<model> m;
        try {
            m = std::make_unique<model>(*in, client);
        } catch (const xerr& e) {
            state.SkipWithError(e.what());
            break;
        }
        state.PauseTiming();
        if (compiled && !m->has_code()) state.SetLabel("no generated code");
        m.reset();
        in.reset();
        state.ResumeTiming();
    }
    model::set_codegen(old);
    state.counters["bytes"] = static_cast<double>(t.size());
    state.counters["per_resv"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void chain_compiled(benchmark::State& s) { build(s, chain_text, true); }
void chain_interpreted(benchmark::State& s) { build(s, chain_text, false); }
void init_chain_compiled(benchmark::State& s) { build(s, init_chain_text, true); }
void conveyors_compiled(benchmark::State& s) { build(s, conveyors_text, true); }

// 330000 reservoirs make about 18 MB of text.
BENCHMARK(chain_compiled)
    ->Name("build/chain/compiled")
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(330000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(chain_interpreted)
    ->Name("build/chain/interpreted")
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(330000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(init_chain_compiled)
    ->Name("build/init_chain/compiled")
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(conveyors_compiled)
    ->Name("build/conveyors/compiled")
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane::bench
