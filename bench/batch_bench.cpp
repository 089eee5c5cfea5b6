// Batch runs against single runs, on the Lotka-Volterra example (RK4, 2500 steps, compiled), with
// one graph window of its two variables:
//   batch/single         one run of the model, as the Run command makes it (no window taking it);
//   batch/runs/1000      1000 runs over a, the parameter set before each, nothing else;
//   batch/separate/1000  a batch of 1000 separate runs over a: each run shown in the graph window
//                        as it finishes, then all of them offered to the window (whose picture is
//                        drawn when the next batch begins, so that the last batch's is not);
//   batch/separate/1000/drawn  the same, each batch ending with its final picture drawn, as the
//                        user waits for it: 2000 curves of 2500 points;
//   batch/separate/1000/picture  only that final picture, drawn again: what the user waits for
//                        beyond the batch's runs (its time does not depend on the clock, so its
//                        instruction count repeats from one measurement to the next);
//   batch/mean/1000      a batch of 1000 runs over a reduced to mean and mean -+ s.d.
// The counter per_run is the time per run: a batch should add only a small fixed cost to each
// run over batch/single, besides drawing its results once (1000 runs of two 2500-point curves
// in the separate batch). Two things used to dominate and no longer do: the progress dialog read
// the clock at every step of every run, and the graph window drew each run's curves as it came,
// however fast the runs followed each other, before drawing them all again at the end.
// Registered when the program loads.
#include <benchmark/benchmark.h>

#include "bench/bench_doc.h"

namespace tolvane::bench {
namespace {

// The equations of the Lotka-Volterra example.
const char* const lotka_volterra =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 50\rDT = 0.02\r"
    "d/dt(prey) = a*prey - b*prey*predator\rd/dt(predator) = c*prey*predator - d*predator\r"
    "init prey = 10\rinit predator = 5\ra = 1.1\rb = 0.4\rc = 0.1\rd = 0.4\r";

constexpr int batch_runs = 1000;

// The document with its graph window (prey and predator), shown and painted once as the user
// sees it before starting a batch, and the series over a.
struct batch_doc : bench_doc {
    MRunParm series;
    batch_doc() : bench_doc("Lotka-Volterra.tvm", lotka_volterra) {
        window()->ShowWindow();
        ui::Application::Get()->ProcessPendingEvents();
        series = MRunParm{doc->find_parm("a")->idx, batch_runs, 1.0, 1.2, false};
    }
};

batch_doc& the_doc() {
    static batch_doc d;
    return d;
}

// The time per run, in seconds (shown with a unit prefix: 350u is 350 microseconds).
void per_run(benchmark::State& state, int runs) {
    state.counters["per_run"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * runs,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void batch_single(benchmark::State& state) {
    batch_doc& b = the_doc();
    for (auto _ : state) {
        RCPtr<RunInfo> run = b.doc->run_model(nullptr);
        benchmark::DoNotOptimize(run.get());
    }
    per_run(state, 1);
}

// The batch's runs alone: the parameter set and the model run, without the progress dialog, the
// busy state or the window.
void batch_runs_alone(benchmark::State& state) {
    batch_doc& b = the_doc();
    const ParmInfo* p = b.doc->find_parm("a");
    for (auto _ : state) {
        for (int i = 0; i < batch_runs; ++i) {
            b.doc->set_parm(*p, b.series.value(i), false);
            RCPtr<RunInfo> run = b.doc->run_model(nullptr);
            benchmark::DoNotOptimize(run.get());
        }
    }
    per_run(state, batch_runs);
}

void batch_separate(benchmark::State& state) {
    batch_doc& b = the_doc();
    for (auto _ : state) {
        b.doc->prepare_run(nullptr);
        b.doc->do_separate(b.series);
    }
    per_run(state, batch_runs);
}

void batch_separate_drawn(benchmark::State& state) {
    batch_doc& b = the_doc();
    for (auto _ : state) {
        b.doc->prepare_run(nullptr);
        b.doc->do_separate(b.series);
        benchmark::DoNotOptimize(b.window()->GetImage());
    }
    per_run(state, batch_runs);
}

void batch_separate_picture(benchmark::State& state) {
    batch_doc& b = the_doc();
    b.doc->prepare_run(nullptr);
    b.doc->do_separate(b.series);
    for (auto _ : state) {
        b.window()->Refresh();
        benchmark::DoNotOptimize(b.window()->GetImage());
    }
}

void batch_mean(benchmark::State& state) {
    batch_doc& b = the_doc();
    for (auto _ : state) {
        b.doc->prepare_run(nullptr);
        b.doc->do_mean(b.series, true);
    }
    per_run(state, batch_runs);
}

BENCHMARK(batch_single)->Name("batch/single")->Unit(benchmark::kMicrosecond);
BENCHMARK(batch_runs_alone)->Name("batch/runs/1000")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(batch_separate)
    ->Name("batch/separate/1000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(batch_separate_drawn)
    ->Name("batch/separate/1000/drawn")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(batch_separate_picture)
    ->Name("batch/separate/1000/picture")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(batch_mean)->Name("batch/mean/1000")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tolvane::bench
