// text_bench [benchmark options]: the styled-text engine on a long model text. Typing one character
// in the middle of 10,000 lines (with the line layout that follows) and drawing one screen must stay
// far below a frame's time, so that typing into a large model feels instant.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/gfx/image.h"
#include "platform/text/engine.h"
#include "platform/ui/application.h"

namespace {

using tolvane::gfx::Image;
using tolvane::gfx::Rect;
using tolvane::text::TextEngine;

constexpr int kLines = 10000;
const Rect kView{0, 0, 600, 640};  // a tall editor window's text area

// "rate_17 = k_17 * X_17 + 0.5 * Y_17 {a comment}" and so on, with a wrapped line now and then.
std::string model_text() {
    std::string s;
    for (int i = 0; i < kLines; ++i) {
        const std::string n = std::to_string(i);
        s += "rate_" + n + " = k_" + n + " * X_" + n + " + 0.5 * Y_" + n + " {flow " + n + "}";
        if (i % 50 == 0)
            s += " with a long explanation that goes on well past the right edge of the view";
        s += '\r';
    }
    return s;
}

std::unique_ptr<TextEngine> make_engine() {
    auto e = std::make_unique<TextEngine>(kView, kView,
                                          tolvane::text::FeatureBit(tolvane::text::Feature::Undo));
    e->Insert(model_text());
    e->ClearUndo();
    return e;
}

// One key typed in the middle, its layout, and the screen around it drawn again.
void BM_TypeInTheMiddleAndDraw(benchmark::State& state) {
    auto e = make_engine();
    const int32_t mid = e->GetLineRange(kLines / 2).start + 7;
    e->Scroll(0, -(e->GetPoint(mid).where.v - 200));
    e->SetSelection(mid, mid);
    e->Activate();
    Image screen(kView);
    auto port = screen.port();
    bool add = true;
    for (auto _ : state) {
        tolvane::ui::KeyPress k;
        if (add) {
            k.charCode = 'x';
        } else {
            k.keyCode = tolvane::ui::key::Backspace;
            k.charCode = 8;
        }
        add = !add;
        e->Key(k);
        e->Update(*port);
        benchmark::DoNotOptimize(screen.pixels());
    }
}
BENCHMARK(BM_TypeInTheMiddleAndDraw)->Unit(benchmark::kMillisecond);

// The typing alone (text, runs, undo and incremental layout), without drawing.
void BM_TypeInTheMiddle(benchmark::State& state) {
    auto e = make_engine();
    const int32_t mid = e->GetLineRange(kLines / 2).start + 7;
    e->SetSelection(mid, mid);
    bool add = true;
    for (auto _ : state) {
        tolvane::ui::KeyPress k;
        if (add) {
            k.charCode = 'x';
        } else {
            k.keyCode = tolvane::ui::key::Backspace;
            k.charCode = 8;
        }
        add = !add;
        e->Key(k);
    }
}
BENCHMARK(BM_TypeInTheMiddle)->Unit(benchmark::kMicrosecond);

// Laying the whole text out (loading a model, resizing the window).
void BM_LayoutAll(benchmark::State& state) {
    auto e = make_engine();
    for (auto _ : state) {
        e->CalText();
        benchmark::DoNotOptimize(e->CountLines());
    }
}
BENCHMARK(BM_LayoutAll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Fonts come from the toolkit, which needs an application (without a display).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tolvane::ui::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
