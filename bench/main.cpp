// tolvane_bench [--model <file>] [benchmark options]
//
// Measures the engine: tokenizing, runs of built-in models with every integration method, each
// interpreted, through generated code and as a hand-written C++ loop, the model file's runs when
// one is given, model construction (build_bench.cpp) and the LU routines (lu_bench.cpp). A model
// file that does not compile ends the program with its message and place and exit status 1.
// Without --benchmark_min_time each benchmark runs only briefly, so that a plain run ends quickly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "engine/dataset.h"
#include "engine/model.h"
#include "engine/xerr.h"

namespace tolvane::bench {

namespace {
model_input the_model;

const char usage[] =
    "usage: tolvane_bench [--model <file>] [benchmark options]\n"
    "\n"
    "Benchmarks of the Tolvane model engine: tokenizing, and runs of built-in models\n"
    "(Lotka-Volterra, Lorenz, diffusion chains of 1000 and 3000 elements, Robertson) with every\n"
    "integration method, each run interpreted, through generated code, and as a hand-written C++\n"
    "loop of the same arithmetic; the stiff method's first run of a new model beside its later\n"
    "runs (run/diffusion<n>/stiff/first/...), with the pages each run touches first (faults) and\n"
    "the storage its model keeps (kept_MB); building large generated models (build/...), and the\n"
    "LU decomposition and solve of the stiff method (lu/...).\n"
    "\n"
    "  --model <file>   also tokenize the model file and run it with every method; a model that\n"
    "                   does not compile ends the program with its message and place (status 1)\n"
    "  --help           this text\n"
    "\n"
    "Without --benchmark_min_time each benchmark runs briefly. Options of the benchmark library:\n";

// The line and column (from 1) of a character offset in text.
void line_and_column(const std::string& text, int offset, int& line, int& column) {
    line = 1;
    column = 1;
    for (int i = 0; i < offset && i < static_cast<int>(text.size()); ++i) {
        if (text[static_cast<size_t>(i)] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

// Compiles the model text as the runs will; false with the message printed when that fails.
bool model_compiles(const model_input& in) {
    NullModelClient client;
    std::istringstream text(in.text);
    try {
        tolvane::model m(text, client);
    } catch (const xerr_parse& e) {
        int line, column;
        line_and_column(in.text, e.get_pos(), line, column);
        std::fprintf(stderr, "tolvane_bench: %s:%d:%d: %s (offset %d, length %d)\n",
                     in.path.c_str(), line, column, e.what(), e.get_pos(), e.get_len());
        return false;
    } catch (const xerr& e) {
        std::fprintf(stderr, "tolvane_bench: %s: %s\n", in.path.c_str(), e.what());
        return false;
    }
    return true;
}

}  // namespace

const model_input& model() { return the_model; }

}  // namespace tolvane::bench

int main(int argc, char** argv) {
    using tolvane::bench::the_model;
    std::vector<char*> args;
    bool has_min_time = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(tolvane::bench::usage, stdout);
            benchmark::PrintDefaultHelp();
            return 0;
        }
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
        if (!tolvane::bench::model_compiles(the_model)) return 1;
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
