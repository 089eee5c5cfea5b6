// Batch runs against single runs, on the Lotka-Volterra example (RK4, 2500 steps, compiled), with
// one graph window of its two variables:
//   batch/single         one run of the model, as the Run command makes it (no window taking it);
//   batch/separate/1000  a batch of 1000 separate runs over a: each run shown in the graph window
//                        as it finishes, then all of them offered to the window and drawn;
//   batch/mean/1000      a batch of 1000 runs over a reduced to mean and mean -+ s.d.
// The counter per_run is the time per run: a batch should add only a small fixed cost to each
// run over batch/single, besides drawing its results once (1000 runs of two 2500-point curves
// in the separate batch). Two things used to dominate and no longer do: the progress dialog read
// the clock at every step of every run, and the graph window drew each run's curves as it came,
// however fast the runs followed each other, before drawing them all again at the end.
// Registered when the program loads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/document.h"
#include "app/storage/model_file.h"
#include "platform/files/safe_save.h"
#include "platform/ui/application.h"
#include "results/windows/graph_install.h"
#include "results/windows/output_window.h"

namespace tolvane::bench {
namespace {

// The equations of the Lotka-Volterra example.
const char* const lotka_volterra =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 50\rDT = 0.02\r"
    "d/dt(prey) = a*prey - b*prey*predator\rd/dt(predator) = c*prey*predator - d*predator\r"
    "init prey = 10\rinit predator = 5\ra = 1.1\rb = 0.4\rc = 0.1\rd = 0.4\r";

constexpr int batch_runs = 1000;

struct batch_doc {
    std::unique_ptr<ui::Application> app;
    std::filesystem::path folder;
    TolvaneDoc* doc = nullptr;
    MRunParm series;

    batch_doc() {
        if (ui::Application::Get() == nullptr) {
            static int argc = 1;
            static char name[] = "tolvane_bench";
            static char* argv[] = {name, nullptr};
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            app = std::make_unique<ui::Application>(argc, argv);
        }
        install_graph_windows();
        char tmpl[] = "/tmp/tolvane_bench_XXXXXX";
        folder = ::mkdtemp(tmpl);
        ModelFile f;
        f.equations.setText(lotka_volterra);
        struct None : StoredDatasets {
            void save(State::OutStream&) const override {}
            void load(State::InStream&) override {}
        } none;
        files::replace_file(folder / "Lotka-Volterra.tvm", write_model_file(f, none));
        doc = new TolvaneDoc(ui::Commander::GetTopCommander(), folder / "Lotka-Volterra.tvm");
        doc->compile_model(false);
        doc->prepare_run(nullptr);  // makes the window and marks prey and predator
        doc->graph_windows().front()->ShowWindow();
        series = MRunParm{doc->find_parm("a")->idx, batch_runs, 1.0, 1.2, false};
    }
    ~batch_doc() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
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

void batch_separate(benchmark::State& state) {
    batch_doc& b = the_doc();
    for (auto _ : state) {
        b.doc->prepare_run(nullptr);
        b.doc->do_separate(b.series);
    }
    per_run(state, batch_runs);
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
BENCHMARK(batch_separate)
    ->Name("batch/separate/1000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(batch_mean)->Name("batch/mean/1000")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tolvane::bench
