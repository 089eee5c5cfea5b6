// Tokenizing: the model file as the model constructor reads it (flags 0), and a synthetic
// equation text of about 64 KiB so that a run without a model still measures something.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "bench/bench.h"
#include "engine/token.h"

namespace tolvane::bench {

namespace {

// Reads every token of text; returns the number of tokens before the end of input.
long count_tokens(const std::string& text) {
    std::istringstream in(text);
    tokenizer tz(in, 0, nullptr);
    long n = 0;
    while (tz[0].kind != token::eof) {
        ++n;
        tz.flush(1);
    }
    return n;
}

void tokenize(benchmark::State& state, const std::string* text) {
    long tokens = 0;
    for (auto _ : state) {
        tokens = count_tokens(*text);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text->size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

std::string synthetic_text() {
    std::string s;
    for (int i = 0; s.size() < 64 * 1024; ++i) {
        const std::string k = std::to_string(i);
        s += "{ block " + k + " } d/dt(x" + k + ") = IF t > 2.5e-3 THEN -a" + k + "*x" + k +
             "**2 ELSE max(x" + k + ", #data" + k + "[1..3])  ; note\r";
    }
    return s;
}

}  // namespace

void register_token_benchmarks() {
    static const std::string synthetic = synthetic_text();
    benchmark::RegisterBenchmark("tokenize/synthetic", tokenize, &synthetic);

    const model_input& m = model();
    if (m.path.empty()) return;
    try {
        std::printf("model %s: %ld tokens\n", m.path.c_str(), count_tokens(m.text));
    } catch (const xerr_parse& e) {
        std::printf("model %s: %s at %d (length %d); not benchmarked\n", m.path.c_str(), e.what(),
                    e.get_pos(), e.get_len());
        return;
    } catch (const xerr& e) {
        std::printf("model %s: %s; not benchmarked\n", m.path.c_str(), e.what());
        return;
    }
    benchmark::RegisterBenchmark("tokenize/model", tokenize, &m.text);
}

}  // namespace tolvane::bench
