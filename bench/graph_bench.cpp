// The graph window against the run it shows, on a 10^5-step run of the damped oscillator (RK4,
// three plotted variables):
//   graph/run        the document's run of the model, no window taking it;
//   graph/run/unstored  the same run storing no variable: what graph/run spends beyond it is the
//                    storing of its 10^5 rows;
//   graph/run+show   the same run, offered to a graph window that builds its curves and draws
//                    itself (axes, 3 x 10^5 points, legend, strip) into its image;
//   graph/show       only the window's part: taking the finished run and drawing.
// Showing a run should cost a small fraction of making it.
// Registered when the program loads.
#include <benchmark/benchmark.h>

#include "bench/bench_doc.h"

namespace tolvane::bench {
namespace {

const char* const oscillator =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 1000\rDT = 0.01\r"
    "d/dt(x) = v\rd/dt(v) = -k/m*x - c/m*v\rINIT x = 1\rINIT v = 0\r"
    "k = 4\rm = 1\rc = 0.004\renergy = 0.5*m*v^2 + 0.5*k*x^2\r";

// A document on the oscillator with one graph window of its three variables, made once.
struct graph_doc : bench_doc {
    OutputWindow* w;
    graph_doc() : bench_doc("oscillator.tvm", oscillator), w(window()) {}
};

graph_doc& the_doc() {
    static graph_doc d;
    return d;
}

void show(graph_doc& g, const RCPtr<RunInfo>& run) {
    g.w->save_run(run, false, true);
    benchmark::DoNotOptimize(g.w->GetImage());
}

void graph_run(benchmark::State& state) {
    graph_doc& g = the_doc();
    for (auto _ : state) {
        RCPtr<RunInfo> run = g.doc->run_model(nullptr);
        benchmark::DoNotOptimize(run.get());
    }
    state.SetLabel("10^5 steps");
}

void graph_run_unstored(benchmark::State& state) {
    graph_doc& g = the_doc();
    g.doc->get_model()->clear_results();
    for (auto _ : state) {
        RCPtr<RunInfo> run = g.doc->run_model(nullptr);
        benchmark::DoNotOptimize(run.get());
    }
    g.doc->prepare_run(nullptr);
    state.SetLabel("10^5 steps");
}

void graph_run_show(benchmark::State& state) {
    graph_doc& g = the_doc();
    for (auto _ : state) show(g, g.doc->run_model(nullptr));
    state.SetLabel("10^5 steps");
}

void graph_show(benchmark::State& state) {
    graph_doc& g = the_doc();
    const RCPtr<RunInfo> run = g.doc->run_model(nullptr);
    for (auto _ : state) show(g, run);
    state.SetLabel("3 curves of 10^5 points");
}

BENCHMARK(graph_run)->Name("graph/run")->Unit(benchmark::kMillisecond);
BENCHMARK(graph_run_unstored)->Name("graph/run/unstored")->Unit(benchmark::kMillisecond);
BENCHMARK(graph_run_show)->Name("graph/run+show")->Unit(benchmark::kMillisecond);
BENCHMARK(graph_show)->Name("graph/show")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane::bench
