// Results and plotting, each against a plain loop over the same memory:
//   results/run     a run of 1000 stored variables and 10^4 rows into the engine's row matrix,
//                   per value; results/build the same run kept as a RunInfo (result table, the
//                   rows written into the block column by column); results/touch copies the same
//                   number of floats in a plain loop; results/ranges computes the value range of
//                   every Result.
//   plot/curve      10^6 points of one curve drawn into the screen port (axes, labels and the
//                   curve; /inside takes the integer path, /clipped the clipping one), per point;
//                   plot/touch reads the same points through the dataset in a plain loop.
// Registered when the program loads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/model.h"
#include "engine/xerr.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "results/plot/lines.h"
#include "results/plot/plot.h"
#include "results/runinfo.h"

namespace tolvane::bench {
namespace {

constexpr int kVariables = 1000;
constexpr int kRows = 10000;
constexpr int kPoints = 1000000;

class no_datasets : public ModelClient {
public:
    RCPtr<XYDataset> getDataset(const std::string& name) override {
        throw xerr("no dataset " + name);
    }
    RCPtr<XYZDataset> getDataset2(const std::string& name) override {
        throw xerr("no dataset " + name);
    }
};

// 1000 stored converters over 10^4 output rows, and the rows of one run of it.
struct wide_run {
    no_datasets client;
    std::unique_ptr<model> m;
    matrix<result_t> rows;
    model::run_info info;

    wide_run() {
        std::ostringstream text;
        for (int k = 1; k <= kVariables; ++k) text << "v" << k << " = TIME*" << k << " + 1 ";
        text << "STOPTIME = " << kRows - 1 << " DT = 1";
        std::istringstream in(text.str());
        m = std::make_unique<model>(in, client);
        for (int i = 0; i < m->nsym(); ++i)
            if (m->isym(i).get_name()[0] == 'v') m->isym(i).set_result();
        m->run(rows, info, false);
    }
};

wide_run& the_run() {
    static wide_run r;
    return r;
}

void results_build(benchmark::State& state) {
    wide_run& w = the_run();
    for (auto _ : state) {
        RunInfo r(*w.m, {}, model::TIME);
        r.run(*w.m);
        benchmark::DoNotOptimize(r.get_buf());
    }
    state.SetItemsProcessed(state.iterations() * w.rows.nrows() * int64_t(w.rows.ncols()));
    state.SetLabel("per value");
}

void results_touch(benchmark::State& state) {
    wide_run& w = the_run();
    const size_t n = size_t(w.rows.nrows()) * size_t(w.rows.ncols());
    for (auto _ : state) {
        std::unique_ptr<float[]> block(new float[n]);
        const result_t* src = w.rows.data();
        for (size_t i = 0; i < n; ++i) block[i] = src[i];
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
    state.SetLabel("per value");
}

void results_ranges(benchmark::State& state) {
    wide_run& w = the_run();
    for (auto _ : state) {
        state.PauseTiming();
        RunInfo r(*w.m, {}, model::TIME);
        r.run(*w.m);
        state.ResumeTiming();
        double sum = 0;
        for (int i = 0; i < r.nres; ++i) sum += r.get_data_range(i).max();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kRows) * kVariables);
    state.SetLabel("per value");
}

void results_run(benchmark::State& state) {
    wide_run& w = the_run();
    for (auto _ : state) {
        matrix<result_t> rows;
        model::run_info info;
        w.m->run(rows, info, false);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kRows) * kVariables);
    state.SetLabel("per value");
}

// The points of a curve, as a dataset over two arrays.
class series : public XYDataset {
public:
    explicit series(int n) : x_(size_t(n)), y_(size_t(n)) {
        for (int i = 0; i < n; ++i) {
            const double t = 20.0 * i / (n - 1);
            x_[size_t(i)] = t;
            y_[size_t(i)] = 4 * std::exp(-0.1 * t) * std::sin(1.3 * t) + 0.05 * std::sin(977.0 * t);
        }
    }
    int getN() const override { return int(x_.size()); }
    double getX(int i) const override { return x_[size_t(i)]; }
    double getY(int i) const override { return y_[size_t(i)]; }

private:
    std::vector<double> x_, y_;
};

const RCPtr<XYDataset>& the_curve() {
    static RCPtr<XYDataset> c(new series(kPoints));
    return c;
}

// Text needs the toolkit's fonts: an offscreen application, made once.
void ensure_application() {
    static int argc = 1;
    static char name[] = "tolvane_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<ui::Application> app = []() -> std::unique_ptr<ui::Application> {
        if (ui::Application::Get() != nullptr) return nullptr;  // another benchmark made it
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return std::make_unique<ui::Application>(argc, argv);
    }();
}

void plot_curve(benchmark::State& state) {
    ensure_application();
    const bool clipped = state.range(0) != 0;
    PlotObj p(10);
    const RCPtr<XYDataset>& d = the_curve();
    plot_data(p, d, XYRange(*d), false, PlotStyle{color_table[0], 0, 0, 0}, "x", nullptr, 0);
    plot_label(p, axis_x, "TIME");
    plot_label(p, axis_left, "x");
    if (clipped) plot_setscale(p, axis_left, PlotScale{-2, 2, 4, false, false});
    gfx::Image img(gfx::Rect{0, 0, 600, 800});
    auto port = img.port();
    port->SetTextState(gfx::TextState{gfx::font::helvetica, 0, 12, gfx::mode::srcOr});
    for (auto _ : state) {
        plot_draw(p, *port, gfx::Rect{0, 0, 600, 800}, 1, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
    state.SetLabel("per point");
}

void plot_touch(benchmark::State& state) {
    const XYDataset& d = *the_curve();
    for (auto _ : state) {
        double sum = 0;
        const int n = d.getN();
        for (int i = 0; i < n; ++i) sum += d.getX(i) + d.getY(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
    state.SetLabel("per point");
}

BENCHMARK(results_run)->Name("results/run")->Unit(benchmark::kMillisecond);
BENCHMARK(results_build)->Name("results/build")->Unit(benchmark::kMillisecond);
BENCHMARK(results_touch)->Name("results/touch")->Unit(benchmark::kMillisecond);
BENCHMARK(results_ranges)->Name("results/ranges")->Unit(benchmark::kMillisecond);
BENCHMARK(plot_curve)->Name("plot/curve/inside")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(plot_curve)->Name("plot/curve/clipped")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(plot_touch)->Name("plot/touch")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane::bench
