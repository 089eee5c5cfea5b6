// tolvane_bench [--model <file>] [benchmark options]
//
// Loads the model file (if given), registers the benchmarks on it and runs them. Without
// --benchmark_min_time each benchmark runs only briefly, so that a plain run ends quickly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace tolvane::bench {

namespace {
model_input the_model;
}

const model_input& model() { return the_model; }

}  // namespace tolvane::bench

int main(int argc, char** argv) {
    using tolvane::bench::the_model;
    std::vector<char*> args;
    bool has_min_time = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tolvane_bench: --model needs a file name\n");
                return 2;
            }
            the_model.path = argv[++i];
        } else if (std::strncmp(argv[i], "--model=", 8) == 0) {
            the_model.path = argv[i] + 8;
        } else {
            if (std::strncmp(argv[i], "--benchmark_min_time", 20) == 0) has_min_time = true;
            args.push_back(argv[i]);
        }
    }
    static char brief[] = "--benchmark_min_time=0.05";
    if (!has_min_time) args.push_back(brief);

    if (!the_model.path.empty()) {
        std::ifstream in(the_model.path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "tolvane_bench: cannot open \xE2\x80\x9C%s\xE2\x80\x9D\n",
                         the_model.path.c_str());
            return 1;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        the_model.text = ss.str();
        std::printf("model %s: %zu bytes\n", the_model.path.c_str(), the_model.text.size());
    }

    tolvane::bench::register_token_benchmarks();
    tolvane::bench::register_run_benchmarks();

    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
